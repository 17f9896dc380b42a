# Read-only attributes of code, slice, range, super, dict views and native
# functions.

def sample(a, b, /, c, *args, d, e=1, **kw):
    local = a
    def inner():
        return local + c
    return inner

code = sample.__code__
print(code.co_name, code.co_qualname, code.co_filename, code.co_firstlineno)
print(code.co_argcount, code.co_posonlyargcount, code.co_kwonlyargcount)
print(code.co_varnames)
print(code.co_nlocals == len(code.co_varnames), code.co_cellvars, code.co_freevars)
print(code.co_flags & 0x4 != 0, code.co_flags & 0x8 != 0, code.co_flags & 0x1 != 0)
inner_code = sample(1, 2, 3, d=4).__code__
print(inner_code.co_qualname, inner_code.co_freevars, inner_code.co_varnames, inner_code.co_argcount)
print(code.co_consts == code.co_consts, code.co_consts is code.co_consts)
print(code.co_name is code.co_name, code.co_filename is code.co_filename)
print(type(code.co_code), type(code.co_linetable), type(code.co_exceptiontable), type(code.co_stacksize))
print(len(code.co_code) % 2, code.co_stacksize > 0, code.co_names)

class K:
    def method(self):
        return [x for x in ()]
print(K.method.__code__.co_qualname, K.method.__code__.co_varnames)

for attr in ("co_name", "co_varnames", "co_argcount"):
    try:
        setattr(code, attr, None)
    except AttributeError as err:
        print("AttributeError:", err)

# slice and range
s = slice(5)
print(s.start, s.stop, s.step)
s = slice(1, 10, 2)
print(s.start, s.stop, s.step)
s = slice("a", None)
print(s.start, s.stop, s.step)
r = range(5)
print(r.start, r.stop, r.step)
r = range(-3, 10 ** 20, 7)
print(r.start, r.stop, r.step)
print(range(10)[2:8:3].start, range(10)[2:8:3].stop, range(10)[2:8:3].step)
try:
    r.stop = 3
except AttributeError as err:
    print("AttributeError:", err)

# super
class A:
    def who(self):
        return "A"
class B(A):
    def who(self):
        sup = super()
        return sup.__thisclass__.__name__, sup.__self__ is self, sup.__self_class__.__name__

print(B().who())
unbound = super(B)
print(unbound.__thisclass__.__name__, unbound.__self__, unbound.__self_class__)
print(super(A, B).__self__ is B, super(A, B).__self_class__ is B)
try:
    unbound.__thisclass__ = A
except AttributeError as err:
    print("AttributeError:", err)

# dict views: mapping is a read-only view of the dict that follows it
d = {"x": 1}
m = d.keys().mapping
print(type(m).__name__, m["x"], len(d.values().mapping), list(d.items().mapping.items()))
d["y"] = 2
print(sorted(m), m.get("y"))
try:
    m["z"] = 3
except TypeError as err:
    print("TypeError:", err)

# native functions
print(len.__name__, len.__qualname__, len.__self__ is None or type(len.__self__).__name__)
print(len.__text_signature__)
print([].append.__qualname__, [].append.__name__, type([].append.__self__).__name__)
print(dict.fromkeys.__qualname__, dict.fromkeys.__self__ is dict)
print(len.__doc__)
