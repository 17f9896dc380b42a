"""The event loop: ready callbacks and timers, threads, asynchronous
generators, error reports, and (in SelectorEventLoop) descriptors, the
socket calls and signals."""

__all__ = ('BaseEventLoop', 'SelectorEventLoop', 'Server', 'EventLoop')

# Design
# ------
# BaseEventLoop does the scheduling.  `_ready` is a deque of runnables:
# objects with a `_run()` method and a `_cancelled` flag -- Handles, and the
# native task-step objects that _asyncio appends to `_ready` itself when a
# loop uses this class's call_soon (it checks `_closed` and `_debug` first,
# which therefore stay plain bools).  `_timers` is a heap of
# (due, serial, TimerHandle); the serial keeps timers that fall due at the
# same instant in the order they were made.
#
# One turn of the loop (_turn) waits for I/O no longer than until the
# nearest timer, appends the timers now due behind the callbacks already
# ready, and then runs exactly as many runnables as were ready at that
# point: whatever those callbacks schedule waits for the next turn.
# stop() only raises a flag that run_forever() reads after a turn.  In
# debug mode a _DebugRunner runs the batch: it times each runnable, and
# knows where the one in progress was scheduled from, for error reports.
#
# The public entry points state what they require of the loop in one
# table, _ENTRY_NEEDS (open, not running, called from the loop's thread,
# given a plain callable), and _admit() tests an entry's requirements in
# one fixed order.
#
# Cancelling a timer tells the loop nothing: the entry stays in the heap
# and is thrown away when it reaches the top.  So that timers cancelled
# long before they are due cannot pile up, call_at() keeps a size limit
# for the heap; a push that reaches it filters the cancelled entries out
# and sets the limit to twice what is left (never below _TIMER_HEAP_FLOOR).
#
# run_until_complete() runs the same turns as run_forever() with the
# future it waits for (the goal) handed to each turn: the turn that takes
# its batch with the goal already done -- the batch holding the goal's
# done callbacks -- is the last one.  Nothing is attached to the goal, so
# nothing of one run can reach a later run.  Once the run is over, however
# it ended, the goal's outcome is read there: an exception the goal ended
# with counts as seen.
#
# Error reports all pass through call_exception_handler().  In debug mode
# a report made while a callback runs gains 'handle_traceback' (where
# that callback was scheduled); then the handler set by
# set_exception_handler() gets it, or else default_exception_handler().
# A handler that raises never stops the loop: its failure is logged in a
# record of its own, and when the set handler fails, the report it failed
# on still goes to the default handler.
#
# Closing is one method, close(); a loop class adds what it owns by
# extending _release(), which runs once, with the loop already marked
# closed.  shutdown_default_executor() is the only thing that refuses the
# default executor for later run_in_executor() calls (_pool_refused).
#
# While the loop runs, the asynchronous generators that start are noted
# (weakly) in an _AgenLedger.  One collected unfinished is closed by a task
# scheduled through call_soon_threadsafe (collection may happen in any
# thread); shutdown_asyncgens() drains the ledger and closes the rest, each
# in a coroutine that reports its own failure.
#
# Waiting for I/O is left to the subclass (_wait_for_io, _wake).
# SelectorEventLoop keeps its own tables of interest: `_readers` and
# `_writers` (descriptor -> Handle, called each time the descriptor is
# ready), and `_parked` ((descriptor, event) -> futures of tasks that wait
# for one readiness report, then leave).  The selector is only told which
# directions each descriptor needs (_sync_interest) and is asked which
# are ready.  The sock_* calls are all one routine, _nonblocking(): make
# the non-blocking call, and while it finds the socket not ready, park
# until it is and make it again.  A non-blocking pipe (_Bell) that
# call_soon_threadsafe() and signal handlers write to makes a sleeping
# select() return.  The descriptor primitives _watch(), _drop_interest()
# and _connect_to(), and `_fd_transports` (a _TransportClaims: which
# transport works on which descriptor) are what the network, pipe and
# process code of _netio, _procio and _fdstream is built on.

import collections
import contextlib
import concurrent.futures
import errno
import heapq
import inspect
import io
import itertools
import os
import selectors
import signal
import socket
import sys
import threading
import time
import traceback
import warnings
import weakref

import _asyncio

from . import coroutines, events, exceptions, futures, tasks
from ._log import logger
from ._netio import _NetworkMixin, Server, _check_send_window
from ._procio import _ProcessMixin

# The timer heap is never filtered while it holds fewer entries than this.
_TIMER_HEAP_FLOOR = 64


def _debug_wanted():
    """Debug mode from the start: -X dev or PYTHONASYNCIODEBUG."""
    if sys.flags.dev_mode:
        return True
    return not sys.flags.ignore_environment and bool(os.environ.get('PYTHONASYNCIODEBUG'))


def _fd_number(target):
    """The number add_reader() and friends are given: an int as it is, else
    what target.fileno() returns as an int; None when there is no such
    number."""
    if isinstance(target, int):
        return target
    method = getattr(target, 'fileno', None)
    if method is None:
        return None
    with contextlib.suppress(TypeError, ValueError):
        return int(method())
    return None


