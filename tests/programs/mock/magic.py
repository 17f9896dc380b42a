# MagicMock's preconfigured magic methods and their defaults; configuring
# magic methods on Mock and MagicMock; what a spec leaves of them.
import os
from unittest.mock import Mock, MagicMock, NonCallableMagicMock, PropertyMock, call


def outcome(f):
    try:
        return repr(f())
    except Exception as e:
        return '%s(%s)' % (type(e).__name__, e)


m = MagicMock()
print(len(m), list(m), bool(m), int(m), float(m), complex(m), 3 in m,
      m.__index__(), [10, 20][m])
print(m.__lt__(1), m.__gt__(1), m.__le__(1), m.__ge__(1))
print(outcome(lambda: m < 1), m == m, m == MagicMock(), m != m, m != 3)
print(hash(m) == object.__hash__(m), str(m) == object.__str__(m))
print(type(m[0]).__name__, m[0] is m[1], m.__exit__(None, None, None))
with m as entered:
    pass
print(entered is m.__enter__.return_value)
print(type(m + 1).__name__, type(-m).__name__, type(abs(m)).__name__)
m.__len__.return_value = 4
m.__iter__.return_value = [1, 2]
m.__getitem__.side_effect = lambda k: k * 2
m.__contains__.return_value = True
m.__eq__.return_value = True
print(len(m), list(m), list(m), m['ab'], 'x' in m, m == 5)
print(m.mock_calls[-3:])
print(os.fspath(m).startswith('MagicMock/mock/'))

# setting magic methods: a mock or a function taking the mock
plain = Mock()
print(outcome(lambda: len(plain)), outcome(lambda: plain.__len__))
plain.__len__ = Mock(return_value=9)
plain.__str__ = lambda self: 'via function %s' % (self is plain)
plain.__iter__ = Mock(return_value=iter(['a']))
print(len(plain), str(plain), list(plain))
print(plain.mock_calls[:2])
print(outcome(lambda: setattr(plain, '__getattr__', lambda s, n: 1)))
other = Mock()
print(outcome(lambda: len(other)))

# configured on one instance only
a, b = MagicMock(), MagicMock()
a.__len__.return_value = 5
print(len(a), len(b))
del a.__len__
print(outcome(lambda: len(a)), len(b))

# a spec leaves only the magic methods the spec has
class Sized:
    def __len__(self):
        return 1
sized = MagicMock(spec=Sized)
print(len(sized), outcome(lambda: sized[0]), outcome(lambda: iter(sized)))
print(outcome(lambda: list(MagicMock(spec=['__iter__']))), outcome(lambda: len(MagicMock(spec=['__iter__']))))
nc = NonCallableMagicMock()
print(len(nc), outcome(nc))

# a subclass keeps its own magic methods
class Counting(MagicMock):
    def __len__(self):
        return 42
print(len(Counting()), bool(Counting()))

# PropertyMock on a class: reading calls it without arguments, setting
# calls it with the value
class Thing:
    pass
prop = PropertyMock(return_value='read')
Thing.value = prop
t = Thing()
print(t.value)
t.value = 6
print(prop.mock_calls)
print(type(prop.return_value).__name__ if False else type(PropertyMock().return_value).__name__)
