# repr of nodes (three levels deep, long lists shortened), __reduce__,
# __replace__ and __deepcopy__.
import warnings
from _ast import *
warnings.simplefilter("ignore", DeprecationWarning)

call = Call(Name("f"), [Constant(1), Constant("s")], [])
tree = Module([Expr(call)], [])
print(repr(tree))
print(repr(Expr(call)))
print(BinOp(Name("a"), Add(), Constant(None)))
print(List([Constant(i) for i in range(5)]))
print(List([Constant(0), Constant(1)]), List([Constant(0)]), List([]))
print(Tuple((Constant(1), Name("b"), Name("c"))))
print(Pass(), Load(), AST())
print(Global(["a", "b", "c"]))
print(Constant(value=(1, 2, 3)))

# a node that holds itself
loop = Expr()
loop.value = loop
print(loop)

class Odd(AST):
    _fields = ("a", 1)
odd = object.__new__(Odd)
odd.a = 1
try:
    repr(odd)
except TypeError as e:
    print("TypeError:", e)
print(repr(Return.__new__(Return)))
odd = If(test=Name("t"))
del odd.body
try:
    repr(odd)
except AttributeError as e:
    print("AttributeError")

# __reduce__
n = Name("x", Load(), lineno=4)
cls, args, state = n.__reduce__()
print(cls is Name, args, state is n.__dict__)
del n.ctx
print(n.__reduce__()[1])
m = BinOp(left=Name("a"), op=Add(), right=Name("b"))
del m.op
print(m.__reduce__()[1])
cls, args, state = BinOp(Name("a"), Sub(), Name("b"), lineno=2).__reduce__()
copy = cls(*args)
copy.__dict__.update(state)
print(copy, copy.lineno, copy.op.__class__.__name__)
try:
    n.__reduce__(1)
except TypeError:
    print("reduce takes no arguments")

# __replace__
n = Name("x", Load(), lineno=1, col_offset=0)
r = n.__replace__()
print(r is n, vars(r) == vars(n), r.ctx is n.ctx)
r = n.__replace__(id="y", lineno=7)
print(r.id, r.lineno, n.id, n.lineno)
for call in (lambda: n.__replace__(foo=1), lambda: n.__replace__(1),
             lambda: Name.__new__(Name).__replace__(),
             lambda: BinOp.__new__(BinOp).__replace__()):
    try:
        call()
    except TypeError as e:
        print("TypeError:", e)
print(Return().__replace__(), Constant(5).__replace__(value=6), Constant(5).__replace__(value=6).kind)
print("__replace__" in Constant.__dict__, "__reduce__" in Constant.__dict__)

# __deepcopy__
inner = Name("a")
node = BinOp(inner, Add(), inner, lineno=3)
memo = {}
dup = node.__deepcopy__(memo)
print(dup, dup.left is dup.right, dup.left is inner, dup.lineno, memo[id(node)] is dup)
print(node.__deepcopy__(memo) is dup)
loop = Expr()
loop.value = loop
d = loop.__deepcopy__({})
print(d.value is d, d is not loop)
try:
    node.__deepcopy__([])
except TypeError as e:
    print("TypeError:", e)

# the copy module over these methods
import copy
node = BinOp(Name("a"), Add(), List([Constant(1)]), lineno=5)
shallow = copy.copy(node)
print(shallow, shallow.left is node.left, shallow.lineno)
deep = copy.deepcopy(node)
print(deep, deep.left is node.left, deep.right.elts[0] is node.right.elts[0], deep.lineno)
print(copy.replace(node, op=Mult()), node.op)
