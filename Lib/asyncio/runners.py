"""asyncio.run() and Runner: running coroutines in a loop of their own."""

__all__ = ('Runner', 'run')

# A Runner is in one of three conditions, all held in `_session`: not yet
# started (None), open (a _Session owning the loop), or closed (_CLOSED).
# The session is opened on first use and ended by close(): tasks still
# pending are cancelled and waited for, asynchronous generators closed, the
# default executor shut down, then the loop closed.  Each run() guards its
# main task with a _CtrlC: while it is in place, the first SIGINT cancels the
# task and a later one raises KeyboardInterrupt at once; a task that ended
# cancelled after a SIGINT makes run() raise KeyboardInterrupt.

import contextvars
import signal

from . import events, exceptions, tasks

# close() gives the default executor's threads five minutes to finish.
_EXECUTOR_GRACE_SECONDS = 5 * 60

_CLOSED = 'closed'


def _cancel_stragglers(loop):
    """Cancel every task still pending in loop, let them all finish, and
    pass the errors of those that did not end cancelled to the loop's
    exception handler."""
    stragglers = tasks.all_tasks(loop)
    for task in stragglers:
        task.cancel()
    if stragglers:
        loop.run_until_complete(tasks.wait(stragglers))
    for task in stragglers:
        error = None if task.cancelled() else task.exception()
        if error is not None:
            loop.call_exception_handler({
                'message': 'unhandled exception during asyncio.run() shutdown',
                'exception': error,
                'task': task,
            })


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
            _cancel_stragglers(loop)
            loop.run_until_complete(loop.shutdown_asyncgens())
            loop.run_until_complete(loop.shutdown_default_executor(_EXECUTOR_GRACE_SECONDS))
        finally:
            if self.is_current:
                events.set_event_loop(None)
            loop.close()


class _CtrlC:
    """Context manager: while in place, SIGINT cancels task instead of
    raising KeyboardInterrupt.  It takes SIGINT over only from Python's
    default handler, and only where handlers can be set (the main thread);
    on leaving it puts the default back unless someone replaced ours."""

    def __init__(self, loop, task):
        self._loop = loop
        self._task = task
        self.presses = 0
        self._handler = None

    def __enter__(self):
        if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
            handler = self._pressed
            try:
                signal.signal(signal.SIGINT, handler)
            except ValueError:          # not the main thread
                return self
            self._handler = handler
        return self

    def __exit__(self, *exc_info):
        if self._handler is not None and signal.getsignal(signal.SIGINT) == self._handler:
            signal.signal(signal.SIGINT, signal.default_int_handler)
        self._handler = None

    def _pressed(self, signum, frame):
        self.presses += 1
        if self.presses > 1 or self._task.done():
            raise KeyboardInterrupt()
        # Scheduled rather than done here: this runs between any two
        # bytecodes of the loop, and the call also wakes a waiting selector.
        self._loop.call_soon_threadsafe(self._task.cancel)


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
        with _CtrlC(loop, task) as ctrl_c:
            try:
                return loop.run_until_complete(task)
            except exceptions.CancelledError:
                if ctrl_c.presses and task.cancelled():
                    raise KeyboardInterrupt()
                raise


def run(main, *, debug=None, loop_factory=None):
    """Run the coroutine main in a new event loop, close the loop, and return
    main's result."""
    if events._get_running_loop() is not None:
        raise RuntimeError('asyncio.run() cannot be called from a running event loop')
    with Runner(debug=debug, loop_factory=loop_factory) as runner:
        return runner.run(main)
