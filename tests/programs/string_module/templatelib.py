# string is a package: string.templatelib names the t-string classes, gives
# convert(), and lets copy and pickling rebuild a Template.
import copy, string
from string.templatelib import Template, Interpolation, convert
x = 5
t = t"a{x!r:>3}{x}b"
c = copy.copy(t)
print(type(c) is Template, c.strings, [(i.value, i.expression, i.conversion, i.format_spec) for i in c.interpolations])
d = copy.deepcopy(t)
print(d.strings == t.strings, d.values)
print(convert(3, None), convert("é", "a"), convert("x", "r"), convert(4, "s"))
try:
    convert(1, "q")
except ValueError as e:
    print("ValueError", e)
print(string.ascii_lowercase, string.Template("$a").substitute(a=1))
print(isinstance(t.interpolations[0], Interpolation))
