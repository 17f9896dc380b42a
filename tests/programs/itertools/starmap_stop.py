# A StopIteration raised by starmap's function ends the iteration with the
# exception's value: next() raises that exception as it is, every other
# consumer just stops.
from itertools import starmap

def stop(*args):
    raise StopIteration(*args)

for args in [('v',), (), (1, 2)]:
    try:
        next(starmap(stop, [args]))
    except StopIteration as e:
        print(repr(e), e.value)

class MyStop(StopIteration):
    pass

def my_stop():
    raise MyStop('m')

try:
    next(starmap(my_stop, [()]))
except StopIteration as e:
    print(type(e).__name__, e.value)

print(next(starmap(stop, [('v',)]), 'default'))
try:
    starmap(stop, [('v',)]).__next__()
except StopIteration as e:
    print('__next__', e.value)

print(list(starmap(stop, [('v',), ('w',)])), [x for x in starmap(stop, [('v',)])],
      tuple(zip('ab', starmap(stop, [('v',)]))), sorted(starmap(stop, [(1,)])),
      sum(starmap(stop, [(1,)])), set(starmap(stop, [(1,)])))
for x in starmap(stop, [('w',)]):
    print('never')
a, *rest = starmap(lambda x: x, [(1,), (2,)])
print(a, rest)

def gen():
    yield next(starmap(stop, [('v',)]))

try:
    next(gen())
except RuntimeError as e:
    print('RuntimeError', e, repr(e.__cause__))
