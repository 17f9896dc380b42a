"""asyncio.run() and Runner."""

__all__ = ('Runner', 'run')

import enum
import functools
import signal
import threading

from . import _ctxshim, coroutines, events, exceptions, tasks


class _RunnerState(enum.Enum):
    CREATED = 'created'
    INITIALIZED = 'initialized'
    CLOSED = 'closed'


class Runner:
    """Runs coroutines on one loop that lives as long as the runner.

    Closing it cancels the tasks left, closes asynchronous generators,
    shuts the default executor down and closes the loop."""

    def __init__(self, *, debug=None, loop_factory=None):
        self._state = _RunnerState.CREATED
        self._debug = debug
        self._loop_factory = loop_factory
        self._loop = None
        self._context = None
        self._interrupts = 0
        self._installed_loop = False

    def __enter__(self):
        self._prepare()
        return self

    def __exit__(self, exc_type, exc_val, exc_tb):
        self.close()

    def close(self):
        """Shut the loop down; a second call does nothing."""
        if self._state is not _RunnerState.INITIALIZED:
            return
        try:
            loop = self._loop
            _cancel_leftovers(loop)
            loop.run_until_complete(loop.shutdown_asyncgens())
            loop.run_until_complete(loop.shutdown_default_executor(300))
        finally:
            if self._installed_loop:
                events.set_event_loop(None)
            loop.close()
            self._loop = None
            self._state = _RunnerState.CLOSED

    def get_loop(self):
        """Return the runner's loop (creating it on first use)."""
        self._prepare()
        return self._loop

    def run(self, coro, *, context=None):
        """Run coro (any awaitable) to completion in the runner's loop."""
        if events._get_running_loop() is not None:
            raise RuntimeError('Runner.run() cannot be called from a running event loop')
        self._prepare()
        if not coroutines.iscoroutine(coro):
            if coroutines._isawaitable(coro):
                coro = tasks._await_it(coro)
            else:
                raise TypeError('An asyncio.Future, a coroutine or an awaitable is required')
        if context is None:
            context = self._context
        task = self._loop.create_task(coro, context=context)

        sigint_set = False
        if (threading.current_thread() is threading.main_thread()
                and signal.getsignal(signal.SIGINT) is signal.default_int_handler):
            signal.signal(signal.SIGINT, functools.partial(self._on_sigint, main_task=task))
            sigint_set = True
        self._interrupts = 0
        try:
            return self._loop.run_until_complete(task)
        except exceptions.CancelledError:
            if self._interrupts > 0 and task.uncancel() == 0:
                raise KeyboardInterrupt()
            raise
        finally:
            if sigint_set and signal.getsignal(signal.SIGINT) is not signal.default_int_handler:
                signal.signal(signal.SIGINT, signal.default_int_handler)

    def _prepare(self):
        if self._state is _RunnerState.CLOSED:
            raise RuntimeError('Runner is closed')
        if self._state is _RunnerState.INITIALIZED:
            return
        if self._loop_factory is None:
            self._loop = events.new_event_loop()
            if not self._installed_loop:
                events.set_event_loop(self._loop)
                self._installed_loop = True
        else:
            self._loop = self._loop_factory()
        if self._debug is not None:
            self._loop.set_debug(self._debug)
        self._context = _ctxshim.copy_context()
        self._state = _RunnerState.INITIALIZED

    def _on_sigint(self, signum, frame, main_task):
        self._interrupts += 1
        if self._interrupts == 1 and not main_task.done():
            main_task.cancel()
            self._loop.call_soon_threadsafe(lambda: None)
            return
        raise KeyboardInterrupt()


def run(main, *, debug=None, loop_factory=None):
    """Run the coroutine main in a new event loop and return its result."""
    if events._get_running_loop() is not None:
        raise RuntimeError('asyncio.run() cannot be called from a running event loop')
    with Runner(debug=debug, loop_factory=loop_factory) as runner:
        return runner.run(main)


def _cancel_leftovers(loop):
    left = tasks.all_tasks(loop)
    if not left:
        return
    for t in left:
        t.cancel()
    loop.run_until_complete(tasks.gather(*left, return_exceptions=True))
    for t in left:
        if t.cancelled():
            continue
        if t.exception() is not None:
            loop.call_exception_handler({
                'message': 'unhandled exception during asyncio.run() shutdown',
                'exception': t.exception(),
                'task': t,
            })
