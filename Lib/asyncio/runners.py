"""asyncio.run() and Runner: running coroutines in a loop of their own."""

__all__ = ('Runner', 'run')

# A Runner is in one of three conditions, all held in `_session`: not yet
# started (None), open (a _Session owning the loop), or closed (_CLOSED).
# The session is opened on first use and ended by close(), which runs one
# coroutine, _wind_down(), in the loop: it cancels the tasks left over and
# waits for them, reporting each error one of them ends with, then closes
# asynchronous generators and the default executor.  The loop is closed
# (and stops being the thread's loop, if the session made it so) even when
# that coroutine fails.
#
# Each run() puts a _SigintGuard around its main task.  The guard's handler
# holds the action the next SIGINT takes: at first that is to cancel the
# main task, after which every further SIGINT raises KeyboardInterrupt where
# the program is.  A main task that ends cancelled after its guard acted
# makes run() raise KeyboardInterrupt.

import contextvars
import signal
import threading

from . import events, exceptions, tasks

# close() gives the default executor's threads five minutes to finish.
_EXECUTOR_GRACE_SECONDS = 5 * 60

_CLOSED = 'closed'


async def _wind_down(loop):
    closer = tasks.current_task()
    leftovers = [task for task in tasks.all_tasks(loop) if task is not closer]

    def report(task):
        if not task.cancelled() and task.exception() is not None:
            loop.call_exception_handler({
                'message': 'unhandled exception during asyncio.run() shutdown',
                'exception': task.exception(),
                'task': task,
            })

    for task in leftovers:
        task.add_done_callback(report)
        task.cancel()
    if leftovers:
        await tasks.wait(leftovers)
    await loop.shutdown_asyncgens()
    await loop.shutdown_default_executor(_EXECUTOR_GRACE_SECONDS)


class _Session:
    """The open part of a Runner's life: its loop, the context its tasks
    run in, and whether the loop was made the thread's current loop."""

    __slots__ = ('loop', 'context', 'is_current')

    def __init__(self, loop_factory, debug):
        self.is_current = loop_factory is None
        if self.is_current:
            self.loop = events.new_event_loop()
            events.set_event_loop(self.loop)
        else:
            self.loop = loop_factory()
        if debug is not None:
            self.loop.set_debug(debug)
        self.context = contextvars.copy_context()

    def end(self):
        loop = self.loop
        try:
            loop.run_until_complete(_wind_down(loop))
        finally:
            try:
                loop.close()
            finally:
                if self.is_current:
                    events.set_event_loop(None)


class _SigintGuard:
    """Context manager: while in place, SIGINT cancels the main task instead
    of raising KeyboardInterrupt at once.  It is put in place only in the
    main thread, and only over Python's own SIGINT handler: a handler the
    program set is left to do its work.  Leaving puts Python's handler back,
    unless the program has meanwhile set one of its own."""

    def __init__(self, loop, task):
        self._loop = loop
        self._task = task
        self._next = self._cancel_main
        self.acted = False
        self._installed = None

    def __enter__(self):
        if (threading.current_thread() is threading.main_thread()
                and signal.getsignal(signal.SIGINT) is signal.default_int_handler):
            self._installed = self._on_sigint
            signal.signal(signal.SIGINT, self._installed)
        return self

    def __exit__(self, *exc_info):
        installed, self._installed = self._installed, None
        if installed is not None and signal.getsignal(signal.SIGINT) == installed:
            signal.signal(signal.SIGINT, signal.default_int_handler)

    def _on_sigint(self, signum, frame):
        self._next()

    def _cancel_main(self):
        self._next = self._interrupt
        self.acted = True
        if self._task.done():
            # Nothing left to cancel: the press interrupts the runner.
            self._interrupt()
        # The handler runs between two bytecodes of whatever the loop is
        # doing, so the cancel is queued for the loop's next turn; queueing
        # it this way also wakes a loop waiting for I/O.
        self._loop.call_soon_threadsafe(self._task.cancel)

    def _interrupt(self):
        raise KeyboardInterrupt()


class Runner:
    """Context manager that runs coroutines in one event loop of its own:

        with asyncio.Runner() as runner:
            runner.run(main())

    debug sets the loop's debug mode; loop_factory makes the loop (default:
    a new event loop, made the current loop of the thread while open)."""

    def __init__(self, *, debug=None, loop_factory=None):
        self._settings = (loop_factory, debug)
        self._session = None

    def __enter__(self):
        self._open()
        return self

    def __exit__(self, exc_type, exc_val, exc_tb):
        self.close()

    def _open(self):
        session = self._session
        if session is _CLOSED:
            raise RuntimeError('Runner is closed')
        if session is None:
            session = self._session = _Session(*self._settings)
        return session

    def close(self):
        """Shut the loop down and close it; later calls do nothing."""
        session = self._session
        if isinstance(session, _Session):
            self._session = _CLOSED
            session.end()

    def get_loop(self):
        """Return the runner's loop, making it if needed."""
        return self._open().loop

    def run(self, coro, *, context=None):
        """Run coro (or another awaitable) to completion in the runner's
        loop and return its result."""
        if events._get_running_loop() is not None:
            raise RuntimeError('Runner.run() cannot be called from a running event loop')
        session = self._open()
        loop = session.loop
        task = loop.create_task(tasks._coroutine_for(coro),
                                context=session.context if context is None else context)
        with _SigintGuard(loop, task) as guard:
            try:
                return loop.run_until_complete(task)
            except exceptions.CancelledError:
                if guard.acted and task.cancelled():
                    raise KeyboardInterrupt()
                raise


def run(main, *, debug=None, loop_factory=None):
    """Run the coroutine main in a new event loop, close the loop, and return
    main's result."""
    if events._get_running_loop() is not None:
        raise RuntimeError('asyncio.run() cannot be called from a running event loop')
    with Runner(debug=debug, loop_factory=loop_factory) as runner:
        return runner.run(main)
