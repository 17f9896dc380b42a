# Code objects through marshal (the form a compiled module takes), the
# allow_code switch, dump and load on files, and argument handling.
import marshal
import _io
from builtins import compile, exec


def f(a, b=2, *args, c, **kw):
    x = a + b

    def inner():
        return x

    return inner


co = f.__code__
co2 = marshal.loads(marshal.dumps(co))
print(co2 == co, co2 is co)
print(co2.co_name, co2.co_qualname, co2.co_filename == co.co_filename)
print(co2.co_argcount, co2.co_posonlyargcount, co2.co_kwonlyargcount, co2.co_flags == co.co_flags)
print(co2.co_varnames, co2.co_cellvars, co2.co_freevars)
print(co2.co_firstlineno == co.co_firstlineno, list(co2.co_positions()) == list(co.co_positions()))
print(co2.co_consts == co.co_consts, co2.co_names == co.co_names)
print(co2.co_code == co.co_code, co2.co_exceptiontable == co.co_exceptiontable)
inner = co2.co_consts[[type(k).__name__ for k in co2.co_consts].index("code")]
print(inner.co_name, inner.co_freevars)

src = """
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)
try:
    result = [fib(i) for i in range(10)]
except ZeroDivisionError:
    result = None
label = 'done: ' + str(sum(result))
big = 2 ** 80
ratio = 1.25
frozen = frozenset({1, 2})
"""
data = marshal.dumps(compile(src, "prog", "exec"))
ns = {}
exec(marshal.loads(data), ns)
print(ns["result"], ns["label"], ns["big"], ns["ratio"], sorted(ns["frozen"]))
# Argument cells, the __class__ cell and coroutine flags survive the trip.
src = """
def outer(a, *r, k=3, **kw):
    def g():
        return a, r, k, kw
    return g
class C:
    def m(self):
        return __class__
async def co():
    return 1
x = co()
try:
    x.send(None)
except StopIteration as e:
    done = e.value
"""
ns = {}
exec(marshal.loads(marshal.dumps(compile(src, "cells", "exec"))), ns)
print(ns["outer"](5, 6, z=1)(), ns["C"]().m().__name__, ns["done"])
# Code is refused when asked, however deep it sits.
for label, value in [("code", co), ("code in a list", [1, co])]:
    try:
        marshal.dumps(value, allow_code=False)
    except ValueError as e:
        print(label, e)
# The constants of an allowed code object are always written.
print(type(marshal.loads(marshal.dumps(co, allow_code=True))).__name__)
try:
    marshal.loads(data, allow_code=False)
except ValueError as e:
    print("loads", e)
try:
    marshal.loads(data[:10], allow_code=False)
except EOFError as e:
    print("cut", e)

# Damaged code records: unassigned opcodes and an odd number of code bytes.
raw = marshal.dumps(compile("x = 1", "m", "exec"))
n = int.from_bytes(raw[22:26], "little")
for label, patched in [("opcode 121", raw[:26] + bytes([121]) + raw[27:]),
                       ("opcode 233", raw[:26] + bytes([233]) + raw[27:]),
                       ("odd code length", raw[:22] + (n + 1).to_bytes(4, "little") + raw[26:26 + n] + b"\x00" + raw[26 + n:])]:
    try:
        marshal.loads(patched)
    except ValueError as e:
        print(label, e)

# Files: each load takes one record and leaves the file just after it.
buf = _io.BytesIO()
print(marshal.dump([1, "a"], buf), marshal.dump({"k": None}, buf, 2))
buf.seek(0)
print(marshal.load(buf), buf.tell())
print(marshal.load(buf), buf.tell() == len(buf.getvalue()))
try:
    marshal.load(buf)
except EOFError as e:
    print("at the end", e)


class Writer:
    def __init__(self):
        self.parts = []

    def write(self, data):
        self.parts.append(data)
        return 99


w = Writer()
marshal.dump((1, 2), w, 4)
print(w.parts)
try:
    marshal.dump(object(), w)
except ValueError as e:
    print(e, len(w.parts))

# Arguments.
print(marshal.dumps(value=7, _version=1), marshal.loads(data=b"T", allow_code=False))
for call in [lambda: marshal.dumps(), lambda: marshal.dumps(1, 2, 3), lambda: marshal.dumps(1, allow_code="x"),
             lambda: marshal.dumps(1, 2.0), lambda: marshal.loads(b"N", True), lambda: marshal.load()]:
    try:
        call()
    except TypeError:
        print("TypeError")
try:
    marshal.dumps(1, 2**40)
except OverflowError:
    print("OverflowError")
print(marshal.dumps(1, -7), marshal.dumps(1, 1000))

# The audit event of dumps, raised before anything is written.
import sys

events = []


def hook(event, args):
    if event.startswith("marshal"):
        events.append((event, args))
        if args[0] == "refuse":
            raise RuntimeError("audit refused")


sys.addaudithook(hook)
marshal.dumps([1], 3)
try:
    marshal.dump("refuse", w)
except RuntimeError as e:
    print(e, len(w.parts))
print(events)
