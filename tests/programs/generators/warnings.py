# The warnings of the generator kinds: a coroutine never awaited, a step
# awaitable of an async generator never driven, throw()'s three-argument
# form (a value given even as None warns; the exception alone does not).

async def never():
    print("never runs")
never()

async def agen():
    yield 1
ag = agen()
ag.aclose()
ag.asend(None)

def gen():
    yield 1
g = gen()
next(g)
try:
    g.throw(ValueError, None)
except ValueError:
    print("thrown with an explicit None")
g = gen()
next(g)
try:
    g.throw(ValueError)
except ValueError:
    print("thrown alone")
print("end")
