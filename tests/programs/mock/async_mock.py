# AsyncMock: a call gives a coroutine; awaiting it runs the side effect or
# answers the return value and counts the await. The awaited assertions
# and their messages. MagicMock's async context manager and iteration.
from unittest.mock import AsyncMock, MagicMock, Mock, call, patch


def run(coro):
    """Drive a coroutine that never suspends to its result."""
    try:
        coro.send(None)
    except StopIteration as stop:
        return stop.value
    raise RuntimeError('coroutine suspended')


def check(label, f):
    try:
        f()
    except AssertionError as e:
        print('%s: fail %r' % (label, str(e)))
    else:
        print('%s: pass' % label)


m = AsyncMock(return_value='done')
coro = m(1, key=2)
print(type(coro).__name__, m.call_count, m.await_count, m.called)
print(run(coro), m.await_count, m.await_args, m.await_args_list)
import inspect
async def fetch(): pass
# recognised as an async function; a mock modelled on one too, but not a
# plain MagicMock
print(inspect.iscoroutinefunction(m),
      inspect.iscoroutinefunction(Mock(spec=fetch)),
      inspect.iscoroutinefunction(MagicMock()))
unawaited = m(3)
print(m.call_count, m.await_count)
unawaited.close()

check('awaited', m.assert_awaited)
check('awaited_once', m.assert_awaited_once)
check('awaited_with', lambda: m.assert_awaited_with(1, key=2))
check('awaited_with wrong', lambda: m.assert_awaited_with(3))
check('awaited_once_with', lambda: m.assert_awaited_once_with(1, key=2))
check('any_await', lambda: m.assert_any_await(1, key=2))
check('any_await missing', lambda: m.assert_any_await(3))
check('has_awaits', lambda: m.assert_has_awaits([call(1, key=2)]))
check('has_awaits missing', lambda: m.assert_has_awaits([call(3)]))
check('has_awaits any order', lambda: m.assert_has_awaits([call(3)], any_order=True))
check('not_awaited', m.assert_not_awaited)
fresh = AsyncMock(name='fresh')
check('fresh awaited', fresh.assert_awaited)
check('fresh awaited_once', fresh.assert_awaited_once)
check('fresh awaited_with', lambda: fresh.assert_awaited_with(1))
check('fresh not_awaited', fresh.assert_not_awaited)
run(fresh())
run(fresh())
check('twice awaited_once_with', lambda: fresh.assert_awaited_once_with())
m.reset_mock()
print(m.await_count, m.await_args, m.await_args_list, m.call_count)

# side effects, an async function among them
async def async_effect(x):
    return x * 10
effects = [
    AsyncMock(side_effect=KeyError('k')),
    AsyncMock(side_effect=[1, ValueError('v')]),
    AsyncMock(side_effect=lambda x: x + 1),
    AsyncMock(side_effect=async_effect),
]
for mock in effects:
    results = []
    for _ in range(2):
        try:
            results.append(run(mock(4)))
        except Exception as e:
            results.append(type(e).__name__)
    print(results)
print(type(run(AsyncMock()())).__name__)

# an async function as spec makes a Mock or MagicMock give coroutines, and
# patch chooses AsyncMock for async functions
async def fetch(url):
    return url
spec_mock = MagicMock(spec=fetch)
c = spec_mock('u')
print(type(c).__name__)
c.close()
with patch('__main__.fetch') as patched:
    print(type(patched).__name__, type(Mock().child).__name__)

# async with and async for on a MagicMock
mm = MagicMock()
mm.__aiter__.return_value = [1, 2, 3]


async def use():
    async with mm as entered:
        got = [x async for x in mm]
    return entered is mm.__aenter__.return_value, got
print(run(use()))
mm.__aenter__.assert_awaited_once()
mm.__aexit__.assert_awaited_once_with(None, None, None)
print(type(mm.__aenter__).__name__, type(mm.__aiter__).__name__)
