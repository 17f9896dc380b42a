# Native classes and class methods whose docs carry a signature line: the
# signature reads from it and __doc__ keeps only the description. map's doc
# has no signature line, so no signature is found for it or its subclasses.
import inspect
import itertools


class MyMap(map):
    pass


for obj in [itertools.batched, itertools.chain.from_iterable]:
    print(obj.__qualname__, inspect.signature(obj), obj.__text_signature__)
for obj in [map, MyMap]:
    try:
        inspect.signature(obj)
    except ValueError as e:
        print(obj.__qualname__, "ValueError", e, obj.__text_signature__)
print(map.__doc__.splitlines()[0], len(map.__doc__))
print(itertools.batched.__doc__.splitlines()[0], len(itertools.batched.__doc__))
print(itertools.chain.from_iterable.__doc__)
try:
    inspect.signature(itertools.batched).bind("ab", n=2)
except TypeError as e:
    print("TypeError", e)