def _is_stack(value):
    """True for a list of frame summaries (what traceback.extract_stack()
    returns): a report value that the log shows frame by frame."""
    return (isinstance(value, list) and bool(value)
            and all(isinstance(frame, traceback.FrameSummary) for frame in value))


def _stack_title(key):
    """The words a logged stack is introduced with.  The asyncio guide's
    sample output introduces an object's creation stack as 'Object created
    at'; the stack the loop adds itself (see _scheduling_site) tells where
    the callback that was running had been scheduled."""
    if key == 'source_traceback':
        return 'Object created at'
    if key == 'handle_traceback':
        return 'Callback scheduled at'
    return 'Stack'


def _report_text(message, entries):
    """The text default_exception_handler logs: the message on the first
    line, then each (key, value) of entries in the order given, as
    'key: repr(value)', or, for a stack, a title line with the frames
    indented beneath it."""
    parts = [str(message)]
    for key, value in entries:
        if _is_stack(value):
            frames = ''.join(traceback.format_list(value)).rstrip()
            parts.append(f'{key}: {_stack_title(key)} (most recent call last):\n{frames}')
        else:
            parts.append(f'{key}: {value!r}')
    return '\n'.join(parts)


def _coroutine_like(callback):
    """True for a coroutine object or a coroutine function: things a loop
    cannot call back."""
    return coroutines.iscoroutine(callback) or inspect.iscoroutinefunction(callback)


# What the public entry points require of the loop before they act.  Every
# one of them needs the loop open; the rest is by entry:
#   _UNOCCUPIED  neither this loop nor another one runs in this thread, and
#                this loop runs in no other thread
#   _HOME_THREAD (debug mode) a thread that runs the loop is the caller
#   _PLAIN_CALL  (debug mode) the callback is a callable and no coroutine
# BaseEventLoop._admit() tests them in the order above, after the open loop,
# and raises for the first one that fails.
_UNOCCUPIED, _HOME_THREAD, _PLAIN_CALL = 1, 2, 4
_ENTRY_NEEDS = {
    'run_forever': _UNOCCUPIED,
    'run_until_complete': _UNOCCUPIED,
    'call_soon': _HOME_THREAD | _PLAIN_CALL,
    'call_at': _HOME_THREAD | _PLAIN_CALL,
    'call_soon_threadsafe': _PLAIN_CALL,
    'run_in_executor': _PLAIN_CALL,
    'create_task': 0,
    'add_signal_handler': 0,
    'add_reader': 0,            # and every other wait on a descriptor
}


class _DebugRunner:
    """How a loop in debug mode runs its runnables: one at a time, timed, a
    slow one logged.  While one runs, `origin` holds the frames it was
    scheduled from (None if it kept none); the loop adds them to an error
    report made meanwhile (BaseEventLoop._scheduling_site)."""

    __slots__ = ('_loop', 'origin')

    def __init__(self, loop):
        self._loop = loop
        self.origin = None

    def run(self, runnable):
        clock = self._loop.time
        self.origin = getattr(runnable, '_origin', None)
        began = clock()
        try:
            runnable._run()
        finally:
            self.origin = None
        spent = clock() - began
        if spent >= self._loop.slow_callback_duration:
            logger.warning('Executing %r took %.3f seconds', runnable, spent)


class _AgenLedger:
    """The asynchronous generators a loop has seen start and that are not
    yet finished, held weakly; once drained (shutdown_asyncgens) it stays
    sealed, and a generator that starts after that is still recorded but
    draws a ResourceWarning."""

    __slots__ = ('_open', 'sealed')

    def __init__(self):
        self._open = weakref.WeakSet()
        self.sealed = False

    def enter(self, agen):
        self._open.add(agen)

    def leave(self, agen):
        self._open.discard(agen)

    def drain(self):
        self.sealed = True
        gens = list(self._open)
        self._open = weakref.WeakSet()
        return gens


