# The examples of the library reference, the readable/recursive
# predicates and the format() hook.
import pprint

stuff = ['spam', 'eggs', 'lumberjack', 'knights', 'ni']
stuff.insert(0, stuff[:])
pprint.PrettyPrinter(indent=4).pprint(stuff)
pprint.PrettyPrinter(width=41, compact=True).pprint(stuff)
tup = ('spam', ('eggs', ('lumberjack', ('knights', ('ni', ('dead',
      ('parrot', ('fresh fruit',))))))))
pprint.PrettyPrinter(depth=6).pprint(tup)

# A list holding itself: the recursion marker names the type and the id.
loop = ['spam', 'eggs', 'lumberjack', 'knights', 'ni']
loop.insert(0, loop)
mark = str(id(loop))
print(pprint.pformat(loop).replace(mark, 'ID'))
print(pprint.saferepr(loop).replace(mark, 'ID'))
print(pprint.isreadable(loop), pprint.isrecursive(loop))
printer = pprint.PrettyPrinter()
print(printer.isreadable(loop), printer.isrecursive(loop))

print(pprint.saferepr({'b': 1, 'a': [2, (3,)]}))
for obj in [{'a': [1, 2.5, 'x', None, (True,)]}, set(), object(), [object()],
            {'k': len}]:
    print(type(obj).__name__, pprint.isreadable(obj), pprint.isrecursive(obj))
print(printer.format([1, 'a'], {}, 0, 0))


class Short(pprint.PrettyPrinter):
    # Every repr, nested ones included, goes through format().
    def format(self, obj, context, maxlevels, level):
        if isinstance(obj, float):
            return '%.2f' % obj, True, False
        return super().format(obj, context, maxlevels, level)


print(Short(width=20).pformat({'pi': 3.14159, 'e': [2.71828, 1.0], 'name': 'x'}))


class Seen(pprint.PrettyPrinter):
    # format() is told the depth limit as maxlevels, 0 when there is none.
    def format(self, obj, context, maxlevels, level):
        told.add(maxlevels)
        return super().format(obj, context, maxlevels, level)


for depth in (None, 3):
    told = set()
    Seen(depth=depth, width=5).pformat([(1,), {2: [3]}])
    print(told)
