# Template strings: the Template, Interpolation and TemplateIter classes.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

name = "world"
n = 3
t = t"hello {name}!{n!r:>4}"
Template = type(t)
Interpolation = type(t.interpolations[0])
print(Template.__name__, Interpolation.__name__, type(iter(t)).__name__)
print(t.strings, t.values)
i0, i1 = t.interpolations
print(i0.value, i0.expression, i0.conversion, repr(i0.format_spec))
print(i1.value, i1.expression, i1.conversion, i1.format_spec)
print(list(t))
print(repr(t))

# construction
print(Template().strings, Template().interpolations, list(Template()))
print(Template("a", "b").strings, Template("a", i0, "b", "c").strings)
two = Template(i0, i1)
print(two.strings, list(two) == [i0, i1])
parts = list(Template("a", i0, "", i1, "b"))
print(parts[0], parts[1] is i0, parts[2] is i1, parts[3], len(parts))
show(lambda: Template("a", 1))
show(lambda: Template(strings=("a",)))

it = iter(Template("only"))
print(next(it), next(it, "end"), next(it, "end"))

# concatenation
x = Template("x", i0, "y")
y = Template("z", i1)
c = x + y
print(c.strings, c.interpolations == (i0, i1), type(c).__name__)
show(lambda: x + "s")

# comparison and hashing
a1 = Interpolation(1, "x")
a2 = Interpolation(1, "x", None, "")
print(a1 == a2, a1 != a2, hash(a1) == hash(a2), a1 == Interpolation(2, "x"), a1 == 1)
print(Template("a", a1) == Template("a", a2), Template("a") == Template("b"), Template() != Template())
try:
    a1 < a2
except TypeError:
    print("TypeError")
show(lambda: hash(Interpolation([1], "x")))
print(repr(a1), repr(Interpolation("v", "e", "r", ">3")))
show(lambda: Interpolation(1, "x", "rr"))
show(lambda: Interpolation(1, "x", 5))
show(lambda: Interpolation(1, 2))
show(lambda: Interpolation())
show(lambda: Interpolation(value=1))
print(Interpolation(1).expression == "", Interpolation(1).conversion, Interpolation(1, conversion="a").conversion)

# reduce of an interpolation names its class
r = a1.__reduce__()
print(r[0] is Interpolation, r[1])
try:
    a1.value = 2
except AttributeError:
    print("AttributeError")

# class patterns take the four fields by position
print(Interpolation.__match_args__)
match Interpolation(7, "seven", "r", ">3"):
    case Interpolation(v, e, c, f):
        print(v, e, c, f)
