"""asyncio.run() and Runner: running coroutines in a loop of their own."""

__all__ = ('Runner', 'run')

# A Runner makes its loop on first use and closes it in close(): tasks still
# pending are cancelled and waited for, asynchronous generators closed, the
# default executor shut down.  While run() runs in the main thread, Ctrl-C
# cancels the main task (a second Ctrl-C raises KeyboardInterrupt at once);
# when that cancellation ends the task, run() raises KeyboardInterrupt.

import contextvars
import functools
import inspect
import signal
import threading

from . import coroutines, events, exceptions, tasks

_NEW, _READY, _CLOSED = 'created', 'initialized', 'closed'

# How long close() waits for the default executor's threads.
_EXECUTOR_JOIN_LIMIT = 300


class Runner:
    """Context manager that runs coroutines in one event loop of its own:

        with asyncio.Runner() as runner:
            runner.run(main())

    debug sets the loop's debug mode; loop_factory makes the loop (default:
    a new event loop, made the current loop of the thread while open)."""

    def __init__(self, *, debug=None, loop_factory=None):
        self._phase = _NEW
        self._debug_wanted = debug
        self._make_loop = loop_factory
        self._loop = None
        self._base_context = None
        self._made_current = False
        self._interrupts = 0

    def __enter__(self):
        self._open()
        return self

    def __exit__(self, exc_type, exc_val, exc_tb):
        self.close()

    def close(self):
        """Shut the loop down and close it; later calls do nothing."""
        if self._phase != _READY:
            return
        loop = self._loop
        try:
            _cancel_leftovers(loop)
            loop.run_until_complete(loop.shutdown_asyncgens())
            loop.run_until_complete(loop.shutdown_default_executor(_EXECUTOR_JOIN_LIMIT))
        finally:
            if self._made_current:
                events.set_event_loop(None)
            loop.close()
            self._loop = None
            self._phase = _CLOSED

    def get_loop(self):
        """Return the runner's loop, making it if needed."""
        self._open()
        return self._loop

    def run(self, coro, *, context=None):
        """Run coro (or another awaitable) to completion in the runner's
        loop and return its result."""
        if events._get_running_loop() is not None:
            raise RuntimeError('Runner.run() cannot be called from a running event loop')
        self._open()
        if not coroutines.iscoroutine(coro):
            if not inspect.isawaitable(coro):
                raise TypeError('An asyncio.Future, a coroutine or an awaitable is required')
            coro = tasks._coroutine_for(coro)
        task = self._loop.create_task(coro, context=self._base_context if context is None else context)

        catch_sigint = (threading.current_thread() is threading.main_thread()
                        and signal.getsignal(signal.SIGINT) is signal.default_int_handler)
        if catch_sigint:
            try:
                signal.signal(signal.SIGINT, functools.partial(self._ctrl_c, task))
            except ValueError:
                catch_sigint = False    # e.g. signals unavailable here
        self._interrupts = 0
        try:
            return self._loop.run_until_complete(task)
        except exceptions.CancelledError:
            if self._interrupts and task.uncancel() == 0:
                raise KeyboardInterrupt()
            raise
        finally:
            if catch_sigint and signal.getsignal(signal.SIGINT) is not signal.default_int_handler:
                signal.signal(signal.SIGINT, signal.default_int_handler)

    def _open(self):
        if self._phase == _CLOSED:
            raise RuntimeError('Runner is closed')
        if self._phase == _READY:
            return
        if self._make_loop is None:
            self._loop = events.new_event_loop()
            if not self._made_current:
                events.set_event_loop(self._loop)
                self._made_current = True
        else:
            self._loop = self._make_loop()
        if self._debug_wanted is not None:
            self._loop.set_debug(self._debug_wanted)
        self._base_context = contextvars.copy_context()
        self._phase = _READY

    def _ctrl_c(self, main_task, signum, frame):
        self._interrupts += 1
        if self._interrupts == 1 and not main_task.done():
            main_task.cancel()
            self._loop.call_soon_threadsafe(lambda: None)    # wake the loop
            return
        raise KeyboardInterrupt()


def _cancel_leftovers(loop):
    """Cancel the tasks still pending in loop, wait for them, and report the
    ones that ended with an error instead."""
    leftovers = tasks.all_tasks(loop)
    if not leftovers:
        return
    for task in leftovers:
        task.cancel()
    loop.run_until_complete(tasks.gather(*leftovers, return_exceptions=True))
    for task in leftovers:
        if task.cancelled() or task.exception() is None:
            continue
        loop.call_exception_handler({
            'message': 'unhandled exception during asyncio.run() shutdown',
            'exception': task.exception(),
            'task': task,
        })


def run(main, *, debug=None, loop_factory=None):
    """Run the coroutine main in a new event loop, close the loop, and return
    main's result."""
    if events._get_running_loop() is not None:
        raise RuntimeError('asyncio.run() cannot be called from a running event loop')
    with Runner(debug=debug, loop_factory=loop_factory) as runner:
        return runner.run(main)
