# markcoroutinefunction on a bound method, and the locals functions of
# generators, coroutines and async generators (TypeError for other objects).
import inspect

class Service:
    def fetch(self):
        return None
bound = Service().fetch
print(inspect.markcoroutinefunction(bound) is bound, inspect.iscoroutinefunction(bound),
      inspect.iscoroutinefunction(Service.fetch))

def gen():
    here = 1
    yield here
async def coro():
    here = 2
async def agen():
    here = 3
    yield here

g, c, a = gen(), coro(), agen()
next(g)
print(inspect.getgeneratorlocals(g), inspect.getcoroutinelocals(c), inspect.getasyncgenlocals(a))
c.close()
print(inspect.getcoroutinelocals(c))
for func, wrong in [(inspect.getgeneratorlocals, c), (inspect.getcoroutinelocals, g),
                    (inspect.getasyncgenlocals, g), (inspect.getcoroutinelocals, 5)]:
    try:
        func(wrong)
    except TypeError as e:
        print("TypeError:", str(e).split(" object at ")[0].split(" is not ")[-1])

def takes(a, b=1, *, c=2):
    pass
for args, kwargs in [((1, 2, 3), {}), ((1, 2, 3), {"c": 0}), ((1,), {"c": 0, "d": 1})]:
    try:
        inspect.getcallargs(takes, *args, **kwargs)
    except TypeError as e:
        print("TypeError:", e)
