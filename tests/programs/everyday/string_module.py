# string: constants, capwords, Template substitution and errors, Formatter.
import string
from string import Template, Formatter

print(string.ascii_letters, string.digits, string.hexdigits, string.octdigits)
print(len(string.printable), string.punctuation, repr(string.whitespace))
print(string.capwords("  hello   big  world "), string.capwords("a-b-c", "-"), string.capwords("ab cD"))

t = Template("$who likes ${what}s; $$5 for $who_2${x}y")
print(t.substitute(who="tim", what="kung pao", who_2="ann", x="X"))
print(t.substitute({"who": "a", "what": "b", "who_2": "c", "x": "d"}, who="kw"))
print(t.safe_substitute(who="tim"))
print(t.get_identifiers(), t.is_valid(), Template("$").is_valid())
for text, kwargs in [("$who", {}), ("Hi $ there", {"x": 1}), ("a\nb ${9}", {}), ("trail $", {})]:
    try:
        Template(text).substitute(**kwargs)
    except (KeyError, ValueError) as e:
        print(type(e).__name__, e)
print(Template("cost: $ and ${bad name} $$").safe_substitute())
print(Template("$a$b ${a}-$1").safe_substitute(a=1, b=[2]))


class Percent(Template):
    delimiter = "%%"


print(Percent("%%name is %%%%%%name %%{name}!").substitute(name="x"))

f = Formatter()
print(f.format("{0}-{1}-{0}", "a", "b"), f.format("{} {}", 1, 2), f.format("{x.real} {y[1]}", x=3, y="ab"))
print(f.format("{0:{1}{2}}|{n!r:>6}", 3.14159, ".", "2f", n="s"), f.format("{!a}", "é"))
print(list(f.parse("a{0!r:>3}b{}")), f.get_field("x.imag", (), {"x": 2j}))
for fmt, args in [("{} {0}", (1,)), ("{0} {}", (1, 2)), ("{!x}", (1,)), ("{2}", (1,))]:
    try:
        f.format(fmt, *args)
    except (ValueError, IndexError) as e:
        print(type(e).__name__, e)


class Upper(Formatter):
    def get_value(self, key, args, kwargs):
        if isinstance(key, str):
            return kwargs.get(key, key.upper())
        return super().get_value(key, args, kwargs)

    def check_unused_args(self, used_args, args, kwargs):
        unused = set(kwargs) - used_args
        if unused:
            raise ValueError("unused %s" % sorted(unused))

    def format_field(self, value, format_spec):
        return "<" + super().format_field(value, format_spec) + ">"


print(Upper().format("{a} {b} {0}", 7, a=1))
try:
    Upper().format("{a}", a=1, c=2)
except ValueError as e:
    print(e)
