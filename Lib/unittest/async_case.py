"""IsolatedAsyncioTestCase: a TestCase whose fixtures, test method and
cleanups may be coroutine functions, run in an event loop of its own."""

# Design
# ------
# Each run (and each debug()) opens a _LoopSession: an asyncio.Runner in
# debug mode, built with the class's loop_factory, and one
# contextvars.Context that every part of the test runs in.  A part that is
# a coroutine function becomes a task of the runner's loop running in that
# context; any other part is called through Context.run.  So a context
# variable set in setUp or asyncSetUp is still set in the test method, and
# the loop is the same from setUp to the last cleanup.  Closing the session
# closes the runner, which cancels the tasks still pending and closes the
# loop.
#
# TestCase builds a run as a plan of steps (see case.py); this class gives
# its own plan: the gate step is setUp then asyncSetUp (when either fails,
# neither teardown runs), the test method goes through the session, and the
# step after it is asyncTearDown then tearDown (tearDown is left out when
# asyncTearDown fails).  Cleanups go through the session as well: addCleanup
# stores each one already routed through _in_test_loop, so the
# unchanged doCleanups of TestCase runs them in the loop and the context.

import asyncio
import contextvars
import inspect

from .case import (TestCase, SkipTest, _Step, _GATE, _PLAIN, _EXPECTING,
                   _CLOSING, _skip_reason, _warn_if_returned,
                   _marked_expected)

__all__ = ['IsolatedAsyncioTestCase']


class _LoopSession(object):
    """The loop and the context shared by the parts of one test."""

    __slots__ = ('runner', 'context')

    def __init__(self, loop_factory):
        self.runner = asyncio.Runner(debug=True, loop_factory=loop_factory)
        # Open the loop now, so that setUp already finds it (it is the
        # thread's current loop unless a loop_factory made it).
        self.runner.get_loop()
        self.context = contextvars.copy_context()

    def call(self, function, args, kwargs):
        if inspect.iscoroutinefunction(function):
            return self.runner.run(function(*args, **kwargs),
                                   context=self.context)
        return self.context.run(function, *args, **kwargs)

    def close(self):
        self.runner.close()


class IsolatedAsyncioTestCase(TestCase):
    """A TestCase that accepts coroutine functions as test methods, with
    asyncSetUp, asyncTearDown and asynchronous cleanups.  Every test runs
    in a new event loop (made by loop_factory when it is set), closed with
    its pending tasks cancelled when the test ends."""

    # Passed to asyncio.Runner: a callable making the loop, or None for the
    # default event loop.
    loop_factory = None

    def __init__(self, methodName='runTest'):
        super().__init__(methodName)
        self._test_loop_session = None

    # -- the asynchronous fixtures

    async def asyncSetUp(self):
        """Prepare the test fixture; awaited right after setUp."""

    async def asyncTearDown(self):
        """Tidy up after the test method, before tearDown; only when
        asyncSetUp succeeded."""

    def addCleanup(self, function, /, *args, **kwargs):
        """Call function(*args, **kwargs) after tearDown, in the test's
        loop and context; a coroutine function is awaited there."""
        super().addCleanup(self._in_test_loop, function, *args, **kwargs)

    def addAsyncCleanup(self, function, /, *args, **kwargs):
        """Await function(*args, **kwargs) as a cleanup, in the test's
        loop."""
        self.addCleanup(function, *args, **kwargs)

    async def enterAsyncContext(self, cm):
        """Enter the asynchronous context manager cm, arrange for its exit
        as an async cleanup, and return what its __aenter__ gave."""
        kind = type(cm)
        enter = getattr(kind, '__aenter__', None)
        leave = getattr(kind, '__aexit__', None)
        if enter is None or leave is None:
            raise TypeError("'%s.%s' object does not support the "
                            "asynchronous context manager protocol"
                            % (kind.__module__, kind.__qualname__))
        value = await enter(cm)
        self.addAsyncCleanup(leave, cm, None, None, None)
        return value

    # -- running

    def _in_test_loop(self, function, /, *args, **kwargs):
        session = self._test_loop_session
        if session is None:
            raise RuntimeError('the event loop of %s is not open: its '
                               'parts run only inside run() or debug()'
                               % (self.id(),))
        return session.call(function, args, kwargs)

    def _async_fixture_start(self):
        self._in_test_loop(self.setUp)
        self._in_test_loop(self.asyncSetUp)

    def _async_fixture_end(self):
        self._in_test_loop(self.asyncTearDown)
        self._in_test_loop(self.tearDown)

    def _plan(self, method):
        def test_step():
            _warn_if_returned(method, self._in_test_loop(method))
        return [
            _Step(self._async_fixture_start, _GATE),
            _Step(test_step,
                  _EXPECTING if _marked_expected(self, method) else _PLAIN),
            _Step(self._async_fixture_end, _PLAIN),
            _Step(self.doCleanups, _CLOSING),
        ]

    def _open_test_loop(self):
        self._test_loop_session = _LoopSession(self.loop_factory)

    def _close_test_loop(self):
        session, self._test_loop_session = self._test_loop_session, None
        if session is not None:
            session.close()

    def run(self, result=None):
        """Run the test in a new event loop, recording its outcome in result
        (a new defaultTestResult() when None); return the result.  The
        tasks left in the loop are cancelled at the end."""
        self._open_test_loop()
        try:
            return super().run(result)
        finally:
            self._close_test_loop()

    def debug(self):
        """Run the test in a new event loop without a result, letting
        exceptions through."""
        method = getattr(self, self._testMethodName)
        reason = _skip_reason(self.__class__, method)
        if reason is not None:
            raise SkipTest(reason)
        self._open_test_loop()
        try:
            self._async_fixture_start()
            _warn_if_returned(method, self._in_test_loop(method))
            self._async_fixture_end()
            while self._tidy_ups:
                self._tidy_ups.pop()()
        finally:
            self._close_test_loop()
