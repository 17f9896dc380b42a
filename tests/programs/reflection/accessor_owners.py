# The properties of builtin classes check their owner first: reaching a
# property's __get__ / __set__ with an object of another class raises the
# "Expected type" TypeError before the value is looked at.
Union = type(int | str)

def attempt(label, f):
    try:
        print(label, "->", f())
    except Exception as e:
        print(label, "->", type(e).__name__, e)

for name in ("__suppress_context__", "args", "__traceback__", "__cause__", "__context__"):
    d = BaseException.__dict__[name]
    attempt(f"get {name}", lambda: d.__get__(5))
    attempt(f"set {name}", lambda: d.__set__(5, None))
    attempt(f"set {name} on a str", lambda: d.__set__("s", ["x"]))

for name in ("__qualname__", "__name__", "__origin__", "__args__", "__parameters__"):
    attempt(f"Union {name}", lambda: Union.__dict__[name].__get__(5))
print([n for n in Union.__dict__ if n in ("__qualname__", "__name__", "__origin__", "__args__", "__parameters__")])

# __suppress_context__ takes an int (bool and int subclasses included), not
# any object with a truth value.
class Small(int):
    pass

e = ValueError()
for value in (True, 0, 7, Small(3), 1.0, "x", None, []):
    try:
        e.__suppress_context__ = value
        print(repr(value), "->", e.__suppress_context__)
    except TypeError as err:
        print(repr(value), "->", err, e.__suppress_context__)
try:
    del e.__suppress_context__
except TypeError as err:
    print("del ->", err)
