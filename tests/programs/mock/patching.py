# patch in its forms: decorator on functions and classes, context manager,
# start/stop and stopall; patch.object, patch.dict, patch.multiple; new,
# new_callable, spec, create; the errors.
import os
import re
import sys
import unittest
from unittest.mock import patch, Mock, MagicMock, NonCallableMagicMock, DEFAULT, sentinel


def outcome(f):
    try:
        return repr(f())
    except Exception as e:
        return '%s(%s)' % (type(e).__name__, e)


class Target:
    value = 'original'

    def method(self):
        return 'real'


original_sep = os.sep

with patch('os.sep') as fake:
    print(type(fake).__name__, os.sep is fake, re.search(r"name='([^']*)'", repr(fake)).group(1))
print(os.sep == original_sep)
with patch('os.sep', 'new') as given:
    print(os.sep, given)
with patch('os.sep', new_callable=lambda: 'made'):
    print(os.sep)
print(os.sep == original_sep)


@patch('os.getcwd')
@patch('os.listdir', return_value=['a'])
@patch('os.sep', ':')
def decorated(listdir, getcwd, extra='default'):
    print(os.listdir(), os.sep, getcwd is os.getcwd, extra)
    return 'result'


print(decorated(), decorated(extra='given'), decorated.__name__)
print(os.sep == original_sep, os.listdir is not None and not isinstance(os.listdir, Mock))


# a patch undone even when the function raises
@patch.object(Target, 'value', 'patched')
def failing():
    raise KeyError(Target.value)


print(outcome(failing), Target.value)


# class decoration patches the test methods only
@patch.object(Target, 'value', 'in test')
class Tests(unittest.TestCase):
    def setUp(self):
        self.seen = Target.value

    def test_one(self):
        print('test_one', Target.value, self.seen)

    def helper(self):
        return Target.value


case = Tests('test_one')
case.setUp()
case.test_one()
print(case.helper())

# patch.object: attribute of an object; spec'd replacement; autospec below
with patch.object(Target, 'method', return_value='mocked') as meth:
    print(Target().method(), meth.call_count)
print(Target().method())
with patch.object(Target, 'value', spec=True) as spec_value:
    print(type(spec_value).__name__, outcome(lambda: spec_value.nope))
RealTarget = Target
with patch('__main__.Target', spec=True) as FakeClass:
    inst = FakeClass()
    print(type(FakeClass).__name__, isinstance(inst, RealTarget), outcome(lambda: inst.nope))
    print(type(inst.method).__name__)

# create: a missing attribute is an error unless create=True
print(outcome(lambda: patch.object(Target, 'missing', 1).start()))
with patch.object(Target, 'missing', 1, create=True):
    print(Target.missing)
print(hasattr(Target, 'missing'))

# an inherited attribute patched on a subclass goes back to inheriting
class Sub(Target):
    pass
with patch.object(Sub, 'value', 'sub'):
    print(Sub.value, Target.value)
print('value' in Sub.__dict__, Sub.value)

# start/stop and stopall, newest first
p1 = patch.object(Target, 'value', 'one')
p2 = patch.object(Target, 'value', 'two')
print(p1.start(), p2.start(), Target.value)
p2.stop()
print(Target.value)
p2.start()
patch.stopall()
print(Target.value, p1.stop())

# patch.dict: restores the whole dict, clear empties it first
config = {'a': 1, 'b': 2}
with patch.dict(config, {'b': 20}, c=3) as d:
    print(d is config, sorted(config.items()))
    config['d'] = 4
print(sorted(config.items()))
with patch.dict(config, {'z': 0}, clear=True):
    print(config)
print(sorted(config.items()))


@patch.dict(config, a='deco')
def read_config():
    return config['a']


print(read_config(), config['a'])
with patch.dict('os.environ', {'MOCK_TEST_VAR': 'set'}):
    print(os.environ['MOCK_TEST_VAR'])
print('MOCK_TEST_VAR' in os.environ)

# patch.multiple: DEFAULT gives mocks, passed by keyword to a function
with patch.multiple(Target, value='multi', method=DEFAULT) as made:
    print(Target.value, list(made), type(made['method']).__name__)


@patch.multiple('__main__.Target', value=DEFAULT, method=DEFAULT)
def multi(**kw):
    return sorted(kw), Target.value is kw['value']


print(multi())
print(Target.value, Target().method())

errors = [
    lambda: patch('nodots'),
    lambda: patch(5),
    lambda: patch('os.sep', 1, new_callable=list),
    lambda: patch('os.sep', autospec=True, new_callable=list),
    lambda: patch.object('os', 'sep'),
    lambda: patch.multiple(Target),
    lambda: patch.object(Target, 'value', spec=True, autospec=True).start(),
    lambda: patch.object(Target, 'value', 1, return_value=2).start(),
    lambda: patch.object(Target, 'nothing', create=True, spec=True).start(),
]
for f in errors:
    print(outcome(f))
print(Target.value)

# an object that keeps nothing itself but forwards attribute access: the
# patched value goes to the wrapped object, and so does the restore
class Forwarder:
    def __init__(self, inner):
        object.__setattr__(self, '_inner', inner)

    def __getattr__(self, name):
        return getattr(self._inner, name)

    def __setattr__(self, name, value):
        setattr(self._inner, name, value)

    def __delattr__(self, name):
        delattr(self._inner, name)

inner = Target()
inner.level = 1
front = Forwarder(inner)
with patch.object(front, 'level', 9):
    print(front.level, inner.level)
print(front.level, inner.level, 'level' in vars(front))

# autospec refuses to shape a mock from a mock: the message names which
# side was already mocked, the target or the attribute
class Holder:
    meth = MagicMock()
for make in (lambda: patch.object(MagicMock(), 'meth', autospec=True),
             lambda: patch.object(Holder, 'meth', autospec=True)):
    text = outcome(lambda: make().start())
    print(text.split('(')[0], 'the patch target has' in text, 'as it has' in text)
