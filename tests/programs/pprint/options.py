# The PrettyPrinter options and their errors.
import io
import pprint

for kwargs in [{'indent': -1}, {'depth': 0}, {'width': 0}]:
    try:
        pprint.PrettyPrinter(**kwargs)
    except ValueError as e:
        print(kwargs, e)

buf = io.StringIO()
pprint.PrettyPrinter(stream=buf).pprint([1, 2])
pprint.pprint({'z': 1}, stream=buf)
pprint.pp({'z': 1, 'a': 2}, buf)
print(repr(buf.getvalue()))

pprint.pprint(list(range(30)), width=40, compact=True)
print(pprint.pformat({'aaaa': 1, 'bbbb': 2}, indent=4, width=10))
print(pprint.pformat([[1, 2], [3, 4]], indent=3, width=10))

nested = [1, [2, [3, [4]]], {'k': {'j': 1}}, (5, (6,))]
print(pprint.pformat(nested, depth=2))
print(pprint.pformat(nested, depth=1))

d = {'b': 1, 'a': 2, 'c': {'z': 0, 'y': 1}}
print(pprint.pformat(d))
print(pprint.pformat(d, sort_dicts=False))
print(pprint.pformat({1: 'a', 'x': 'b', None: 'c'}))

numbers = [1234567, -9876543210, 12, 1.5, True]
print(pprint.pformat(numbers))
print(pprint.pformat(numbers, underscore_numbers=True))
print(pprint.saferepr(10 ** 6))

# Compact rows: an item too long for any row gets a line of its own and
# the next row starts after it; an element that breaks packs its own items.
print(pprint.pformat([1, 2, 'x' * 20, 3, 4, [5, 6]], width=15, compact=True))
print(pprint.pformat([[1, 2, 3, 4, 5, 6, 7, 8], 9, [10, 11]], width=12,
                     compact=True))
