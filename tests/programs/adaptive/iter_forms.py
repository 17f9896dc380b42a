# FOR_ITER, SEND and UNPACK_SEQUENCE rewrite into forms for the iterator,
# receiver or sequence they saw; another kind later takes the generic path.
FOR_ITER, UNPACK_SEQUENCE = 70, 119
FOR_ITER_GEN, FOR_ITER_LIST, FOR_ITER_RANGE, FOR_ITER_TUPLE = 171, 172, 173, 174
UNPACK_SEQUENCE_LIST, UNPACK_SEQUENCE_TUPLE, UNPACK_SEQUENCE_TWO_TUPLE = 209, 210, 211

def forms(fn, base):
    raw, ad = fn.__code__.co_code, fn.__code__._co_code_adaptive
    return [ad[i] for i in range(0, len(raw), 2) if raw[i] == base]

def total(it):
    t = []
    for x in it:
        t.append(x)
    return t

for kind, warmup in [(FOR_ITER_RANGE, range(3)), (FOR_ITER_LIST, [1, 2]), (FOR_ITER_TUPLE, (1, 2))]:
    # A fresh copy of the code starts from the base forms.
    again = type(total)(total.__code__.replace(), globals())
    again(warmup)
    again(warmup)
    print(forms(again, FOR_ITER) == [kind], end=" ")
    # Every other kind through the same instruction.
    print(again(range(10, 0, -3)), again([5, 6]), again((7,)), again("ab"), again(x * x for x in range(3)),
          again({1: 2}), again(range(2**40, 2**40 + 2)), again([]))

# The list form sees items appended during the loop; an exhausted iterator
# stays exhausted when the list grows later.
def growing():
    lst = [1, 2, 3]
    seen = []
    for x in lst:
        seen.append(x)
        if x < 3 and len(lst) < 6:
            lst.append(x + 10)
    return seen
for _ in range(3):
    r = growing()
print(r)
def exhausted():
    lst = [1, 2]
    it = iter(lst)
    out = [x for x in it]
    lst.append(3)
    out.append(list(it))
    out2 = []
    for x in it:
        out2.append(x)
    return out, out2
for _ in range(3):
    r = exhausted()
print(r)
# An item removed during the loop: the next index past the end ends it.
def shrinking():
    lst = [1, 2, 3, 4]
    seen = []
    for x in lst:
        seen.append(x)
        lst.pop()
    return seen
for _ in range(3):
    r = shrinking()
print(r)

# Generators: a body that raises propagates; one that returns ends the loop.
def gen(n, fail):
    for i in range(n):
        yield i
    if fail:
        raise KeyError("in generator")
    return "done"
def over_gen(n, fail):
    out = []
    for x in gen(n, fail):
        out.append(x)
    return out
over_gen(2, False)
over_gen(2, False)
print(forms(over_gen, FOR_ITER)[0] == FOR_ITER_GEN, over_gen(3, False))
try:
    over_gen(2, True)
except KeyError as e:
    print("KeyError", e)
# A generator running its own loop: next() from inside is refused.
def selfish():
    for _ in range(3):
        yield next(g)
g = selfish()
try:
    for x in g:
        pass
except ValueError as e:
    print("ValueError:", e)

# SEND through yield from and await chains, the inner ones resumed again.
def inner(k):
    got = yield k
    got2 = yield got * 2
    return got2 + 1
def outer(k):
    r = yield from inner(k)
    return r * 10
def drive(k):
    g = outer(k)
    out = [g.send(None), g.send(5)]
    try:
        g.send(7)
    except StopIteration as s:
        out.append(s.value)
    return out
for k in range(4):
    r = drive(k)
print(r)
class Awaitable:
    def __await__(self):
        v = yield "suspended"
        return v
async def leaf():
    return await Awaitable()
async def mid():
    return [await leaf(), await leaf()]
def run(coro):
    out = [coro.send(None)]
    out.append(coro.send("a"))
    try:
        coro.send("b")
    except StopIteration as s:
        out.append(s.value)
    return out
for _ in range(3):
    r = run(mid())
print(r)
def deep(n):
    if n == 0:
        return (yield "bottom")
    return (yield from deep(n - 1)) + 1
g = deep(500)
print(next(g), end=" ")
try:
    g.send(0)
except StopIteration as s:
    print(s.value)

# Unpacking.
def two(seq):
    a, b = seq
    return b, a
def three(seq):
    a, b, c = seq
    return c, b, a
two((1, 2)); two((1, 2))
three((1, 2, 3)); three((1, 2, 3))
def pair_from_list(seq):
    a, b = seq
    return a - b
pair_from_list([5, 3]); pair_from_list([5, 3])
print(forms(two, UNPACK_SEQUENCE) == [UNPACK_SEQUENCE_TWO_TUPLE],
      forms(three, UNPACK_SEQUENCE) == [UNPACK_SEQUENCE_TUPLE],
      forms(pair_from_list, UNPACK_SEQUENCE) == [UNPACK_SEQUENCE_LIST])
print(two([3, 4]), two("xy"), two({"k": 1, "j": 2}), three((7, 8, 9)), three([1, 2, 3]), pair_from_list((9, 4)))
for fn, arg in [(two, (1, 2, 3)), (two, (1,)), (three, [1, 2]), (three, [1, 2, 3, 4]), (pair_from_list, [1]),
                (two, 5), (two, {"a": 1, "b": 2, "c": 3})]:
    try:
        fn(arg)
    except (ValueError, TypeError) as e:
        # The count details of the message are the generic path's.
        print(type(e).__name__ + ":", str(e).split(" (")[0])
