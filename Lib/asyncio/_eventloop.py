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
# stop() only raises a flag that run_forever() reads after a turn.  A
# cancelled timer stays in the heap until it comes to the top, or until
# dead timers are the majority of a large heap, which is then rebuilt.
#
# Waiting for I/O is left to the subclass (_wait_for_io, _wake).
# SelectorEventLoop keeps a selectors.Selector in which each descriptor
# carries a two-slot list [reader, writer] of Handles, and a socketpair (the
# "bell") that call_soon_threadsafe() and signal handlers write to so that a
# sleeping select() returns.  The descriptor primitives _watch(),
# _drop_interest() and _connect_to(), and the map `_fd_transports` of
# descriptors owned by transports, are what the network, pipe and process
# code of _netio, _procio and _fdstream is built on.

import collections
import contextlib
import concurrent.futures
import errno
import heapq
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

# How long shutting down the default executor may take at the end of
# asyncio.run() before the loop gives up waiting for its threads.
_EXECUTOR_JOIN_LIMIT = 300


def _debug_wanted():
    """Debug mode from the start: -X dev or PYTHONASYNCIODEBUG."""
    if sys.flags.dev_mode:
        return True
    return not sys.flags.ignore_environment and bool(os.environ.get('PYTHONASYNCIODEBUG'))


def _settle(fut, value):
    if not fut.done():
        fut.set_result(value)


def _fileno(fileobj):
    """The descriptor number of an int or of an object with fileno()."""
    if isinstance(fileobj, int):
        fd = fileobj
    else:
        try:
            fd = int(fileobj.fileno())
        except (AttributeError, TypeError, ValueError):
            raise ValueError(f'Invalid file object: {fileobj!r}') from None
    if fd < 0:
        raise ValueError(f'Invalid file descriptor: {fd}')
    return fd


