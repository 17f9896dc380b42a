# Name resolution: locals, globals and builtins in order, global and del
# statements, class-body scopes, and the NameError / UnboundLocalError texts.
len = lambda x: "shadowed"
print(len([1, 2]))
del len
print(len([1, 2]))

x = "global"
def read():
    return x
def write():
    global x
    x = "rebound"
print(read())
write()
print(read())

def kill():
    global x
    del x
kill()
try:
    read()
except NameError as e:
    print(type(e).__name__, e, e.name)

try:
    print(never_defined)
except NameError as e:
    print(e, e.name)

try:
    del never_defined
except NameError as e:
    print(e, e.name)

try:
    kill()
except NameError as e:
    print(e)

def unbound():
    print(y)
    y = 1
try:
    unbound()
except UnboundLocalError as e:
    print(type(e).__name__, e)

# A class body sees its own names first, then the globals; a function
# inside it does not see the class namespace.
z = "module z"
class C:
    z = "class z"
    seen = z
    def method(self):
        return z
    del z
print(C.seen, C().method(), hasattr(C, "z"))

# A free variable read in a class body: the class namespace first, then
# the cell.
class Prepared(type):
    @classmethod
    def __prepare__(mcls, name, bases):
        return {"v": "prepared"}
def outer():
    v = "closure"
    class D:
        w = v
    class E(metaclass=Prepared):
        w = v
    return D, E
D, E = outer()
print(D.w, E.w)
class G(metaclass=Prepared):
    seen = v
print(G.seen)

# Names bound by other statements.
for i in range(2):
    pass
print(i)
[j for j in range(3)]
try:
    j
except NameError as e:
    print(e)
