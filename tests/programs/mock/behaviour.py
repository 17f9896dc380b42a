# return_value, side_effect in its three forms, wraps, configure_mock,
# reset_mock, attach_mock, child adoption and sentinel/DEFAULT.
from unittest.mock import Mock, MagicMock, NonCallableMock, call, sentinel, DEFAULT


def outcome(f, *args):
    try:
        return repr(f(*args))
    except BaseException as e:
        return '%s(%s)' % (type(e).__name__, e)


m = Mock(return_value=3)
print(m(), m(1), m.return_value)
auto = Mock()
print(auto() is auto.return_value, auto() is auto(), auto.return_value.x is auto().x)

# side_effect: an exception (class or instance), an iterable, a function
print(outcome(Mock(side_effect=KeyError('k'))), outcome(Mock(side_effect=ValueError)))
seq = Mock(side_effect=[1, DEFAULT, IndexError('third'), 4], return_value='rv')
print([outcome(seq) for _ in range(5)])
print(type(Mock(side_effect=(1, 2)).side_effect).__name__)
fn = Mock(side_effect=lambda a, b=0: a + b, return_value='unused')
print(fn(1, b=2), fn(5))
via_default = Mock(side_effect=lambda *a: DEFAULT, return_value='rv')
print(via_default(9))
fn.side_effect = None
print(fn(1))
# the side effect runs after the call is recorded
raising = Mock(side_effect=RuntimeError('boom'))
outcome(raising, 1)
print(raising.call_args_list, raising.call_count)

# wraps: the wrapped object answers unless return_value is set; attributes
# wrap the wrapped object's attributes
class Real:
    def double(self, x):
        return 2 * x
w = Mock(wraps=Real())
print(w.double(4), w.double.call_args)
print(outcome(lambda: w.missing))
w.double.return_value = 'set'
print(w.double(4))
wf = Mock(wraps=len)
print(wf('abc'), wf.call_args)

# configure_mock and constructor keywords, dotted names reaching children
c = Mock(**{'method.return_value': 3, 'other.side_effect': KeyError, 'attr': 'plain'}, name='c')
print(c.method(), outcome(c.other), c.attr)
c.configure_mock(**{'a.b.return_value': 'deep'})
print(c.a.b())
# a name given its own value is set before the dotted names under it
other = Mock(name='other')
c.configure_mock(**{'slot.inner': 1, 'slot': other, 'slot.deeper.x': 2})
print(c.slot is other, other.inner, other.deeper.x)

# reset_mock: calls go, configuration stays unless asked
r = Mock(return_value=5, side_effect=[7])
r.child(1)
r()
r.reset_mock()
print(r.called, r.call_count, r.call_args, r.mock_calls, r.child.mock_calls, r.return_value)
r.reset_mock(return_value=True, side_effect=True)
print(r.side_effect, type(r.return_value).__name__)
loop = Mock()
loop.return_value = loop
loop()
loop.reset_mock()
print(loop.call_count)

# attach_mock and adopting unnamed mocks set as attributes or return values
manager = Mock()
first = Mock(return_value=None)
second = MagicMock()
manager.attach_mock(first, 'first')
manager.second = second
named = Mock(name='keeps')
manager.named = named
manager.ret = Mock()
manager.ret.return_value = Mock()
first(1)
second.do(2)
named(3)
manager.ret()(4)
print(manager.mock_calls)
print(manager.method_calls)
print(first.mock_calls, named.mock_calls)
print(outcome(first.assert_called_with, 2).split('\n')[1])

# sentinel objects are unique per name
print(sentinel.thing is sentinel.thing, sentinel.thing is sentinel.other, sentinel.thing, DEFAULT)
m = Mock(return_value=sentinel.result)
print(m() is sentinel.result)

# NonCallableMock cannot be called but its attributes can
nc = NonCallableMock()
print(outcome(nc), nc.method(1) is nc.method.return_value, nc.mock_calls)

# deleting an attribute makes it missing; setting it again restores it
d = Mock()
d.x
del d.x
print(outcome(lambda: d.x), hasattr(d, 'y'))
d.x = 1
print(d.x)
