x = yield_value = None
def gen():
    x = yield
    y = yield x
    z = yield from gen()
    w = (yield)
    print((yield), (yield 1))
    return *x, *y


@(lambda f: f)
@registry[0].attr(1)(2)
@a.b.c
def decorated(): ...


data = [1, 2, 3]
a = data[*data[:1]]
b = data[1:2, *data] if False else None
c = data[..., 1] if False else None
values = [y := len(data), y ** 2]
filtered = [y for x in data if (y := x * 2) > 2]
print(f"{x=:>10}", f"{a!=b}", f"{data[1:2]}", f"{(lambda v: v)(1)}")
print(f"{"nested"}", f"{n.join(map(str, data))}", f"{data!r:>{10}.{3}}")
comment_inside = f"""{
    x  # a comment inside the replacement field
}"""
café = naïve = 1
total = 1 + \
    2 + \
    3
semicolon = 1;
ff = 1if x else 2
not_not = not not x
lam = x if x else lambda: x
unpack = [*data, *data], {*data, *data}, {**{}, **{}}
call = print(*data, *data, sep="", **{}, **{"end": "\n"})
call2 = print(*data, end="", *data)
call3 = dict(**{"a": 1}, b=2)
single_gen = sum(x for x in data)
sub_walrus = data[(i := 0)]
prefixes = (Rb"", BR"", bR"", Br"", rB"", U"", F"", fR"x", Rf"x", RF"x", tr"x", Tr"x")
numbers = (0_0, 0x_f, 1_000.0_1e1_0j, 0o7_7, 0b_1, 1e-0_5, 00.5, 0.0e0)
star_target, *rest = data
for first, *others in [data]:
    pass
tup = *data,
chain_assign = chain_b = *data, 4
m = data; m @= m if False else None


class Meta(type, metaclass=type, **{}):
    pass


def params(a, b=1, /, c=2, *, d, e=3, **f): pass
def kwonly(*, a=1, b): pass
lam2 = lambda *args: args, lambda **kw: kw, lambda a, /, b: 0, lambda a=1, *b, c, **d: 0


async def agen():
    r = [x async for x in aiter_thing() if await x]
    s = {await x for x in data}
    async with a as b, c:
        pass
    await asyncio.sleep(0)
    return [await y for y in r]


def scopes():
    v = 1
    def inner():
        nonlocal v
        global gg
        v += 1
        gg = v
    return inner


match command.split():
    case [action]:
        pass
    case [action, obj, *_]:
        pass
    case {"x": 0, **rest}:
        pass
    case str() | bytes():
        pass
    case Point(x=0) as p:
        pass
    case Point(x=0, y=0):
        pass
    case [Point(x=0, y=0), *others] if others:
        pass
    case (a, b) if a == b:
        pass
    case {1: _, "k": [1, 2], **kw}:
        pass
    case -0j | 0.5 + 1j | math.pi:
        pass
    case {}:
        pass


class Generic[T, *Ts, **P]:
    type Alias[K] = dict[K, T]

    def method[M: (int, str) = int](self, x: M) -> M:
        return x


try:
    pass
except* (ValueError, TypeError):
    pass
except* OSError as err:
    pass

try:
    import fast_module
except ImportError:
    fast_module = None
else:
    pass
finally:
    pass

if x:
    pass
elif x is not None and x not in data:
    pass
else:
    pass
while 1:
    break
else:
    pass
assert (x, "message")
del data[0], x
with open("f") as f, open("g") as g: pass
with (open("f") as f): pass
with (yield_value): pass
print(type(x), match, case)
lazy = True
type = 3