class BaseEventLoop(events.AbstractEventLoop):
    """The scheduling core shared by event loops; a subclass supplies the
    waiting for I/O."""

    def __init__(self):
        self._ready = collections.deque()
        self._timers = []
        self._serials = itertools.count()
        self._drops = 0                 # timers cancelled since the last sweep
        self._closed = False
        self._stop_asked = False
        self._runner_thread = None      # ident of the thread in run_forever()
        self._debug = _debug_wanted()
        self.slow_callback_duration = 0.1
        self._handler = None
        self._factory = None
        self._executor = None
        self._executor_closed = False
        self._open_agens = weakref.WeakSet()
        self._agens_closed = False
        self._running_handle = None     # kept in debug mode, for error reports

    def __repr__(self):
        return (f'<{type(self).__name__} running={self.is_running()} '
                f'closed={self.is_closed()} debug={self.get_debug()}>')

    def __del__(self, _warn=warnings.warn):
        if getattr(self, "_closed", True):
            return
        try:
            _warn(f'unclosed event loop {self!r}', ResourceWarning, source=self)
            if not self.is_running():
                self.close()
        except Exception:
            pass        # at interpreter exit the modules may be gone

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

    def _refuse_if_closed(self):
        if self._closed:
            raise RuntimeError('Event loop is closed')

    def _refuse_foreign_thread(self):
        # Debug mode only: the non-thread-safe calls from a foreign thread.
        if self._runner_thread is not None and self._runner_thread != threading.get_ident():
            raise RuntimeError('Non-thread-safe operation invoked on an event loop '
                               'other than the current one')

    def _refuse_if_running(self):
        if self.is_running():
            raise RuntimeError('This event loop is already running')
        if events._get_running_loop() is not None:
            raise RuntimeError('Cannot run the event loop while another loop is running')

    def _refuse_bad_callback(self, callback, method):
        if coroutines.iscoroutine(callback) or coroutines.iscoroutinefunction(callback):
            raise TypeError(f'coroutines cannot be used with {method}()')
        if not callable(callback):
            raise TypeError(f'a callable object was expected by {method}(), got {callback!r}')

    # ---- running --------------------------------------------------------------

    @contextlib.contextmanager
    def _in_charge(self):
        """For the block, this loop is the running loop of this thread and
        its asynchronous-generator hooks are installed; after it, the
        thread is as it was and a pending stop() is used up."""
        self._refuse_if_closed()
        self._refuse_if_running()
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
        with self._in_charge():
            # At least one turn, even when stop() came before the start.
            self._turn()
            while not self._stop_asked:
                self._turn()

    def run_until_complete(self, future):
        """Run until future (a future, coroutine or awaitable) is done and
        return its result."""
        self._refuse_if_closed()
        self._refuse_if_running()
        ours = not futures.isfuture(future)
        future = tasks.ensure_future(future, loop=self)
        if ours:
            # If something escapes run_forever() the task stays with the
            # caller's exception; its own pending state is not worth a report.
            future._log_destroy_pending = False
        future.add_done_callback(self._stop_when_done)
        try:
            self.run_forever()
        except BaseException:
            if ours and future.done() and not future.cancelled():
                future.exception()      # already propagating: not "never retrieved"
            raise
        finally:
            future.remove_done_callback(self._stop_when_done)
        if not future.done():
            raise RuntimeError('Event loop stopped before Future completed.')
        return future.result()

    def _stop_when_done(self, fut):
        # A task that raised SystemExit or KeyboardInterrupt has already
        # left run_forever(); stopping now would cut the next run short.
        if not fut.cancelled() and isinstance(fut.exception(), (SystemExit, KeyboardInterrupt)):
            return
        self.stop()

    def stop(self):
        """Stop once the callbacks already ready have run."""
        self._stop_asked = True

    def close(self):
        """Close the loop: drop what is scheduled and the default executor."""
        if self.is_running():
            raise RuntimeError('Cannot close a running event loop')
        if self._closed:
            return
        if self._debug:
            logger.debug('Close %r', self)
        self._closed = True
        self._ready.clear()
        self._timers.clear()
        self._drops = 0
        self._executor_closed = True
        executor, self._executor = self._executor, None
        if executor is not None:
            executor.shutdown(wait=False)

    def _turn(self):
        # One pass: wait for I/O (no longer than until the next live timer),
        # move the timers now due behind the callbacks already ready, then
        # run just that batch; what it schedules waits for the next pass.
        self._wait_for_io(self._idle_allowance())
        self._release_due(self.time())
        batch = [self._ready.popleft() for _ in range(len(self._ready))]
        for runnable in batch:
            if runnable._cancelled:
                continue
            if self._debug:
                self._run_watched(runnable)
            else:
                runnable._run()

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

    def _run_watched(self, runnable):
        # Debug mode: remember what runs (for error reports) and warn when
        # it keeps the loop busy too long.
        self._running_handle = runnable
        started = self.time()
        try:
            runnable._run()
        finally:
            self._running_handle = None
        took = self.time() - started
        if took >= self.slow_callback_duration:
            logger.warning('Executing %r took %.3f seconds', runnable, took)

    def _wait_for_io(self, timeout):
        raise NotImplementedError

    def _wake(self):
        pass

    # ---- scheduling -------------------------------------------------------------

    def call_soon(self, callback, *args, context=None):
        """Run callback(*args) in a coming turn; return its Handle."""
        self._refuse_if_closed()
        if self._debug:
            self._refuse_foreign_thread()
            self._refuse_bad_callback(callback, 'call_soon')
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
        self._refuse_if_closed()
        if self._debug:
            self._refuse_foreign_thread()
            self._refuse_bad_callback(callback, 'call_at')
        timer = events.TimerHandle(when, callback, args, self, context)
        # Equal times keep their creation order through the serial number.
        heapq.heappush(self._timers, (when, next(self._serials), timer))
        return timer

    def _timer_dropped(self):
        # TimerHandle.cancel() reports here, whether or not the timer is
        # still queued.  Once the reports outnumber the queued entries (and
        # a hundred), rebuilding the heap without the cancelled entries
        # costs no more than the cancellations did.
        self._drops += 1
        if self._drops > max(100, len(self._timers)):
            self._timers[:] = [entry for entry in self._timers if not entry[2]._cancelled]
            heapq.heapify(self._timers)
            self._drops = 0

    def call_soon_threadsafe(self, callback, *args, context=None):
        """call_soon() for any thread: also wakes the loop if it sleeps."""
        self._refuse_if_closed()
        if self._debug:
            self._refuse_bad_callback(callback, 'call_soon_threadsafe')
        handle = events.Handle(callback, args, self, context)
        self._ready.append(handle)
        self._wake()
        return handle

    def create_future(self):
        """Return a new Future of this loop."""
        return futures.Future(loop=self)

    def create_task(self, coro, **kwargs):
        """Wrap coro in a Task (or what the task factory makes) and schedule it."""
        self._refuse_if_closed()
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
        self._refuse_if_closed()
        if self._debug:
            self._refuse_bad_callback(func, 'run_in_executor')
        if executor is None:
            if self._executor_closed:
                raise RuntimeError('Executor shutdown has been called')
            executor = self._executor
            if executor is None:
                executor = self._executor = concurrent.futures.ThreadPoolExecutor(
                    thread_name_prefix='asyncio')
        return futures.wrap_future(executor.submit(func, *args), loop=self)

    def set_default_executor(self, executor):
        if not isinstance(executor, concurrent.futures.ThreadPoolExecutor):
            raise TypeError('executor must be ThreadPoolExecutor')
        self._executor = executor

    async def shutdown_default_executor(self, timeout=None):
        """Shut the default executor down and wait (up to timeout seconds)
        for its threads; later run_in_executor(None, ...) calls fail."""
        self._executor_closed = True
        executor = self._executor
        if executor is None:
            return
        joined = self.create_future()

        def join():
            try:
                executor.shutdown(wait=True)
            finally:
                try:
                    self.call_soon_threadsafe(_settle, joined, None)
                except RuntimeError:
                    pass

        joiner = threading.Thread(target=join)
        joiner.start()
        from . import timeouts
        try:
            async with timeouts.timeout(timeout):
                await joined
        except TimeoutError:
            warnings.warn('The executor did not finishing joining its threads within '
                          f'{timeout} seconds.', RuntimeWarning, stacklevel=2)
            executor.shutdown(wait=False)
        else:
            joiner.join()

    # ---- asynchronous generators -----------------------------------------------------

    def _agen_started(self, agen):
        if self._agens_closed:
            warnings.warn(f'asynchronous generator {agen!r} was scheduled after '
                          'loop.shutdown_asyncgens() call', ResourceWarning, source=self)
        self._open_agens.add(agen)

    def _agen_collected(self, agen):
        # The generator is being destroyed unfinished: close it in a task.
        self._open_agens.discard(agen)
        if not self._closed:
            self.call_soon_threadsafe(self.create_task, agen.aclose())

    async def shutdown_asyncgens(self):
        """Close every asynchronous generator still open on this loop."""
        self._agens_closed = True
        if not self._open_agens:
            return
        gens = list(self._open_agens)
        self._open_agens.clear()
        outcomes = await tasks.gather(*[g.aclose() for g in gens], return_exceptions=True)
        for gen, outcome in zip(gens, outcomes):
            if isinstance(outcome, Exception):
                self.call_exception_handler({
                    'message': f'an error occurred during closing of asynchronous generator {gen!r}',
                    'exception': outcome,
                    'asyncgen': gen,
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
        """Log context on the 'asyncio' logger: the message, then every other
        key sorted, then the exception's traceback."""
        message = context.get('message') or 'Unhandled exception in event loop'
        exc = context.get('exception')
        exc_info = (type(exc), exc, exc.__traceback__) if exc is not None else False
        running = self._running_handle
        if ('source_traceback' not in context and running is not None
                and getattr(running, '_origin', None)):
            context = dict(context, handle_traceback=running._origin)
        lines = [message]
        for key in sorted(context):
            if key in ('message', 'exception'):
                continue
            value = context[key]
            if key == 'source_traceback':
                value = ('Object created at (most recent call last):\n'
                         + ''.join(traceback.format_list(value)).rstrip())
            elif key == 'handle_traceback':
                value = ('Handle created at (most recent call last):\n'
                         + ''.join(traceback.format_list(value)).rstrip())
            else:
                value = repr(value)
            lines.append(f'{key}: {value}')
        logger.error('\n'.join(lines), exc_info=exc_info)

    def call_exception_handler(self, context):
        """Report context to the handler in use; errors of the handler itself
        are logged, never raised."""
        if self._handler is None:
            try:
                self.default_exception_handler(context)
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException:
                logger.error('Exception in default exception handler', exc_info=True)
            return
        try:
            self._handler(self, context)
        except (SystemExit, KeyboardInterrupt):
            raise
        except BaseException as exc:
            try:
                self.default_exception_handler({
                    'message': 'Unhandled error in exception handler',
                    'exception': exc,
                    'context': context,
                })
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException:
                logger.error('Exception in default exception handler while handling an '
                             'unexpected error in custom exception handler', exc_info=True)


class SelectorEventLoop(_NetworkMixin, _ProcessMixin, BaseEventLoop):
    """The event loop over a selectors.Selector (DefaultSelector unless given)."""

    def __init__(self, selector=None):
        super().__init__()
        self._selector = selectors.DefaultSelector() if selector is None else selector
        self._fd_transports = weakref.WeakValueDictionary()
        self._signal_handles = {}
        self._bell_in, self._bell_out = socket.socketpair()
        self._bell_in.setblocking(False)
        self._bell_out.setblocking(False)
        self._selector.register(self._bell_in.fileno(), selectors.EVENT_READ, None)

    def close(self):
        if self.is_running():
            raise RuntimeError('Cannot close a running event loop')
        if self._closed:
            return
        for sig in list(self._signal_handles):
            try:
                self.remove_signal_handler(sig)
            except (RuntimeError, ValueError, OSError):
                pass
        super().close()
        self._selector.close()
        self._bell_in.close()
        self._bell_out.close()

    # ---- waiting -----------------------------------------------------------------------

    def _wait_for_io(self, timeout):
        try:
            fired = self._selector.select(timeout)
        except InterruptedError:
            return
        ready = self._ready
        for key, mask in fired:
            slots = key.data
            if slots is None:
                self._hush_bell()
                continue
            for slot, bit in ((0, selectors.EVENT_READ), (1, selectors.EVENT_WRITE)):
                handle = slots[slot]
                if not mask & bit or handle is None:
                    continue
                if handle._cancelled:
                    self._drop_interest(key.fd, slot == 0)
                else:
                    ready.append(handle)

    def _hush_bell(self):
        while True:
            try:
                if not self._bell_in.recv(4096):
                    return
            except InterruptedError:
                continue
            except OSError:
                return

    def _wake(self):
        try:
            self._bell_out.send(b'\0')
        except OSError:
            pass    # full (the loop will wake anyway) or closed

    # ---- descriptors -----------------------------------------------------------------

    def _watch(self, fd, reading, callback, args):
        """Call callback(*args) each time fd is readable (reading) or writable;
        replaces an earlier callback for the same fd and direction."""
        self._refuse_if_closed()
        handle = events.Handle(callback, args, self, None)
        slot = 0 if reading else 1
        bit = selectors.EVENT_READ if reading else selectors.EVENT_WRITE
        try:
            key = self._selector.get_key(fd)
        except KeyError:
            slots = [None, None]
            slots[slot] = handle
            self._selector.register(fd, bit, slots)
            return handle
        slots = key.data
        earlier, slots[slot] = slots[slot], handle
        if not key.events & bit:
            self._selector.modify(fd, key.events | bit, slots)
        if earlier is not None:
            earlier.cancel()
        return handle

    def _drop_interest(self, fd, reading, only=None):
        """Stop watching fd in one direction; True if a callback was there.
        With `only`, do nothing unless that handle is the one registered."""
        if self._closed:
            return False
        try:
            key = self._selector.get_key(fd)
        except (KeyError, ValueError):
            return False
        slots = key.data
        slot = 0 if reading else 1
        handle = slots[slot]
        if handle is None or (only is not None and handle is not only):
            return False
        slots[slot] = None
        remaining = key.events & ~(selectors.EVENT_READ if reading else selectors.EVENT_WRITE)
        try:
            if remaining:
                self._selector.modify(fd, remaining, slots)
            else:
                self._selector.unregister(fd)
        except OSError:
            self._selector.unregister(fd)
        handle.cancel()
        return True

    def _refuse_transport_fd(self, fd):
        transport = self._fd_transports.get(fd)
        if transport is not None and not transport.is_closing():
            raise RuntimeError(f'File descriptor {fd!r} is used by transport {transport!r}')

    def add_reader(self, fd, callback, *args):
        """Call callback(*args) whenever fd is readable."""
        fd = _fileno(fd)
        self._refuse_transport_fd(fd)
        self._watch(fd, True, callback, args)

    def remove_reader(self, fd):
        """Stop watching fd for reading; True if it was watched."""
        fd = _fileno(fd)
        self._refuse_transport_fd(fd)
        return self._drop_interest(fd, True)

    def add_writer(self, fd, callback, *args):
        """Call callback(*args) whenever fd is writable."""
        fd = _fileno(fd)
        self._refuse_transport_fd(fd)
        self._watch(fd, False, callback, args)

    def remove_writer(self, fd):
        """Stop watching fd for writing; True if it was watched."""
        fd = _fileno(fd)
        self._refuse_transport_fd(fd)
        return self._drop_interest(fd, False)

    # ---- the socket calls -----------------------------------------------------------------

    def _usable(self, sock):
        if sock.gettimeout() != 0:
            raise ValueError('the socket must be non-blocking')
        self._refuse_transport_fd(sock.fileno())

    async def _when_ready(self, fd, reading, attempt, try_first=True):
        """Return attempt(), calling it again each time fd becomes readable
        (or writable) for as long as it raises BlockingIOError."""
        if try_first:
            try:
                return attempt()
            except (BlockingIOError, InterruptedError):
                pass
        outcome = self.create_future()

        def again():
            if outcome.done():
                return
            try:
                value = attempt()
            except (BlockingIOError, InterruptedError):
                return
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException as exc:
                outcome.set_exception(exc)
            else:
                outcome.set_result(value)

        handle = self._watch(fd, reading, again, ())
        try:
            return await outcome
        finally:
            self._drop_interest(fd, reading, only=handle)

    async def sock_recv(self, sock, nbytes):
        """Receive up to nbytes from the non-blocking socket sock."""
        self._usable(sock)
        return await self._when_ready(sock.fileno(), True, lambda: sock.recv(nbytes))

    async def sock_recv_into(self, sock, buf):
        """Receive into buf; return the number of bytes received."""
        self._usable(sock)
        return await self._when_ready(sock.fileno(), True, lambda: sock.recv_into(buf))

    async def sock_recvfrom(self, sock, bufsize):
        """Receive a datagram of up to bufsize bytes: (data, address)."""
        self._usable(sock)
        return await self._when_ready(sock.fileno(), True, lambda: sock.recvfrom(bufsize))

    async def sock_recvfrom_into(self, sock, buf, nbytes=0):
        """Receive a datagram into buf: (nbytes, address)."""
        self._usable(sock)
        return await self._when_ready(sock.fileno(), True,
                                      lambda: sock.recvfrom_into(buf, nbytes))

    async def sock_sendall(self, sock, data):
        """Send all of data on the non-blocking socket sock."""
        self._usable(sock)
        view = memoryview(data).cast('B')
        fd = sock.fileno()
        sent = 0
        while sent < len(view):
            sent += await self._when_ready(fd, False, lambda: sock.send(view[sent:]))

    async def sock_sendto(self, sock, data, address):
        """Send the datagram data to address; return the number of bytes sent."""
        self._usable(sock)
        return await self._when_ready(sock.fileno(), False, lambda: sock.sendto(data, address))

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
            return
        except (BlockingIOError, InterruptedError):
            pass

        def result():
            err = sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
            if err in (errno.EINPROGRESS, errno.EALREADY, errno.EINTR):
                raise BlockingIOError(err, 'still connecting')
            if err:
                raise OSError(err, f'Connect call failed {address}')

        await self._when_ready(sock.fileno(), False, result, try_first=False)

    async def sock_accept(self, sock):
        """Accept a connection: (conn, address), conn non-blocking."""
        self._usable(sock)
        conn, address = await self._when_ready(sock.fileno(), True, sock.accept)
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
        if 'b' not in getattr(file, 'mode', 'b'):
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
        # os.sendfile() in a loop; None when the kernel refuses this pair
        # before anything was sent.
        fd = sock.fileno()
        sent = 0
        try:
            while count is None or sent < count:
                want = 1 << 30 if count is None else count - sent
                done = await self._when_ready(
                    fd, False, lambda: os.sendfile(fd, source, offset + sent, want))
                if not done:
                    break
                sent += done
        except OSError as exc:
            if sent or exc.errno not in (errno.EINVAL, errno.ENOSYS, errno.ENOTSOCK,
                                         errno.EOPNOTSUPP):
                raise
            return None
        return sent

    # ---- signals -------------------------------------------------------------------

    @staticmethod
    def _valid_signal(sig):
        if not isinstance(sig, int):
            raise TypeError(f'sig must be an int, not {sig!r}')
        if sig not in signal.valid_signals():
            raise ValueError(f'invalid signal number {sig}')

    def add_signal_handler(self, sig, callback, *args):
        """Call callback(*args) in the loop whenever signal sig arrives."""
        if coroutines.iscoroutine(callback) or coroutines.iscoroutinefunction(callback):
            raise TypeError('coroutines cannot be used with add_signal_handler()')
        self._valid_signal(sig)
        self._refuse_if_closed()
        handle = events.Handle(callback, args, self, None)
        try:
            signal.signal(sig, self._signal_arrived)
        except OSError as exc:
            if exc.errno == errno.EINVAL:
                raise RuntimeError(f'sig {sig:d} cannot be caught') from None
            raise
        except ValueError as exc:       # not the main thread
            raise RuntimeError(str(exc)) from None
        self._signal_handles[sig] = handle

    def remove_signal_handler(self, sig):
        """Remove the handler of sig and restore the default; True if there was one."""
        self._valid_signal(sig)
        if self._signal_handles.pop(sig, None) is None:
            return False
        restored = signal.default_int_handler if sig == signal.SIGINT else signal.SIG_DFL
        try:
            signal.signal(sig, restored)
        except OSError as exc:
            if exc.errno == errno.EINVAL:
                raise RuntimeError(f'sig {sig:d} cannot be caught') from None
            raise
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


def _numeric_host(family, host):
    try:
        socket.inet_pton(family, host)
    except (OSError, TypeError, ValueError):
        return False
    return True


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
