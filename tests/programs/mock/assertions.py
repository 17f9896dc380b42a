# The assertion methods and their messages, passing and failing.
from unittest.mock import Mock, call, ANY


def check(label, f):
    try:
        f()
    except AssertionError as e:
        print('%s: fail %r' % (label, str(e)))
        if e.__cause__ is not None:
            print('  cause:', type(e.__cause__).__name__, e.__cause__)
    else:
        print('%s: pass' % label)


fresh = Mock()
twice = Mock()
twice(1)
twice(2, k='v')
once = Mock(name='once')
once('a')
child = Mock().child
child(7)

cases = [
    ('not_called fresh', fresh.assert_not_called),
    ('not_called twice', twice.assert_not_called),
    ('called fresh', fresh.assert_called),
    ('called twice', twice.assert_called),
    ('called_once fresh', fresh.assert_called_once),
    ('called_once twice', twice.assert_called_once),
    ('called_once once', once.assert_called_once),
    ('called_with fresh', lambda: fresh.assert_called_with(1, x=2)),
    ('called_with last', lambda: twice.assert_called_with(2, k='v')),
    ('called_with earlier', lambda: twice.assert_called_with(1)),
    ('called_with ANY', lambda: twice.assert_called_with(ANY, k=ANY)),
    ('called_once_with twice', lambda: twice.assert_called_once_with(2, k='v')),
    ('called_once_with once', lambda: once.assert_called_once_with('a')),
    ('called_once_with wrong', lambda: once.assert_called_once_with('b')),
    ('child name', lambda: child.assert_called_with(8)),
    ('child once', child.assert_not_called),
    ('any_call found', lambda: twice.assert_any_call(1)),
    ('any_call missing', lambda: twice.assert_any_call(3)),
    ('any_call named', lambda: once.assert_any_call(b=1)),
    ('has_calls in order', lambda: twice.assert_has_calls([call(1), call(2, k='v')])),
    ('has_calls empty', lambda: twice.assert_has_calls([])),
    ('has_calls wrong order', lambda: twice.assert_has_calls([call(2, k='v'), call(1)])),
    ('has_calls any order', lambda: twice.assert_has_calls([call(2, k='v'), call(1)], any_order=True)),
    ('has_calls any order missing', lambda: twice.assert_has_calls([call(1), call(3)], any_order=True)),
    ('has_calls never called', lambda: fresh.assert_has_calls([call(1)])),
]
for label, f in cases:
    check(label, f)

# has_calls looks at mock_calls, so it sees child calls too
parent = Mock()
parent.a(1)
parent.b(2)
parent.a(3)
check('has_calls children', lambda: parent.assert_has_calls([call.b(2), call.a(3)]))
check('has_calls children gap', lambda: parent.assert_has_calls([call.a(1), call.a(3)]))


# A spec with a signature: calls compare by what they bind to.
def target(a, b, *, c=0):
    pass


spec_mock = Mock(spec=target)
spec_mock(1, 2)
check('sig keyword form', lambda: spec_mock.assert_called_with(a=1, b=2))
check('sig mixed form', lambda: spec_mock.assert_called_once_with(1, b=2))
check('sig any_call', lambda: spec_mock.assert_any_call(b=2, a=1))
check('sig different', lambda: spec_mock.assert_called_with(1, 3))
check('sig unbindable', lambda: spec_mock.assert_called_with(1, 2, 3))

# the denial of misspelt assertions; unsafe=True lifts it
for name in ('assert_called_onse', 'assret_called', 'called_once_with'):
    try:
        getattr(Mock(), name)
    except AttributeError as e:
        print('AttributeError:', e)
print(type(Mock(unsafe=True).assret_called).__name__)
print(type(Mock(spec=['assert_thing']).assert_thing).__name__)
