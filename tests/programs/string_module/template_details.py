# string.Template: a metacharacter delimiter, mappings with __missing__,
# identifiers next to invalid placeholders, line counting over other line
# breaks; and pickling a t-string Template.
import pickle
from string import Template


class Dot(Template):
    delimiter = "."
    idpattern = r"[a-z]+"


class Defaulting(dict):
    def __missing__(self, key):
        return key.upper()


print(Dot("a.b..c .Z").safe_substitute(b=1, z=2), Template("$x-${y} $z").substitute(Defaulting(x=[1]), z=None))
t = Template("$a $$b ${c} $ $a ${d")
print(t.get_identifiers(), t.is_valid(), Template("$a $b").substitute(a=3.5, b=(1,)))
try:
    Template("ab\r\ncd\r$").substitute()
except ValueError as e:
    print(e)

x, y = 1, "two"
back = pickle.loads(pickle.dumps(t"{x}{y!r:>5}"))
print(back.strings, [(i.value, i.expression, i.conversion, i.format_spec) for i in back.interpolations])