class BaseEventLoop(events.AbstractEventLoop):
    """The scheduling core shared by event loops; a subclass supplies the
    waiting for I/O."""

    def __init__(self):
        self._ready = collections.deque()
        self._timers = []
        self._serials = itertools.count()
        self._timer_limit = _TIMER_HEAP_FLOOR
        self._closed = False
        self._stop_asked = False
        self._runner_thread = None      # ident of the thread in run_forever()
        self._debug = _debug_wanted()
        self.slow_callback_duration = 0.1
        self._handler = None
        self._factory = None
        self._executor = None
        self._pool_refused = False      # shutdown_default_executor() was called
        self._agens = _AgenLedger()
        self._debug_runner = _DebugRunner(self)

    def __repr__(self):
        return (f'<{type(self).__name__} running={self.is_running()} '
                f'closed={self.is_closed()} debug={self.get_debug()}>')

    def __del__(self):
        # A loop dropped while open is reported, then closed (unless it is
        # somehow still running).  __init__ may not have got far enough to
        # set _closed; such a loop has nothing to close.
        if self.__dict__.get('_closed', True):
            return
        with contextlib.suppress(Exception):     # late in interpreter exit
            warnings.warn(f'unclosed event loop {self!r}', ResourceWarning, source=self)
            if self._runner_thread is None:
                self.close()

    # ---- state and checks ---------------------------------------------------

    def is_running(self):
        """True while run_forever() or run_until_complete() runs."""
        return self._runner_thread is not None

    def is_closed(self):
        return self._closed

    def time(self):
        """The loop's clock: time.monotonic()."""
        return time.monotonic()

    def get_debug(self):
        return self._debug

    def set_debug(self, enabled):
        self._debug = bool(enabled)

    def _admit(self, entry, callback=None):
        """Raise the error for the first requirement of the public method
        named entry (see _ENTRY_NEEDS) that the loop does not meet now;
        callback is what the method was given to call."""
        if self._closed:
            raise RuntimeError('Event loop is closed')
        needs = _ENTRY_NEEDS[entry]
        if needs & _UNOCCUPIED:
            if self._runner_thread is not None:
                raise RuntimeError('This event loop is already running')
            if events._get_running_loop() is not None:
                raise RuntimeError('Cannot run the event loop while another loop is running')
        if not self._debug:
            return
        if needs & _HOME_THREAD and self._runner_thread not in (None, threading.get_ident()):
            raise RuntimeError('Non-thread-safe operation invoked on an event loop '
                               'other than the current one')
        if needs & _PLAIN_CALL:
            if _coroutine_like(callback):
                raise TypeError(f'coroutines cannot be used with {entry}()')
            if not callable(callback):
                raise TypeError(f'a callable object was expected by {entry}(), '
                                f'got {callback!r}')

    # ---- running --------------------------------------------------------------

    @contextlib.contextmanager
    def _in_charge(self, entry):
        """For the block, this loop is the running loop of this thread and
        its asynchronous-generator hooks are installed; after it, the
        thread is as it was and a pending stop() is used up."""
        self._admit(entry)
        outer_hooks = sys.get_asyncgen_hooks()
        self._runner_thread = threading.get_ident()
        events._set_running_loop(self)
        sys.set_asyncgen_hooks(firstiter=self._agen_started, finalizer=self._agen_collected)
        try:
            yield
        finally:
            sys.set_asyncgen_hooks(*outer_hooks)
            events._set_running_loop(None)
            self._runner_thread = None
            self._stop_asked = False

    def run_forever(self):
        """Run turns of the loop until stop() is called."""
        self._drive('run_forever', None)

    def _drive(self, entry, goal):
        # Turns until stop() is called or _turn() says the goal is reached;
        # at least one turn, even when stop() came before the start.
        with self._in_charge(entry):
            while not self._turn(goal) and not self._stop_asked:
                pass

    def run_until_complete(self, future):
        """Run until future (a future, coroutine or awaitable) is done and
        return its result."""
        self._admit('run_until_complete')
        goal = tasks._future_kept_by_caller(future, self)
        try:
            self._drive('run_until_complete', goal)
        finally:
            # This call is where the goal's outcome goes, however the run
            # ended: an exception that the goal ended with and that passes
            # through the loop as well (SystemExit, KeyboardInterrupt) has
            # reached the caller, and no report calls it unseen later.
            if goal.done():
                tasks._outcome(goal)
        if not goal.done():
            raise RuntimeError('Event loop stopped before Future completed.')
        return goal.result()

    def stop(self):
        """Stop once the callbacks already ready have run."""
        self._stop_asked = True

    def close(self):
        """Close the loop: drop what is scheduled and the default executor."""
        if self._closed:
            return
        if self.is_running():
            raise RuntimeError('Cannot close a running event loop')
        if self._debug:
            logger.debug('Close %r', self)
        self._closed = True
        self._release()

    def _release(self):
        # Called once by close(), the loop already marked closed.  The
        # default executor's threads are let go without being waited for,
        # and whatever is still scheduled is forgotten.
        pool, self._executor = self._executor, None
        if pool is not None:
            pool.shutdown(wait=False)
        self._timers.clear()
        self._ready.clear()

    def _turn(self, goal):
        """One pass: wait for I/O (no longer than until the next live timer),
        move the timers now due behind the callbacks already ready, then run
        just that batch; what it schedules waits for the next pass.

        goal is the future run_until_complete() waits for, or None.  The
        result is True when goal was done as the batch was taken: that batch
        holds the goal's done callbacks, and the run ends after it."""
        final = goal is not None and goal.done()
        self._wait_for_io(0 if final else self._idle_allowance())
        self._release_due(self.time())
        final = final or (goal is not None and goal.done())
        batch = [self._ready.popleft() for _ in range(len(self._ready))]
        run = self._debug_runner.run if self._debug else None
        for runnable in batch:
            if runnable._cancelled:
                continue
            if run is None:
                runnable._run()
            else:
                run(runnable)
        return final

    def _idle_allowance(self):
        """How long the I/O wait may sleep: 0 with work at hand, None with
        no live timer at all."""
        if self._ready or self._stop_asked:
            return 0
        heap = self._timers
        while heap and heap[0][2]._cancelled:
            heapq.heappop(heap)
        if not heap:
            return None
        return max(0, heap[0][0] - self.time())

    def _release_due(self, now):
        heap = self._timers
        while heap and heap[0][0] <= now:
            timer = heapq.heappop(heap)[2]
            if not timer._cancelled:
                self._ready.append(timer)

    def _wait_for_io(self, timeout):
        raise NotImplementedError

    def _wake(self):
        pass

    # ---- scheduling -------------------------------------------------------------

    def call_soon(self, callback, *args, context=None):
        """Run callback(*args) in a coming turn; return its Handle."""
        if self._closed or self._debug:     # an open loop out of debug mode takes anything
            self._admit('call_soon', callback)
        handle = events.Handle(callback, args, self, context)
        self._ready.append(handle)
        return handle

    def call_later(self, delay, callback, *args, context=None):
        """Run callback(*args) delay seconds from now; return its TimerHandle."""
        if delay is None:
            raise TypeError('delay must not be None')
        return self.call_at(self.time() + delay, callback, *args, context=context)

    def call_at(self, when, callback, *args, context=None):
        """Run callback(*args) at loop time when; return its TimerHandle."""
        if when is None:
            raise TypeError('when cannot be None')
        self._admit('call_at', callback)
        timer = events.TimerHandle(when, callback, args, self, context)
        heap = self._timers
        # Equal times keep their creation order through the serial number.
        heapq.heappush(heap, (when, next(self._serials), timer))
        if len(heap) >= self._timer_limit:
            self._filter_timers()
        return timer

    def _filter_timers(self):
        # The heap has grown to its limit: keep only the live entries (the
        # list is filtered in place, so it stays a heap only after
        # heapify), then allow it to grow to twice their number.  Cancelled
        # entries therefore hold the heap to twice the live entries of the
        # last pass, and each pass is paid for by the pushes before it.
        heap = self._timers
        heap[:] = [entry for entry in heap if not entry[2]._cancelled]
        heapq.heapify(heap)
        self._timer_limit = max(_TIMER_HEAP_FLOOR, 2 * len(heap))

    def call_soon_threadsafe(self, callback, *args, context=None):
        """call_soon() for any thread: also wakes the loop if it sleeps."""
        self._admit('call_soon_threadsafe', callback)
        handle = events.Handle(callback, args, self, context)
        self._ready.append(handle)
        self._wake()
        return handle

    def create_future(self):
        """Return a new Future of this loop."""
        return futures.Future(loop=self)

    def create_task(self, coro, **kwargs):
        """Wrap coro in a Task (or what the task factory makes) and schedule it."""
        self._admit('create_task')
        if self._factory is None:
            return tasks.Task(coro, loop=self, **kwargs)
        return self._factory(self, coro, **kwargs)

    def set_task_factory(self, factory):
        if factory is not None and not callable(factory):
            raise TypeError('task factory must be a callable or None')
        self._factory = factory

    def get_task_factory(self):
        return self._factory

    # ---- threads ------------------------------------------------------------------

    def run_in_executor(self, executor, func, *args):
        """Run func(*args) in executor (None: the default thread pool);
        return an asyncio future of its result."""
        self._admit('run_in_executor', func)
        if executor is None:
            if self._pool_refused:
                raise RuntimeError('Executor shutdown has been called')
            if self._executor is None:
                self._executor = concurrent.futures.ThreadPoolExecutor(
                    thread_name_prefix='asyncio')
            executor = self._executor
        return futures.wrap_future(executor.submit(func, *args), loop=self)

    def set_default_executor(self, executor):
        if not isinstance(executor, concurrent.futures.ThreadPoolExecutor):
            raise TypeError('executor must be ThreadPoolExecutor')
        self._executor = executor

    async def shutdown_default_executor(self, timeout=None):
        """Shut the default executor down and wait (up to timeout seconds)
        for its threads; later run_in_executor(None, ...) calls fail."""
        self._pool_refused = True
        executor, self._executor = self._executor, None
        if executor is None:
            return
        # shutdown(wait=True) blocks, so a thread of its own does it and
        # reports through a concurrent future the loop can wait on.
        drained = concurrent.futures.Future()

        def drain():
            try:
                executor.shutdown(wait=True)
            finally:
                drained.set_result(None)

        waiter = threading.Thread(target=drain, name='asyncio-executor-shutdown')
        waiter.start()
        done, _ = await tasks.wait({futures.wrap_future(drained, loop=self)}, timeout=timeout)
        if done:
            waiter.join()
            return
        warnings.warn(f"The default executor's threads were still running {timeout} "
                      'seconds after its shutdown began; they are left to finish '
                      'on their own', RuntimeWarning, stacklevel=2)
        executor.shutdown(wait=False)

    # ---- asynchronous generators -----------------------------------------------------

    def _agen_started(self, agen):
        # sys.set_asyncgen_hooks firstiter, while this loop runs.
        if self._agens.sealed:
            warnings.warn(f'asynchronous generator {agen!r} was scheduled after '
                          'loop.shutdown_asyncgens() call', ResourceWarning, source=self)
        self._agens.enter(agen)

    def _agen_collected(self, agen):
        # sys.set_asyncgen_hooks finalizer: the generator is being destroyed
        # unfinished, maybe in another thread.  It gets closed in a task of
        # this loop; the aclose() coroutine is only made there.
        self._agens.leave(agen)
        if not self._closed:
            self.call_soon_threadsafe(self._close_agen_later, agen)

    def _close_agen_later(self, agen):
        self.create_task(agen.aclose())

    async def shutdown_asyncgens(self):
        """Close every asynchronous generator still open on this loop."""
        gens = self._agens.drain()
        if gens:
            await tasks.gather(*map(self._close_agen_reporting, gens), return_exceptions=True)

    async def _close_agen_reporting(self, agen):
        # An Exception from aclose() goes to the exception handler; anything
        # else (a cancellation) stays in gather()'s results, unreported.
        try:
            await agen.aclose()
        except Exception as exc:
            self.call_exception_handler({
                'message': f'an error occurred during closing of asynchronous generator {agen!r}',
                'exception': exc,
                'asyncgen': agen,
            })

    # ---- error reports ------------------------------------------------------------

    def get_exception_handler(self):
        return self._handler

    def set_exception_handler(self, handler):
        """Send error reports to handler(loop, context); None restores the default."""
        if handler is not None and not callable(handler):
            raise TypeError(f'A callable object or None is expected, got {handler!r}')
        self._handler = handler

    def default_exception_handler(self, context):
        """Log context on the 'asyncio' logger at error level: the message,
        then every other key in the report's own order, then the traceback
        of its exception, if it has one."""
        message = context.get('message') or 'event loop error report without a message'
        exc = context.get('exception')
        entries = [(key, value) for key, value in context.items()
                   if key not in ('message', 'exception')]
        logger.error(_report_text(message, entries),
                     exc_info=None if exc is None else (type(exc), exc, exc.__traceback__))

    def call_exception_handler(self, context):
        """Report context to the handler in use; errors of the handler itself
        are logged, never raised."""
        report = self._scheduling_site(context)
        custom = self._handler
        if custom is not None:
            try:
                custom(self, report)
                return
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException as failure:
                self._log_handler_failure('Exception handler given to '
                                          'set_exception_handler()', report, failure)
            # The custom handler's failure is logged; the report it failed
            # on is not lost either: the default handler logs it next.
        try:
            self.default_exception_handler(report)
        except (SystemExit, KeyboardInterrupt):
            raise
        except BaseException as failure:
            self._log_handler_failure('default_exception_handler()', report, failure)

    def _scheduling_site(self, context):
        """context, with 'handle_traceback' added when debug mode knows where
        the callback now running in this thread was scheduled, unless the
        report carries those same frames already (a failing callback's
        report names them as its 'source_traceback').  The caller's dict is
        never changed."""
        site = self._debug_runner.origin
        if (not site or not isinstance(context, dict) or 'handle_traceback' in context
                or self._runner_thread != threading.get_ident()
                or any(value is site for value in context.values())):
            return context
        return {**context, 'handle_traceback': site}

    def _log_handler_failure(self, which, report, failure):
        # One log record, built so that it cannot fail in turn: of the report
        # it shows only a message that is a str.
        message = report.get('message') if isinstance(report, dict) else None
        about = repr(message) if isinstance(message, str) else 'an error report'
        logger.error('%s raised while handling %s', which, about,
                     exc_info=(type(failure), failure, failure.__traceback__))


