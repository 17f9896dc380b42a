# _co_code_adaptive shows the forms instructions took; co_code keeps the base
# opcodes with their arguments and zero caches.
BINARY_OP, BINARY_OP_ADD_INT, BINARY_OP_EXTEND, BINARY_OP_MULTIPLY_FLOAT = 44, 130, 132, 133
COMPARE_OP, COMPARE_OP_INT, COMPARE_OP_STR = 56, 167, 168
LOAD_CONST, LOAD_CONST_MORTAL = 82, 191
LOAD_GLOBAL, LOAD_GLOBAL_BUILTIN, LOAD_GLOBAL_MODULE = 92, 192, 193

def positions(code, op):
    raw = code.co_code
    return [i for i in range(0, len(raw), 2) if raw[i] == op]

def show(label, fn, base):
    code = fn.__code__
    adaptive = code._co_code_adaptive
    forms = []
    for i in positions(code, base):
        assert code.co_code[i + 1] == adaptive[i + 1], "argument changed"
        forms.append(adaptive[i])
    print(label, forms)

def add(x, y):
    return x + y

show("add before", add, BINARY_OP)
add(1, 2)
show("add once", add, BINARY_OP)
add(3, 4)
show("add twice", add, BINARY_OP)
# Another shape keeps the form and takes the generic path.
print(add(1.5, 2), add("a", "b"), add([1], [2]), add(2**70, 1))
show("add after other shapes", add, BINARY_OP)
i = positions(add.__code__, BINARY_OP)[0]
print("co_code caches zero:", add.__code__.co_code[i + 2:i + 12] == bytes(10))
print("lengths equal:", len(add.__code__.co_code) == len(add.__code__._co_code_adaptive))

def mixed(x, y):
    return x * y

for k in range(3):
    mixed(2.5, 2)
show("float * int", mixed, BINARY_OP)
print(mixed(2.5, 2), mixed(2.5, 2**40), mixed(3, 4), mixed("ab", 2))

def floats(x, y):
    return x * y

for k in range(3):
    floats(1.5, 2.0)
show("float * float", floats, BINARY_OP)

def repeat(s, n):
    return s * n

for k in range(40):
    repeat("ab", 2)
show("str * int keeps the generic form", repeat, BINARY_OP)

def cmp(a, b):
    return a < b, a == b

for k in range(3):
    cmp(1, 2)
show("int compare", cmp, COMPARE_OP)
print(cmp(2**70, 2**71), cmp(2.0, 1), cmp("a", "b"))

def streq(a, b):
    return a == b

for k in range(3):
    streq("x", "y")
show("str ==", streq, COMPARE_OP)

def glob():
    return len(BINARY_OP.__class__.__name__), BINARY_OP

for k in range(3):
    glob()
show("globals", glob, LOAD_GLOBAL)

def const():
    return 2.5

show("const before", const, LOAD_CONST)
const()
show("const after", const, LOAD_CONST)
