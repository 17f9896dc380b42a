# super() attribute and method loads, specialised for the builtin super,
# then met with the cases the generic path must answer.
def warm(fn, *args):
    for _ in range(5):
        fn(*args)

class Base:
    greeting = "hello from Base"
    def __init__(self, x):
        self.x = x
    def describe(self):
        return f"Base({self.x})"
    @property
    def kind(self):
        return "base kind of " + type(self).__name__
    @classmethod
    def make(cls):
        return cls.__name__
    @staticmethod
    def helper():
        return "static helper"

class Child(Base):
    def __init__(self, x):
        super().__init__(x * 2)
    def describe(self):
        return "Child<" + super().describe() + ">"
    def attrs(self):
        return super().greeting, super().kind, super().make(), super().helper()
    def own_class(self):
        return super().__class__.__name__
    def missing(self):
        return super().nowhere
    @classmethod
    def make(cls):
        return "Child." + super().make()

def describe(o):
    return o.describe()

c = Child(1)
warm(describe, c)
warm(c.attrs)
print(c.x, describe(c), c.attrs())
print(c.own_class(), Child.make())
for _ in range(3):
    try:
        c.missing()
    except AttributeError as e:
        err = e
print("AttributeError:", err)

# The base method replaced, then shadowed in a class between.
Base.describe = lambda self: "replaced"
print(describe(c))

class Grand(Child):
    def describe(self):
        return "Grand[" + super().describe() + "]"

g = Grand(3)
warm(describe, g)
print(describe(g))

# A two-argument super, and one whose object is not an instance.
class Explicit(Base):
    def describe(self):
        return "E:" + super(Explicit, self).describe()

e = Explicit(0)
warm(describe, e)
print(describe(e))
try:
    Explicit.describe(object())
except TypeError as exc:
    print("TypeError:", exc)

# A name super bound to something else.
def shadowed():
    super = lambda *args: Base(9)
    return super().describe()

print(shadowed())
