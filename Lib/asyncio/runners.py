"""asyncio.run() and Runner: running coroutines in a loop of their own."""

__all__ = ('Runner', 'run')

# A Runner makes its loop on first use and closes it in close(): tasks still
# pending are cancelled and waited for, asynchronous generators closed, the
# default executor shut down.  While run() runs in the main thread, Ctrl-C
# cancels the main task (a second Ctrl-C raises KeyboardInterrupt at once);
# when that cancellation ends the task, run() raises KeyboardInterrupt.

import contextlib
import contextvars
import signal
import threading

from . import events, exceptions, tasks

# close() gives the default executor's threads five minutes to finish.
_EXECUTOR_GRACE_SECONDS = 5 * 60


def _cancel_leftovers(loop):
    """Cancel the tasks still pending in loop, wait for them, and report the
    ones that ended with an error instead."""
    pending = list(tasks.all_tasks(loop))
    if not pending:
        return
    for task in pending:
        task.cancel()
    outcomes = loop.run_until_complete(tasks.gather(*pending, return_exceptions=True))
    for task, outcome in zip(pending, outcomes):
        if isinstance(outcome, BaseException) and not task.cancelled():
            loop.call_exception_handler({
                'message': 'unhandled exception during asyncio.run() shutdown',
                'exception': outcome,
                'task': task,
            })


def _close_asyncgens(loop):
    loop.run_until_complete(loop.shutdown_asyncgens())


def _stop_default_executor(loop):
    loop.run_until_complete(loop.shutdown_default_executor(_EXECUTOR_GRACE_SECONDS))


# What close() does to the loop, in this order, before closing it.
_WIND_DOWN = (_cancel_leftovers, _close_asyncgens, _stop_default_executor)


class Runner:
    """Context manager that runs coroutines in one event loop of its own:

        with asyncio.Runner() as runner:
            runner.run(main())

    debug sets the loop's debug mode; loop_factory makes the loop (default:
    a new event loop, made the current loop of the thread while open)."""

    def __init__(self, *, debug=None, loop_factory=None):
        self._debug = debug
        self._loop_factory = loop_factory
        self._loop = None               # set while open
        self._closed = False
        self._context = None            # copied when the loop is made
        self._is_current = False        # the loop was made the thread's current one
        self._sigints = 0

    def __enter__(self):
        self._ensure_loop()
        return self

    def __exit__(self, exc_type, exc_val, exc_tb):
        self.close()

    def close(self):
        """Shut the loop down and close it; later calls do nothing."""
        loop = self._loop
        if loop is None:
            return
        try:
            for step in _WIND_DOWN:
                step(loop)
        finally:
            if self._is_current:
                events.set_event_loop(None)
                self._is_current = False
            self._loop = None
            self._closed = True
            loop.close()

    def get_loop(self):
        """Return the runner's loop, making it if needed."""
        return self._ensure_loop()

    def _ensure_loop(self):
        if self._closed:
            raise RuntimeError('Runner is closed')
        if self._loop is None:
            if self._loop_factory is not None:
                loop = self._loop_factory()
            else:
                loop = events.new_event_loop()
                events.set_event_loop(loop)
                self._is_current = True
            if self._debug is not None:
                loop.set_debug(self._debug)
            self._context = contextvars.copy_context()
            self._loop = loop
        return self._loop

    def run(self, coro, *, context=None):
        """Run coro (or another awaitable) to completion in the runner's
        loop and return its result."""
        if events._get_running_loop() is not None:
            raise RuntimeError('Runner.run() cannot be called from a running event loop')
        loop = self._ensure_loop()
        task = loop.create_task(tasks._coroutine_for(coro),
                                context=self._context if context is None else context)
        self._sigints = 0
        with self._ctrl_c_cancels(task):
            try:
                return loop.run_until_complete(task)
            except exceptions.CancelledError:
                # Cancelled by Ctrl-C alone: report it as the interrupt it was.
                if self._sigints and task.uncancel() == 0:
                    raise KeyboardInterrupt()
                raise

    @contextlib.contextmanager
    def _ctrl_c_cancels(self, task):
        """While the block runs, SIGINT cancels task instead of raising
        KeyboardInterrupt -- in the main thread, and only if nobody else has
        installed a SIGINT handler."""
        installed = False
        if (threading.current_thread() is threading.main_thread()
                and signal.getsignal(signal.SIGINT) is signal.default_int_handler):
            try:
                signal.signal(signal.SIGINT, lambda signum, frame: self._on_sigint(task))
                installed = True
            except ValueError:
                pass                    # signals cannot be handled here
        try:
            yield
        finally:
            if installed and signal.getsignal(signal.SIGINT) is not signal.default_int_handler:
                signal.signal(signal.SIGINT, signal.default_int_handler)

    def _on_sigint(self, task):
        self._sigints += 1
        if self._sigints > 1 or task.done():
            raise KeyboardInterrupt()
        # Scheduling the cancel from here also wakes a loop blocked in select.
        self._loop.call_soon_threadsafe(task.cancel)


def run(main, *, debug=None, loop_factory=None):
    """Run the coroutine main in a new event loop, close the loop, and return
    main's result."""
    if events._get_running_loop() is not None:
        raise RuntimeError('asyncio.run() cannot be called from a running event loop')
    runner = Runner(debug=debug, loop_factory=loop_factory)
    try:
        return runner.run(main)
    finally:
        runner.close()
