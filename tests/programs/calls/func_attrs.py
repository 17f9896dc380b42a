# Attributes of function objects.
def f(a, b=1, *, c=2):
    "doc text"
    return a

print(f.__name__, f.__qualname__, f.__module__)
print(f.__doc__)
print(f.__defaults__, f.__kwdefaults__)
f.__defaults__ = (5, 6)
print(f())
f.__defaults__ = None
print(f.__defaults__)
try:
    f()
except TypeError as e:
    print(e)
del f.__defaults__
print(f.__defaults__)
del f.__kwdefaults__
print(f.__kwdefaults__)
try:
    f.__defaults__ = [1]
except TypeError:
    print("defaults must be a tuple")
f.__kwdefaults__ = {'c': 9}
print(f.__kwdefaults__)

class K:
    def meth(self):
        pass
    class Inner:
        def deep(self):
            pass

print(K.meth.__qualname__, K.Inner.deep.__qualname__)

def outer():
    def inner():
        pass
    return inner

print(outer().__qualname__, outer().__name__)
print((lambda: 0).__name__)

f.__name__ = "renamed"
print(f.__name__, f.__qualname__)
try:
    f.__name__ = 5
except TypeError:
    print("name must be a str")
try:
    del f.__name__
except TypeError as e:
    print(e)
try:
    f.__qualname__ = None
except TypeError as e:
    print(e)
f.__qualname__ = "Q.name"
print(f.__qualname__)

f.custom = 3
print(f.custom, f.__dict__)
print(f.__globals__ is globals())
print(f.__closure__)
print(f.__type_params__)
f.__module__ = "elsewhere"
print(f.__module__)

def plain():
    pass

print(plain.__doc__)
print(plain.__annotations__)
print(plain.__annotations__ is plain.__annotations__)

def ann(x: int, *, y: str = "") -> bool:
    return True

print(ann.__annotations__)
ann.__annotations__ = {'z': float}
print(ann.__annotations__)
ann.__annotations__ = None
print(ann.__annotations__)

def other():
    return "other"

def swapped():
    return "swapped"

swapped.__code__ = other.__code__
print(swapped())

def closure_maker():
    v = 1
    def uses_v():
        return v
    return uses_v

try:
    plain.__code__ = closure_maker().__code__
except ValueError as e:
    print(e)
