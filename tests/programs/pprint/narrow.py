# Narrow widths: the depth limit still replaces deeper levels with '...',
# and the closing text of the enclosing value counts against the width.
import collections
import dataclasses
import io
import pprint
import sys
import types

for obj, depth, width in [([[1, 2]], 1, 3),
                          ({'a': {'b': 1}, 'c': (2, 3)}, 1, 5),
                          (collections.OrderedDict(a=[1, 2]), 2, 1),
                          ([1, [2, [3, [4]]]], 3, 1)]:
    print(pprint.pformat(obj, depth=depth, width=width))


@dataclasses.dataclass
class D:
    items: list


# Each of these would end exactly at the width without its closing text.
print(pprint.pformat(b'abcdefghijklmnop', width=12))
print(pprint.pformat(types.SimpleNamespace(items=[1, 2, 3]), width=25))
print(pprint.pformat(D([1, 2, 3]), width=17))

# A printer made without a stream writes to sys.stdout as it is when it
# prints.
first, second = io.StringIO(), io.StringIO()
saved = sys.stdout
sys.stdout = first
printer = pprint.PrettyPrinter()
sys.stdout = second
printer.pprint('x')
sys.stdout = None
printer.pprint('lost')
sys.stdout = saved
print(repr(first.getvalue()), repr(second.getvalue()))