class _TransportClaims:
    """The descriptors that transports of one loop work on.  A transport
    stakes its claim when it is made (claims[fd] = transport) and gives it
    up when it is torn down (claims.pop(fd, None)); the loop asks
    working_on(fd) before it lets a caller watch fd itself.  The claims
    hold the transports weakly: one that nobody keeps has let go."""

    def __init__(self):
        self._by_fd = {}        # fd -> weakref.ref to the transport

    def __setitem__(self, fd, transport):
        self._by_fd[fd] = weakref.ref(transport)

    def pop(self, fd, default=None):
        ref = self._by_fd.pop(fd, None)
        transport = None if ref is None else ref()
        return default if transport is None else transport

    def working_on(self, fd):
        """The transport that has fd and is not shutting down, or None."""
        ref = self._by_fd.get(fd)
        transport = None if ref is None else ref()
        if transport is None or transport.is_closing():
            return None
        return transport


class _Bell:
    """A non-blocking pipe whose read end the loop's selector always
    watches, so that ring() -- from another thread or from a signal
    handler -- ends a select() that is asleep."""

    __slots__ = ('fd', '_out')

    def __init__(self):
        self.fd, self._out = os.pipe()
        os.set_blocking(self.fd, False)
        os.set_blocking(self._out, False)

    def ring(self):
        try:
            os.write(self._out, b'!')
        except BlockingIOError:
            pass    # the pipe is full of earlier rings: the loop wakes anyway
        except OSError:
            if self._out >= 0:
                raise
            # The loop was closed in its own thread meanwhile; nobody sleeps.

    def silence(self):
        """Take out every ring so far, so that select() sleeps again."""
        size = 1024
        with contextlib.suppress(BlockingIOError):
            while len(os.read(self.fd, size)) == size:
                pass

    def close(self):
        ends = self.fd, self._out
        self.fd = self._out = -1
        for fd in ends:
            os.close(fd)


