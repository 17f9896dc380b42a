# Subclasses that keep their base's repr are laid out like the base, under
# their own name; a string splits after its leading blanks and at line ends.
import collections
import pprint


class Ints(frozenset):
    pass


class Bag(set):
    pass


class Tally(collections.Counter):
    pass


class Ordered(collections.OrderedDict):
    pass


class Box(collections.UserDict):
    pass


for obj in [Ints({3, 1, 2}), Bag({'b', 'a'}), Tally('aab'),
            Ordered(x=1, y=2), Box(b=[1, 2], a=0)]:
    print(pprint.pformat(obj, width=14))

print(pprint.pformat('  ab cd', width=6))
print(pprint.pformat('one\r\ntwo', width=8))
