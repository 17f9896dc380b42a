# Native classes and class methods whose docs carry a signature line: the
# signature reads from it and __doc__ keeps only the description.
import inspect
import itertools


class MyMap(map):
    pass


for obj in [map, MyMap, itertools.batched, itertools.chain.from_iterable]:
    print(obj.__qualname__, inspect.signature(obj), obj.__text_signature__)
print(map.__doc__.splitlines()[0], len(map.__doc__))
print(itertools.batched.__doc__.splitlines()[0], len(itertools.batched.__doc__))
print(itertools.chain.from_iterable.__doc__)
print(inspect.signature(map).bind(abs, [1], [2], strict=True).arguments)
try:
    inspect.signature(itertools.batched).bind("ab", n=2)
except TypeError as e:
    print("TypeError", e)