class SelectorEventLoop(_NetworkMixin, _ProcessMixin, BaseEventLoop):
    """The event loop over a selectors.Selector (DefaultSelector unless given)."""

    def __init__(self, selector=None):
        super().__init__()
        self._selector = selectors.DefaultSelector() if selector is None else selector
        self._readers = {}      # fd -> Handle called when fd is readable
        self._writers = {}      # fd -> Handle called when fd is writable
        # (fd, EVENT_READ or EVENT_WRITE) -> futures of tasks waiting for
        # that readiness once (the socket calls park on these).
        self._parked = {}
        self._fd_transports = _TransportClaims()
        self._signal_handles = {}
        self._bell = _Bell()
        try:
            self._selector.register(self._bell.fd, selectors.EVENT_READ)
        except BaseException:
            self._bell.close()
            raise

    def _release(self):
        # Signal dispositions go back first: they outlive the loop otherwise.
        for sig in list(self._signal_handles):
            with contextlib.suppress(RuntimeError, ValueError, OSError):
                self.remove_signal_handler(sig)
        super()._release()
        self._readers.clear()
        self._writers.clear()
        self._parked.clear()
        self._selector.close()
        self._bell.close()

    # ---- waiting -----------------------------------------------------------------------

    def _wait_for_io(self, timeout):
        bell = self._bell.fd
        for key, events in self._selector.select(timeout):
            if key.fd == bell:
                self._bell.silence()
            else:
                self._dispatch(key.fd, events)

    def _dispatch(self, fd, events):
        # fd is ready for events: queue the callbacks watching it, and wake
        # (once) the tasks parked on it, which no longer hold its interest.
        woke = False
        for event, table in self._directions():
            if not events & event:
                continue
            handle = table.get(fd)
            if handle is not None:
                self._ready.append(handle)
            for waiter in self._parked.pop((fd, event), ()):
                woke = True
                if not waiter.done():
                    waiter.set_result(None)
        if woke:
            self._resync(fd)

    def _wake(self):
        self._bell.ring()

    # ---- descriptors -----------------------------------------------------------------

    def _directions(self):
        return ((selectors.EVENT_READ, self._readers), (selectors.EVENT_WRITE, self._writers))

    def _sync_interest(self, fd):
        """Make the selector wait for just the directions that the tables
        (callbacks and parked tasks) hold for fd."""
        want = 0
        for event, table in self._directions():
            if fd in table or (fd, event) in self._parked:
                want |= event
        key = self._selector.get_map().get(fd)
        if key is None:
            if want:
                self._selector.register(fd, want)
        elif not want:
            self._selector.unregister(fd)
        elif want != key.events:
            self._selector.modify(fd, want)

    def _resync(self, fd):
        # _sync_interest() for a descriptor that may have been closed under
        # the selector.  Such a descriptor is forgotten altogether; tasks
        # parked on it are woken to meet the error in their own next try.
        try:
            self._sync_interest(fd)
        except OSError:
            for event, table in self._directions():
                table.pop(fd, None)
                for waiter in self._parked.pop((fd, event), ()):
                    if not waiter.done():
                        waiter.set_result(None)
            with contextlib.suppress(KeyError):
                self._selector.unregister(fd)

    def _watch(self, fd, reading, callback, args):
        """Call callback(*args) each time fd is readable (reading) or writable;
        replaces an earlier callback for the same fd and direction."""
        self._admit('add_reader')
        table = self._readers if reading else self._writers
        handle = events.Handle(callback, args, self, None)
        replaced = table.get(fd)
        table[fd] = handle
        try:
            self._sync_interest(fd)
        except BaseException:
            # The selector refused fd: the tables stay as they were.
            if replaced is None:
                del table[fd]
            else:
                table[fd] = replaced
            raise
        if replaced is not None:
            replaced.cancel()   # it may already sit in the ready queue
        return handle

    def _drop_interest(self, fd, reading):
        """Stop calling back when fd is readable (reading) or writable;
        True if a callback was there."""
        if self._closed:
            return False
        handle = (self._readers if reading else self._writers).pop(fd, None)
        if handle is None:
            return False
        self._resync(fd)
        handle.cancel()
        return True

    async def _park_until(self, fd, event):
        """Return after the selector has once reported fd ready for event
        (EVENT_READ or EVENT_WRITE)."""
        self._admit('add_reader')
        place = (fd, event)
        waiter = self.create_future()
        self._parked.setdefault(place, []).append(waiter)
        try:
            self._sync_interest(fd)
            await waiter
        finally:
            # Still listed when the wait ended otherwise than by a report
            # (a cancellation, or the selector refusing fd).
            others = self._parked.get(place, ())
            if waiter in others:
                others.remove(waiter)
                if not others:
                    del self._parked[place]
                    self._resync(fd)

    def _claim_fd(self, target):
        """The descriptor number of target (an int or an object with
        fileno()) for add_reader() and friends; refused when it is no
        number, negative, or the descriptor of a transport still open."""
        fd = _fd_number(target)
        if fd is None:
            raise ValueError(f'Invalid file object: {target!r}')
        if fd < 0:
            raise ValueError(f'Invalid file descriptor: {fd}')
        self._refuse_transport_fd(fd)
        return fd

    def _refuse_transport_fd(self, fd):
        owner = self._fd_transports.working_on(fd)
        if owner is not None:
            raise RuntimeError(f'File descriptor {fd!r} is used by transport {owner!r}')

    def add_reader(self, fd, callback, *args):
        """Call callback(*args) whenever fd is readable."""
        self._watch(self._claim_fd(fd), True, callback, args)

    def remove_reader(self, fd):
        """Stop watching fd for reading; True if it was watched."""
        return self._drop_interest(self._claim_fd(fd), True)

    def add_writer(self, fd, callback, *args):
        """Call callback(*args) whenever fd is writable."""
        self._watch(self._claim_fd(fd), False, callback, args)

    def remove_writer(self, fd):
        """Stop watching fd for writing; True if it was watched."""
        return self._drop_interest(self._claim_fd(fd), False)

    # ---- the socket calls -----------------------------------------------------------------

    def _usable(self, sock):
        if sock.gettimeout() != 0:
            raise ValueError('the socket must be non-blocking')
        self._refuse_transport_fd(sock.fileno())

    async def _nonblocking(self, sock, event, attempt):
        """The result of attempt(), a non-blocking call on sock: each time
        it finds the socket not ready (BlockingIOError) the task parks
        until the selector reports sock ready for event, then tries again."""
        self._usable(sock)
        fd = sock.fileno()
        while True:
            try:
                return attempt()
            except BlockingIOError:
                pass
            await self._park_until(fd, event)

    async def sock_recv(self, sock, nbytes):
        """Receive up to nbytes from the non-blocking socket sock."""
        return await self._nonblocking(sock, selectors.EVENT_READ, lambda: sock.recv(nbytes))

    async def sock_recv_into(self, sock, buf):
        """Receive into buf; return the number of bytes received."""
        return await self._nonblocking(sock, selectors.EVENT_READ, lambda: sock.recv_into(buf))

    async def sock_recvfrom(self, sock, bufsize):
        """Receive a datagram of up to bufsize bytes: (data, address)."""
        return await self._nonblocking(sock, selectors.EVENT_READ,
                                       lambda: sock.recvfrom(bufsize))

    async def sock_recvfrom_into(self, sock, buf, nbytes=0):
        """Receive a datagram into buf: (nbytes, address)."""
        # nbytes 0 stands for the whole buffer, which is also what the
        # socket call does when it is given no size at all.
        extra = (nbytes,) if nbytes else ()
        return await self._nonblocking(sock, selectors.EVENT_READ,
                                       lambda: sock.recvfrom_into(buf, *extra))

    async def sock_sendall(self, sock, data):
        """Send all of data on the non-blocking socket sock."""
        self._usable(sock)
        view = memoryview(data).cast('B')
        done = 0

        def push():
            # As far as the socket buffer takes it; a full buffer raises
            # BlockingIOError with `done` telling where to go on from.
            nonlocal done
            while done < len(view):
                done += sock.send(view[done:])

        await self._nonblocking(sock, selectors.EVENT_WRITE, push)

    async def sock_sendto(self, sock, data, address):
        """Send the datagram data to address; return the number of bytes sent."""
        return await self._nonblocking(sock, selectors.EVENT_WRITE,
                                       lambda: sock.sendto(data, address))

    async def sock_connect(self, sock, address):
        """Connect the non-blocking socket sock to address (resolving a host name)."""
        self._usable(sock)
        if sock.family in (socket.AF_INET, socket.AF_INET6) and not _numeric_host(sock.family, address[0]):
            found = await self.getaddrinfo(address[0], address[1], family=sock.family,
                                           type=sock.type, proto=sock.proto)
            address = found[0][4]
        await self._connect_to(sock, address)

    async def _connect_to(self, sock, address):
        """Connect the non-blocking sock to a resolved address and wait until done."""
        try:
            sock.connect(address)
        except BlockingIOError:
            pass
        else:
            return
        # The connection goes on without us; the socket turns writable when
        # it has either succeeded or failed, and SO_ERROR tells which.
        await self._park_until(sock.fileno(), selectors.EVENT_WRITE)
        err = sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
        if err:
            raise OSError(err, f'Connect call failed {address}')

    async def sock_accept(self, sock):
        """Accept a connection: (conn, address), conn non-blocking."""
        conn, address = await self._nonblocking(sock, selectors.EVENT_READ, sock.accept)
        conn.setblocking(False)
        return conn, address

    async def sock_sendfile(self, sock, file, offset=0, count=None, *, fallback=True):
        """Send file (from offset, count bytes or to its end) over sock;
        return the number of bytes sent.  The file is left positioned after
        the last byte sent."""
        self._usable(sock)
        if sock.type != socket.SOCK_STREAM:
            raise ValueError('only SOCK_STREAM type sockets are supported')
        _check_send_window(offset, count)
        if _hands_out_text(file):
            raise ValueError('file should be opened in binary mode')
        sent = 0
        try:
            source = _regular_file_fd(file)
            if source is not None:
                sent = await self._send_by_kernel(sock, source, offset, count)
                if sent is not None:
                    return sent
                sent = 0
            if not fallback:
                raise exceptions.SendfileNotAvailableError(
                    'os.sendfile() cannot send this file over this socket')
            file.seek(offset)
            while count is None or sent < count:
                block = file.read(65536 if count is None else min(65536, count - sent))
                if not block:
                    break
                await self.sock_sendall(sock, block)
                sent += len(block)
            return sent
        finally:
            if sent:
                file.seek(offset + sent)

    async def _send_by_kernel(self, sock, source, offset, count):
        # os.sendfile() until count bytes or the end of the file are sent;
        # None when the kernel refuses this pair before anything was sent.
        fd = sock.fileno()
        sent = 0

        def push():
            nonlocal sent
            while count is None or sent < count:
                moved = os.sendfile(fd, source, offset + sent,
                                    1 << 30 if count is None else count - sent)
                if not moved:
                    return
                sent += moved

        try:
            await self._nonblocking(sock, selectors.EVENT_WRITE, push)
        except OSError as exc:
            if sent or exc.errno not in (errno.EINVAL, errno.ENOSYS, errno.ENOTSOCK,
                                         errno.EOPNOTSUPP):
                raise
            return None
        return sent

    # ---- signals -------------------------------------------------------------------

    def add_signal_handler(self, sig, callback, *args):
        """Call callback(*args) in the loop whenever signal sig arrives."""
        self._admit('add_signal_handler')
        _vet_signal(sig)
        if _coroutine_like(callback):
            raise TypeError('coroutines cannot be used with add_signal_handler()')
        _dispose(sig, self._signal_arrived)
        self._signal_handles[sig] = events.Handle(callback, args, self, None)

    def remove_signal_handler(self, sig):
        """Remove the handler of sig and restore the default; True if there was one."""
        _vet_signal(sig)
        if self._signal_handles.pop(sig, None) is None:
            return False
        _dispose(sig, _UNCLAIMED.get(sig, signal.SIG_DFL))
        return True

    def _signal_arrived(self, signum, frame):
        # Runs as the Python-level signal handler, between two bytecodes of
        # the main thread: queue the callback and ring the bell so that a
        # select() in progress returns.
        handle = self._signal_handles.get(signum)
        if handle is None or self._closed:
            return
        if not handle._cancelled:
            self._ready.append(handle)
            self._wake()


