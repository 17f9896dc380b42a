# Containers that hold themselves get the recursion marker; nesting deeper
# than the recursion limit raises RecursionError and leaves the module
# usable.
import pprint

d = {'a': 1}
d['self'] = d
mark = str(id(d))
print(pprint.pformat(d).replace(mark, 'ID'))
print(pprint.pformat(d, width=20).replace(mark, 'ID'))

inner = []
outer = (inner,)
inner.append(outer)
print(pprint.pformat(inner).replace(str(id(inner)), 'ID'))
print(pprint.isrecursive(inner), pprint.isreadable(inner))

shared = [1]
print(pprint.pformat([shared, shared]), pprint.isrecursive([shared, shared]))

deep = []
for _ in range(100):
    deep = [deep]
print(pprint.pformat(deep) == '[' * 101 + ']' * 101)

deep = []
for _ in range(100000):
    deep = [deep, 1]
deep_dict = {}
for _ in range(100000):
    deep_dict = {'k': deep_dict}
for label, fn, obj in [('pformat list', pprint.pformat, deep),
                       ('pformat dict', pprint.pformat, deep_dict),
                       ('saferepr', pprint.saferepr, deep),
                       ('isrecursive', pprint.isrecursive, deep_dict)]:
    try:
        fn(obj)
    except RecursionError:
        print(label, 'RecursionError')
print(pprint.pformat([1, {'a': (2,)}]))
# A depth limit stops the walk before the recursion limit is reached.
print(pprint.pformat(deep, depth=3), pprint.pformat(deep_dict, depth=2))
