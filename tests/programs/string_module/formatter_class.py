# string.Formatter: nested specs share one field numbering, the depth limit,
# the keys handed to check_unused_args, and overridable steps.
import string
from string import Formatter

f = Formatter()
print(f.format("{:{}}|{:>{}}", 3.14159, ".2f", "r", 4), f.vformat("{a[0]}{0.imag}", (2j,), {"a": "xy"}))
print(f.format("{0:{1:}}", 5, ">3"), f.format("{{{0}}}", 1), repr(f.format("")))
for fmt, args in [("{0:{1:{2}}}", (1, 2, 3)), ("{:{0}}", (1,)), ("{0:{}}", (1, 2)), ("{x}", ()), ("{0!z}", (1,))]:
    try:
        print(f.format(fmt, *args))
    except (ValueError, KeyError) as e:
        print(type(e).__name__, e)
# a field named only by digits switches numbering; one with an attribute does not
print(f.format("{}{0.real}", 7))


class Recording(Formatter):
    def check_unused_args(self, used_args, args, kwargs):
        print(sorted(used_args, key=str), len(args), sorted(kwargs))

    def convert_field(self, value, conversion):
        return super().convert_field(value, conversion or "r")

    def parse(self, format_string):
        return [(text.upper(), name, spec, conv) for text, name, spec, conv in super().parse(format_string)]


print(Recording().format("a{0}b{name}c{0[1]}d", "st", 9, name=1.5, extra=0))
print(f.convert_field("é", "a"), f.convert_field(5, None), f.format_field(255, "#x"), f.get_value(1, (4, 5), {}))

print(string.capwords(" a  b ", " "), string.capwords("x\ty\nz"), string.capwords(""))


class Deep(Formatter):
    # every field's spec names another field, endlessly
    def parse(self, format_string):
        return [("<", "0", "again", None)]


try:
    Deep().format("x", 1)
except ValueError as e:
    print(e)