# The signal numbers this system has, and what a signal that no loop
# handles any more goes back to: the interpreter's own KeyboardInterrupt
# for SIGINT, the system's action (SIG_DFL) for any other.
_SIGNALS = frozenset(signal.valid_signals())
_UNCLAIMED = {signal.SIGINT: signal.default_int_handler}


def _vet_signal(sig):
    """Refuse sig unless it is one of the system's signal numbers."""
    if isinstance(sig, int):
        if sig in _SIGNALS:
            return
        raise ValueError(f'invalid signal number {sig}')
    raise TypeError(f'sig must be an int, not {sig!r}')


def _dispose(sig, action):
    """signal.signal(sig, action), its refusals turned into RuntimeError:
    a signal that cannot be caught at all (EINVAL), and a call made in a
    thread other than the main one (ValueError)."""
    try:
        signal.signal(sig, action)
    except ValueError as exc:
        raise RuntimeError(str(exc)) from None
    except OSError as exc:
        if exc.errno == errno.EINVAL:
            raise RuntimeError(f'sig {int(sig)} cannot be caught') from None
        raise


def _numeric_host(family, host):
    try:
        socket.inet_pton(family, host)
    except (OSError, TypeError, ValueError):
        return False
    return True


def _hands_out_text(file):
    # A text stream, or a wrapper (such as tempfile's) that passes on the
    # str mode of a file opened without 'b'.
    if isinstance(file, io.TextIOBase):
        return True
    mode = getattr(file, 'mode', None)
    return isinstance(mode, str) and 'b' not in mode


def _regular_file_fd(file):
    if not hasattr(os, 'sendfile'):
        return None
    try:
        fd = file.fileno()
        os.fstat(fd)
    except (AttributeError, OSError, ValueError):
        return None
    try:
        file.flush()
    except (AttributeError, OSError, ValueError):
        pass
    return fd


EventLoop = SelectorEventLoop

# Task steps of loops using this call_soon go straight onto `_ready`.
_asyncio._adopt_loop_call_soon(BaseEventLoop.call_soon)
