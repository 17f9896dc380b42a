# Code objects with damaged units, exception tables or stack sizes: read by
# marshal.loads they are refused with "bad marshal data"; made by
# code.replace() they are refused when first called. A change that keeps
# the code sound still loads and runs.
import builtins
import marshal

def f(a, b):
    c = a + b
    for i in range(b):
        c += i
    return c

def g(x):
    try:
        return 1 / x
    except ZeroDivisionError:
        return None

FunctionType = type(f)
code = f.__code__.co_code
data = marshal.dumps(f.__code__)
at = data.index(code)


def with_byte(unit_byte, value):
    b = bytearray(code)
    b[unit_byte] = value
    return bytes(b)


def load(label, blob):
    try:
        c = marshal.loads(blob)
    except ValueError as e:
        print(label, "ValueError:", e)
        return
    print(label, FunctionType(c, {"range": range})(1, 3))


def patched(unit_byte, value):
    return data[:at] + with_byte(unit_byte, value) + data[at + len(code):]


# The units as compiled (RESUME, a pair of borrowed loads, BINARY_OP +, ...).
print(code[0] == 128, code[2] == 87, code[4] == 44, code[5] == 0)
load("intact", data)
load("multiply instead of add", patched(5, 5))
load("local slots out of range", patched(3, 0x47))
load("instrumented opcode", patched(0, 238))
load("pop from the empty stack", patched(2, 31))
jump = max(i for i in range(0, len(code), 2) if code[i] == 75)
load("jump before the start", patched(jump + 1, 200))
load("stack size too small", data[:13] + (1).to_bytes(4, "little") + data[17:])

# The exception table: a handler past the end, a handler depth beyond the
# stack.
gdata = marshal.dumps(g.__code__)
table = g.__code__.co_exceptiontable
tat = gdata.index(table)
print(len(table) % 4 == 0, table[0] & 0x80 != 0)
for label, index, value in (("handler past the end", 2, 0x3F), ("handler depth", 3, 0x3E)):
    t = bytearray(table)
    t[index] = value
    try:
        marshal.loads(gdata[:tat] + bytes(t) + gdata[tat + len(table):])
        print(label, "loaded")
    except ValueError as e:
        print(label, "ValueError:", e)
print(FunctionType(marshal.loads(gdata), {})(0), FunctionType(marshal.loads(gdata), {})(4))

# code.replace() and code(): the check runs before the first frame, so the
# object itself can be made and inspected.
bad = f.__code__.replace(co_code=with_byte(3, 0x47))
print(bad.co_code == with_byte(3, 0x47))
h = FunctionType(bad, {"range": range})
for _ in range(2):
    try:
        h(1, 3)
    except ValueError as e:
        print("call:", str(e).split(" at unit ")[0])
k = FunctionType(f.__code__.replace(co_stacksize=1), {"range": range})
try:
    k(1, 3)
except ValueError as e:
    print("call:", str(e).split(" at unit ")[0])
def m(a, b):
    return 0
m.__code__ = bad
try:
    m(1, 3)
except ValueError as e:
    print("assigned:", str(e).split(" at unit ")[0])
try:
    builtins.exec(bad, {})
except ValueError as e:
    print("exec:", str(e).split(" at unit ")[0])
# Renaming keeps the code as ready as it was.
print(FunctionType(f.__code__.replace(co_name="renamed"), {"range": range})(2, 2))
