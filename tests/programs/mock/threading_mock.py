# ThreadingMock: waiting in one thread for calls made in another, the
# timeouts (constructor, per call, DEFAULT_TIMEOUT, inherited by children)
# and the errors raised when they pass.  Tiny timeouts are used only where
# nothing calls the mock.
import threading
from unittest import mock
from unittest.mock import ThreadingMock, MagicMock, call

print('ThreadingMock' in mock.__all__, issubclass(ThreadingMock, MagicMock),
      ThreadingMock.DEFAULT_TIMEOUT)


def in_thread(target, *args, **kwargs):
    worker = threading.Thread(target=target, args=args, kwargs=kwargs)
    worker.start()
    return worker


# the documented examples: wait for a call made by another thread
m = ThreadingMock()
worker = in_thread(m)
m.wait_until_called(timeout=60)
worker.join()
print(m.call_count, m.call_args)

m = ThreadingMock()
worker = in_thread(m, 'arg1', 'arg2', arg='thing')
m.wait_until_any_call_with('arg1', 'arg2', arg='thing')
worker.join()
print(m.call_args_list)

# a call made before the wait counts as well
m()
m.wait_until_called()
m.wait_until_any_call_with()

# the waiting thread is already waiting when the calls come, and it waits
# past calls with other arguments for the one it asked for
m = ThreadingMock(return_value='answer')
ready = threading.Event()
seen = []


def wait_for_third():
    ready.set()
    m.wait_until_any_call_with(3, key='k')
    seen.append(list(m.call_args_list))


worker = in_thread(wait_for_third)
ready.wait()
print([m(i, key='k') for i in range(1, 5)])
worker.join()
print(call(3, key='k') in seen[0], len(seen[0]) >= 3)

# child mocks are ThreadingMocks that wait for their own calls
m = ThreadingMock()
go = threading.Barrier(2)


def use_child():
    go.wait()
    m.child.method('x')
    m.other('y')


worker = in_thread(use_child)
go.wait()
m.child.method.wait_until_any_call_with('x')
m.other.wait_until_called()
worker.join()
print(m.mock_calls)
print(isinstance(m.child, ThreadingMock), m.called)

# a side effect that raises does not keep the waiter waiting
m = ThreadingMock(side_effect=ValueError('boom'))
raised = []


def call_and_catch():
    try:
        m('go')
    except ValueError as exc:
        raised.append(exc)


worker = in_thread(call_and_catch)
m.wait_until_any_call_with('go')
worker.join()
print(raised)


# ---- timeouts that pass

def expect_timeout(wait, *args, **kwargs):
    try:
        wait(*args, **kwargs)
    except AssertionError as exc:
        print('AssertionError:', exc)
    else:
        print('no error')


expect_timeout(ThreadingMock(timeout=0.01).wait_until_called)
expect_timeout(ThreadingMock(name='worker').wait_until_called, timeout=0.02)
expect_timeout(ThreadingMock(timeout=0).wait_until_called)

m = ThreadingMock(timeout=0.01)
m('a', b=2)
expect_timeout(m.wait_until_any_call_with, 'a', b=3)
expect_timeout(m.wait_until_any_call_with, 'a', b=2)
expect_timeout(m.wait_until_called, timeout=0)
m.reset_mock()
expect_timeout(m.wait_until_called)
expect_timeout(m.wait_until_any_call_with, 'a', b=2)
expect_timeout(m.method.wait_until_called)
expect_timeout(ThreadingMock(timeout=0.01, name='named').meth.wait_until_any_call_with, 1)

# DEFAULT_TIMEOUT is read when a mock is made
ThreadingMock.DEFAULT_TIMEOUT = 0.01
try:
    made_then = ThreadingMock()
finally:
    ThreadingMock.DEFAULT_TIMEOUT = None
expect_timeout(made_then.wait_until_called)
expect_timeout(made_then.wait_until_called, timeout=0.02)
