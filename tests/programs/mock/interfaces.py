# Parts of the mock interface the other mock programs leave out: unpacking
# recorded calls, dir() filtering, sentinel identity, the child-mock hook,
# narrowing magic methods with mock_add_spec, async members of a spec,
# signature-aware assert_has_calls through return values, create_autospec on
# async functions and the live attributes of the functions it makes,
# patch on async functions, patch.dict with start/stopall, sealed setters.
import asyncio
import copy
import inspect
import pickle
from unittest.mock import (Mock, MagicMock, AsyncMock, NonCallableMock, call,
                           create_autospec,
                           patch, seal, sentinel, DEFAULT)
from unittest import mock


def outcome(f):
    try:
        return repr(f())
    except Exception as e:
        return '%s(%s)' % (type(e).__name__, e)


# recorded calls unpack as (args, kwargs) and (name, args, kwargs)
m = Mock()
m(1, k=2)
m.f(3)
args, kwargs = m.call_args
name, margs, mkwargs = m.mock_calls[1]
print(args, kwargs, name, margs, mkwargs)

# dir() lists made and set attributes, not deleted or private ones
d = Mock()
d.made
d.set_here = 1
d.gone
del d.gone
listing = dir(d)
print('made' in listing, 'set_here' in listing, 'gone' in listing,
      'assert_called_with' in listing, any(n.startswith('_') and not n.startswith('__') for n in listing))

# sentinels keep their identity through copying and pickling
print(copy.copy(sentinel.s) is sentinel.s, copy.deepcopy(sentinel.s) is sentinel.s,
      pickle.loads(pickle.dumps(sentinel.s)) is sentinel.s, DEFAULT is sentinel.DEFAULT)

# a mock cannot be the model of another
print(outcome(lambda: Mock(spec=Mock())).split(' [')[0])
print(outcome(lambda: create_autospec(Mock())).split(' [')[0])


# _get_child_mock decides what children are
class Plain(Mock):
    def _get_child_mock(self, /, **kw):
        return NonCallableMock(**kw)


p = Plain()
print(type(p.attr).__name__, type(p.return_value).__name__, outcome(p.attr))

# mock_add_spec on a MagicMock drops the magic methods the spec lacks
mm = MagicMock()
mm.mock_add_spec(['__iter__', 'a'])
print(list(mm), outcome(lambda: len(mm)), type(mm.a).__name__, outcome(lambda: mm.b))


# async methods of a spec become AsyncMock children, sync ones follow the parent
class Service:
    async def fetch(self):
        pass

    def parse(self):
        pass


for kind in (Mock, MagicMock, AsyncMock):
    s = kind(spec=Service)
    print(kind.__name__, type(s.fetch).__name__, type(s.parse).__name__)


# assert_has_calls binds expected calls to the autospec signatures, also
# for calls made through the return value
class Client:
    def __init__(self, host):
        pass

    def get(self, path, timeout=1):
        pass


Fake = create_autospec(Client)
Fake('h').get('/p', 5)
Fake.assert_has_calls([call(host='h'), call().get(path='/p', timeout=5)])
print(outcome(lambda: Fake.assert_has_calls([call('other')])))


# create_autospec of an async function: still a coroutine function, arguments
# checked when called, awaits recorded on the function
async def load(key, *, fresh=False):
    return key


fake_load = create_autospec(load, return_value='v')
print(inspect.iscoroutinefunction(fake_load), outcome(lambda: fake_load()))
print(asyncio.run(fake_load('k', fresh=True)))
fake_load.assert_awaited_once_with('k', fresh=True)
print(fake_load.mock.await_count, fake_load.mock.call_count)


# the function made for a plain function shows the mock's state live
def pair(a, b):
    return a, b


fake_pair = create_autospec(pair)
print(inspect.signature(fake_pair))
fake_pair.return_value = 'r'
fake_pair.side_effect = [DEFAULT, 'from effect']
print(fake_pair(1, 2), fake_pair(3, b=4), fake_pair.mock.return_value, fake_pair.call_count)
print(fake_pair.call_args_list, fake_pair.mock.call_args)
fake_pair.reset_mock()
print(fake_pair.called, fake_pair.call_args_list, fake_pair.mock.call_count)


# patch around an async function, the mock passed as usual
@patch('os.getcwd', return_value='/patched')
async def where(getcwd):
    import os
    await asyncio.sleep(0)
    return os.getcwd(), getcwd.call_count


print(inspect.iscoroutinefunction(where), asyncio.run(where()))

# patch.dict started by hand is undone by stopall
config = {'a': 1}
patch.dict(config, {'b': 2}, clear=True).start()
print(config)
patch.stopall()
print(config)

# a sealed mock keeps its configured attributes settable but takes no new ones
sealed = Mock()
sealed.known = 1
seal(sealed)
sealed.known = 2
print(sealed.known, outcome(lambda: setattr(sealed, 'fresh', 3)))
print(mock.FILTER_DIR)
