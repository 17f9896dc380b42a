"""The event loop: callbacks, timers, executor calls and readiness of file
descriptors, driven by selectors.DefaultSelector.

A socket pair wakes the loop from other threads and from signal handlers:
other threads write a zero byte, and signal.set_wakeup_fd writes the
number of each signal that arrived.
"""

__all__ = ('BaseEventLoop', 'SelectorEventLoop', 'Server', 'EventLoop')

import collections
import concurrent.futures
import errno
import heapq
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
from . import coroutines, events, exceptions, futures
from ._netio import _NetworkMixin, Server
from ._procio import _ProcessMixin

from ._log import logger

# Rebuild the timer heap once this many cancelled timers sit in it and
# they are at least half of it.
_CANCELLED_TIMER_SWEEP = 100
# How long an executor may take to join its threads at shutdown.
_EXECUTOR_JOIN_SECONDS = 300


def _debug_from_environment():
    if sys.flags.dev_mode:
        return True
    return bool(os.environ.get('PYTHONASYNCIODEBUG')) and not sys.flags.ignore_environment


def _fd_of(fileobj):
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


def _mask_of(reader, writer):
    mask = 0
    if reader is not None:
        mask = selectors.EVENT_READ
    if writer is not None:
        mask |= selectors.EVENT_WRITE
    return mask


def _ignore_signal(signum, frame):
    # The wakeup fd carries the signal to the loop; nothing to do here.
    pass


def _stop_when_done(fut):
    fut.get_loop().stop()


class BaseEventLoop(_NetworkMixin, _ProcessMixin, events.AbstractEventLoop):
    """An event loop over a selector."""

    def __init__(self, selector=None):
        self._selector = selector if selector is not None else selectors.DefaultSelector()
        self._ready = collections.deque()
        self._timers = []
        self._cancelled_timers = 0
        self._stopping = False
        self._closed = False
        self._thread_id = None
        self._debug = _debug_from_environment()
        self.slow_callback_duration = 0.1
        self._clock_resolution = time.get_clock_info('monotonic').resolution
        self._exception_handler = None
        self._task_factory = None
        self._default_executor = None
        self._executor_closing = False
        self._asyncgens = weakref.WeakSet()
        self._asyncgens_closing = False
        self._current_handle = None
        self._signal_handlers = {}
        self._transports = weakref.WeakValueDictionary()
        # fd -> (reader handle, writer handle) registered with the selector.
        self._interest = {}
        self._wake_r, self._wake_w = socket.socketpair()
        self._wake_r.setblocking(False)
        self._wake_w.setblocking(False)
        self._selector.register(self._wake_r.fileno(), selectors.EVENT_READ,
                                (events.Handle(self._drain_wakeups, (), self, None), None))

    def __repr__(self):
        return (f'<{type(self).__name__} running={self.is_running()} '
                f'closed={self.is_closed()} debug={self.get_debug()}>')

    # -- state ----------------------------------------------------------

    def _check_closed(self):
        if self._closed:
            raise RuntimeError('Event loop is closed')

    def _check_thread(self):
        if self._thread_id is None:
            return
        if threading.get_ident() != self._thread_id:
            raise RuntimeError('Non-thread-safe operation invoked on an event loop '
                               'other than the current one')

    def _check_startable(self):
        if self.is_running():
            raise RuntimeError('This event loop is already running')
        if events._get_running_loop() is not None:
            raise RuntimeError('Cannot run the event loop while another loop is running')

    def is_running(self):
        """True while run_forever() or run_until_complete() runs."""
        return self._thread_id is not None

    def is_closed(self):
        return self._closed

    def time(self):
        """The loop's clock: time.monotonic()."""
        return time.monotonic()

    def get_debug(self):
        return self._debug

    def set_debug(self, enabled):
        self._debug = bool(enabled)

    # -- running --------------------------------------------------------

    def run_forever(self):
        """Run until stop() is called."""
        self._check_closed()
        self._check_startable()
        self._thread_id = threading.get_ident()
        saved_hooks = sys.get_asyncgen_hooks()
        sys.set_asyncgen_hooks(firstiter=self._on_asyncgen_first_iter,
                               finalizer=self._on_asyncgen_finalize)
        events._set_running_loop(self)
        try:
            while True:
                self._run_once()
                if self._stopping:
                    break
        finally:
            self._stopping = False
            self._thread_id = None
            events._set_running_loop(None)
            sys.set_asyncgen_hooks(*saved_hooks)

    def run_until_complete(self, future):
        """Run until future (a future, task, coroutine or awaitable) is done
        and return its result."""
        self._check_closed()
        self._check_startable()
        from . import tasks
        made_here = not futures.isfuture(future)
        future = tasks.ensure_future(future, loop=self)
        if made_here:
            future._log_destroy_pending = False
        future.add_done_callback(_stop_when_done)
        try:
            self.run_forever()
        except BaseException:
            if made_here and future.done() and not future.cancelled():
                future.exception()
            raise
        finally:
            future.remove_done_callback(_stop_when_done)
        if not future.done():
            raise RuntimeError('Event loop stopped before Future completed.')
        return future.result()

    def stop(self):
        """Stop after the callbacks that are ready now have run."""
        self._stopping = True

    def close(self):
        """Close the loop: drop pending callbacks, release the selector and
        shut the default executor down without waiting."""
        if self.is_running():
            raise RuntimeError('Cannot close a running event loop')
        if self._closed:
            return
        if self._debug:
            logger.debug('Close %r', self)
        for sig in list(self._signal_handlers):
            self.remove_signal_handler(sig)
        self._closed = True
        self._ready.clear()
        self._timers.clear()
        self._cancelled_timers = 0
        executor = self._default_executor
        if executor is not None:
            self._default_executor = None
            executor.shutdown(wait=False)
        try:
            self._selector.unregister(self._wake_r.fileno())
        except (KeyError, ValueError):
            pass
        self._wake_r.close()
        self._wake_w.close()
        self._selector.close()

    def _run_once(self):
        timers = self._timers
        if (self._cancelled_timers > _CANCELLED_TIMER_SWEEP
                and self._cancelled_timers * 2 > len(timers)):
            kept = []
            for h in timers:
                if h._cancelled:
                    h._scheduled = False
                else:
                    kept.append(h)
            heapq.heapify(kept)
            self._timers = timers = kept
            self._cancelled_timers = 0
        else:
            while timers and timers[0]._cancelled:
                self._cancelled_timers -= 1
                heapq.heappop(timers)._scheduled = False

        ready = self._ready
        if ready or self._stopping:
            timeout = 0
        elif timers:
            timeout = timers[0]._when - self.time()
            if timeout < 0:
                timeout = 0
            elif timeout > 86400:
                timeout = 86400
        else:
            timeout = None

        for key, mask in self._selector.select(timeout):
            reader, writer = key.data
            if mask & selectors.EVENT_READ and reader is not None:
                if reader._cancelled:
                    self._drop_interest(key.fd, True)
                else:
                    ready.append(reader)
            if mask & selectors.EVENT_WRITE and writer is not None:
                if writer._cancelled:
                    self._drop_interest(key.fd, False)
                else:
                    ready.append(writer)

        if timers:
            limit = self.time() + self._clock_resolution
        while timers:
            h = timers[0]
            if h._when >= limit:
                break
            heapq.heappop(timers)
            h._scheduled = False
            ready.append(h)

        # Only what is ready now runs: callbacks they add wait a turn.
        count = len(ready)
        if self._debug:
            for _ in range(count):
                h = ready.popleft()
                if h._cancelled:
                    continue
                self._current_handle = h
                started = self.time()
                h._run()
                took = self.time() - started
                if took >= self.slow_callback_duration:
                    logger.warning('Executing %r took %.3f seconds', h, took)
            self._current_handle = None
        else:
            popleft = ready.popleft
            for _ in range(count):
                h = popleft()
                if not h._cancelled:
                    h._run()
        h = None

    # -- callbacks and timers ---------------------------------------------

    def _check_callback(self, callback, method):
        if coroutines.iscoroutine(callback) or coroutines.iscoroutinefunction(callback):
            raise TypeError(f'coroutines cannot be used with {method}()')
        if not callable(callback):
            raise TypeError(f'a callable object was expected by {method}(), got {callback!r}')

    def call_soon(self, callback, *args, context=None):
        """Run callback(*args) on the next iteration; returns a Handle."""
        if self._closed:
            raise RuntimeError("Event loop is closed")
        if self._debug:
            self._check_thread()
            self._check_callback(callback, 'call_soon')
        h = events.Handle(callback, args, self, context)
        self._ready.append(h)
        return h

    def call_later(self, delay, callback, *args, context=None):
        """Run callback(*args) after delay seconds; returns a TimerHandle."""
        if delay is None:
            raise TypeError('delay must not be None')
        return self.call_at(self.time() + delay, callback, *args, context=context)

    def call_at(self, when, callback, *args, context=None):
        """Run callback(*args) at loop time when; returns a TimerHandle."""
        if when is None:
            raise TypeError('when cannot be None')
        self._check_closed()
        if self._debug:
            self._check_thread()
            self._check_callback(callback, 'call_at')
        h = events.TimerHandle(when, callback, args, self, context)
        heapq.heappush(self._timers, h)
        h._scheduled = True
        return h

    def _timer_handle_cancelled(self, handle):
        if handle._scheduled:
            self._cancelled_timers += 1

    def call_soon_threadsafe(self, callback, *args, context=None):
        """call_soon() for use from other threads: wakes the loop."""
        self._check_closed()
        if self._debug:
            self._check_callback(callback, 'call_soon_threadsafe')
        h = events.Handle(callback, args, self, context)
        self._ready.append(h)
        self._wake()
        return h

    def _wake(self):
        try:
            self._wake_w.send(b'\0')
        except OSError:
            # Full: the loop wakes anyway.  Closed: nothing to wake.
            pass

    def _drain_wakeups(self):
        while True:
            try:
                data = self._wake_r.recv(4096)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return
            if not data:
                return
            if self._signal_handlers:
                for signum in data:
                    if signum:
                        self._dispatch_signal(signum)

    # -- futures and tasks ---------------------------------------------------

    def create_future(self):
        """Return a new Future attached to this loop."""
        return futures.Future(loop=self)

    def create_task(self, coro, **kwargs):
        """Schedule coro as a Task (or through the task factory)."""
        self._check_closed()
        if self._task_factory is not None:
            return self._task_factory(self, coro, **kwargs)
        from . import tasks
        return tasks.Task(coro, loop=self, **kwargs)

    def set_task_factory(self, factory):
        if factory is not None and not callable(factory):
            raise TypeError('task factory must be a callable or None')
        self._task_factory = factory

    def get_task_factory(self):
        return self._task_factory

    # -- executors ---------------------------------------------------------

    def run_in_executor(self, executor, func, *args):
        """Run func(*args) in executor (the default thread pool when None);
        returns an asyncio Future."""
        self._check_closed()
        if self._debug:
            self._check_callback(func, 'run_in_executor')
        if executor is None:
            executor = self._default_executor
            if executor is None:
                if self._executor_closing:
                    raise RuntimeError('Executor shutdown has been called')
                executor = concurrent.futures.ThreadPoolExecutor(thread_name_prefix='asyncio')
                self._default_executor = executor
        return futures.wrap_future(executor.submit(func, *args), loop=self)

    def set_default_executor(self, executor):
        if not isinstance(executor, concurrent.futures.ThreadPoolExecutor):
            raise TypeError('executor must be ThreadPoolExecutor')
        self._default_executor = executor

    async def shutdown_default_executor(self, timeout=None):
        """Shut the default executor down, waiting for its threads (at most
        timeout seconds)."""
        self._executor_closing = True
        executor = self._default_executor
        if executor is None:
            return
        joined = self.create_future()

        def join_in_thread():
            try:
                executor.shutdown(wait=True)
                if not self.is_closed():
                    self.call_soon_threadsafe(_resolve, joined, None)
            except Exception as exc:
                if not self.is_closed():
                    self.call_soon_threadsafe(_fail, joined, exc)

        joiner = threading.Thread(target=join_in_thread)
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

    # -- asynchronous generators ---------------------------------------------

    def _on_asyncgen_first_iter(self, agen):
        if self._asyncgens_closing:
            warnings.warn(f'asynchronous generator {agen!r} was scheduled after '
                          'loop.shutdown_asyncgens() call', ResourceWarning, source=self)
        self._asyncgens.add(agen)

    def _on_asyncgen_finalize(self, agen):
        self._asyncgens.discard(agen)
        if not self.is_closed():
            self.call_soon_threadsafe(self.create_task, agen.aclose())

    async def shutdown_asyncgens(self):
        """Close every asynchronous generator still open on this loop."""
        self._asyncgens_closing = True
        if not len(self._asyncgens):
            return
        open_gens = list(self._asyncgens)
        self._asyncgens.clear()
        from . import tasks
        outcomes = await tasks.gather(*[g.aclose() for g in open_gens], return_exceptions=True)
        for outcome, agen in zip(outcomes, open_gens):
            if isinstance(outcome, Exception):
                self.call_exception_handler({
                    'message': f'an error occurred during closing of asynchronous generator {agen!r}',
                    'exception': outcome,
                    'asyncgen': agen,
                })

    # -- error reporting -------------------------------------------------------

    def get_exception_handler(self):
        return self._exception_handler

    def set_exception_handler(self, handler):
        """Set handler(loop, context) for errors; None restores the default."""
        if handler is not None and not callable(handler):
            raise TypeError(f'A callable object or None is expected, got {handler!r}')
        self._exception_handler = handler

    def default_exception_handler(self, context):
        """Log the error described by context on the 'asyncio' logger."""
        message = context.get('message') or 'Unhandled exception in event loop'
        exc = context.get('exception')
        exc_info = (type(exc), exc, exc.__traceback__) if exc is not None else False
        current = self._current_handle
        if ('source_traceback' not in context and current is not None
                and current._source_traceback):
            context['handle_traceback'] = current._source_traceback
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
        """Pass context to the exception handler in use."""
        handler = self._exception_handler
        if handler is None:
            try:
                self.default_exception_handler(context)
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException:
                logger.error('Exception in default exception handler', exc_info=True)
            return
        try:
            handler(self, context)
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

    # -- readiness of file descriptors -------------------------------------------

    def _check_fd_free(self, fd):
        transport = self._transports.get(fd)
        if transport is not None and not transport.is_closing():
            raise RuntimeError(f'File descriptor {fd!r} is used by transport {transport!r}')

    def _watch(self, fd, for_read, callback, args):
        h = events.Handle(callback, args, self, None)
        pair = self._interest.get(fd)
        if pair is None:
            pair = (h, None) if for_read else (None, h)
            self._selector.register(fd, selectors.EVENT_READ if for_read
                                    else selectors.EVENT_WRITE, pair)
            self._interest[fd] = pair
            return h
        reader, writer = pair
        if for_read:
            old, reader = reader, h
        else:
            old, writer = writer, h
        pair = (reader, writer)
        self._selector.modify(fd, _mask_of(reader, writer), pair)
        self._interest[fd] = pair
        if old is not None:
            old.cancel()
        return h

    def _drop_interest(self, fd, for_read):
        if self._closed:
            return False
        pair = self._interest.get(fd)
        if pair is None:
            return False
        reader, writer = pair
        if for_read:
            old, reader = reader, None
        else:
            old, writer = writer, None
        if reader is None and writer is None:
            del self._interest[fd]
            self._selector.unregister(fd)
        else:
            pair = (reader, writer)
            self._selector.modify(fd, _mask_of(reader, writer), pair)
            self._interest[fd] = pair
        if old is None:
            return False
        old.cancel()
        return True

    def add_reader(self, fd, callback, *args):
        """Call callback(*args) whenever fd is readable."""
        self._check_closed()
        fd = _fd_of(fd)
        self._check_fd_free(fd)
        self._watch(fd, True, callback, args)

    def remove_reader(self, fd):
        """Stop watching fd for reading; True if it was watched."""
        fd = _fd_of(fd)
        self._check_fd_free(fd)
        return self._drop_interest(fd, True)

    def add_writer(self, fd, callback, *args):
        """Call callback(*args) whenever fd is writable."""
        self._check_closed()
        fd = _fd_of(fd)
        self._check_fd_free(fd)
        self._watch(fd, False, callback, args)

    def remove_writer(self, fd):
        """Stop watching fd for writing; True if it was watched."""
        fd = _fd_of(fd)
        self._check_fd_free(fd)
        return self._drop_interest(fd, False)

    # -- low-level socket operations ---------------------------------------

    def _check_sock(self, sock):
        if sock.gettimeout() != 0:
            raise ValueError('the socket must be non-blocking')

    def _when_ready(self, fd, for_read, fut, attempt):
        """Retry attempt() each time fd is ready until it stops raising
        BlockingIOError; its value or error completes fut."""
        def ready():
            if fut.done():
                return
            try:
                value = attempt()
            except (BlockingIOError, InterruptedError):
                return
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException as exc:
                fut.set_exception(exc)
            else:
                if value is not _AGAIN:
                    fut.set_result(value)

        self._check_fd_free(fd)
        self._watch(fd, for_read, ready, ())
        fut.add_done_callback(lambda _f: self._drop_interest(fd, for_read))
        return fut

    async def sock_recv(self, sock, nbytes):
        """Receive up to nbytes from the non-blocking socket sock."""
        self._check_sock(sock)
        try:
            return sock.recv(nbytes)
        except (BlockingIOError, InterruptedError):
            pass
        return await self._when_ready(sock.fileno(), True, self.create_future(),
                                      lambda: sock.recv(nbytes))

    async def sock_recv_into(self, sock, buf):
        """Receive into buf; return the number of bytes received."""
        self._check_sock(sock)
        try:
            return sock.recv_into(buf)
        except (BlockingIOError, InterruptedError):
            pass
        return await self._when_ready(sock.fileno(), True, self.create_future(),
                                      lambda: sock.recv_into(buf))

    async def sock_recvfrom(self, sock, bufsize):
        self._check_sock(sock)
        try:
            return sock.recvfrom(bufsize)
        except (BlockingIOError, InterruptedError):
            pass
        return await self._when_ready(sock.fileno(), True, self.create_future(),
                                      lambda: sock.recvfrom(bufsize))

    async def sock_recvfrom_into(self, sock, buf, nbytes=0):
        self._check_sock(sock)
        try:
            return sock.recvfrom_into(buf, nbytes)
        except (BlockingIOError, InterruptedError):
            pass
        return await self._when_ready(sock.fileno(), True, self.create_future(),
                                      lambda: sock.recvfrom_into(buf, nbytes))

    async def sock_sendall(self, sock, data):
        """Send all of data on the non-blocking socket sock."""
        self._check_sock(sock)
        try:
            sent = sock.send(data)
        except (BlockingIOError, InterruptedError):
            sent = 0
        if sent == len(data):
            return
        view = memoryview(data).cast('B')
        left = [view[sent:]]

        def attempt():
            n = sock.send(left[0])
            left[0] = left[0][n:]
            if len(left[0]):
                return _AGAIN
            return None
        await self._when_ready(sock.fileno(), False, self.create_future(), attempt)

    async def sock_sendto(self, sock, data, address):
        self._check_sock(sock)
        try:
            return sock.sendto(data, address)
        except (BlockingIOError, InterruptedError):
            pass
        return await self._when_ready(sock.fileno(), False, self.create_future(),
                                      lambda: sock.sendto(data, address))

    async def sock_connect(self, sock, address):
        """Connect the non-blocking socket sock to address."""
        self._check_sock(sock)
        family = sock.family
        if family == socket.AF_INET or family == socket.AF_INET6:
            infos = await self.getaddrinfo(*address[:2], family=family,
                                           type=sock.type, proto=sock.proto)
            address = infos[0][4]
        await self._connect_to(sock, address)

    async def _connect_to(self, sock, address):
        # address is already resolved.
        try:
            sock.connect(address)
            return
        except (BlockingIOError, InterruptedError):
            pass

        def attempt():
            err = sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
            if err != 0:
                raise OSError(err, f'Connect call failed {address}')
            return None
        await self._when_ready(sock.fileno(), False, self.create_future(), attempt)

    async def sock_accept(self, sock):
        """Accept a connection: returns (conn, address), conn non-blocking."""
        self._check_sock(sock)

        def attempt():
            conn, address = sock.accept()
            conn.setblocking(False)
            return conn, address
        try:
            return attempt()
        except (BlockingIOError, InterruptedError):
            pass
        return await self._when_ready(sock.fileno(), True, self.create_future(), attempt)

    async def sock_sendfile(self, sock, file, offset=0, count=None, *, fallback=True):
        """Send a file over sock by reading and sending it in blocks."""
        self._check_sock(sock)
        if file.tell() != offset or offset:
            file.seek(offset)
        total = 0
        while count is None or total < count:
            size = 65536 if count is None else min(65536, count - total)
            block = await self.run_in_executor(None, file.read, size)
            if not block:
                break
            await self.sock_sendall(sock, block)
            total += len(block)
        file.seek(offset + total)
        return total

    # -- signals ---------------------------------------------------------

    def _valid_signal(self, sig):
        if not isinstance(sig, int):
            raise TypeError(f'sig must be an int, not {sig!r}')
        if sig not in signal.valid_signals():
            raise ValueError(f'invalid signal number {sig}')

    def add_signal_handler(self, sig, callback, *args):
        """Run callback(*args) in the loop whenever signal sig arrives."""
        if coroutines.iscoroutine(callback) or coroutines.iscoroutinefunction(callback):
            raise TypeError('coroutines cannot be used with add_signal_handler()')
        self._valid_signal(sig)
        self._check_closed()
        try:
            signal.set_wakeup_fd(self._wake_w.fileno())
        except (ValueError, OSError) as exc:
            raise RuntimeError(str(exc))
        self._signal_handlers[sig] = events.Handle(callback, args, self, None)
        try:
            signal.signal(sig, _ignore_signal)
            signal.siginterrupt(sig, False)
        except OSError as exc:
            del self._signal_handlers[sig]
            if not self._signal_handlers:
                try:
                    signal.set_wakeup_fd(-1)
                except (ValueError, OSError):
                    pass
            if exc.errno == errno.EINVAL:
                raise RuntimeError(f'sig {sig:d} cannot be caught')
            raise

    def remove_signal_handler(self, sig):
        """Remove the handler of sig; True if there was one."""
        self._valid_signal(sig)
        try:
            del self._signal_handlers[sig]
        except KeyError:
            return False
        restore = signal.default_int_handler if sig == signal.SIGINT else signal.SIG_DFL
        try:
            signal.signal(sig, restore)
        except OSError as exc:
            if exc.errno == errno.EINVAL:
                raise RuntimeError(f'sig {sig:d} cannot be caught')
            raise
        if not self._signal_handlers:
            try:
                signal.set_wakeup_fd(-1)
            except (ValueError, OSError):
                pass
        return True

    def _dispatch_signal(self, signum):
        h = self._signal_handlers.get(signum)
        if h is None:
            return
        if h._cancelled:
            self.remove_signal_handler(signum)
        else:
            self._ready.append(h)


# Task steps for loops that keep this call_soon go straight onto the ready
# queue (they are never cancelled and run in their task's own context).
_asyncio._adopt_loop_call_soon(BaseEventLoop.call_soon)


class _Again:
    __slots__ = ()


_AGAIN = _Again()


def _resolve(fut, value):
    if not fut.done():
        fut.set_result(value)


def _fail(fut, exc):
    if not fut.done():
        fut.set_exception(exc)


class SelectorEventLoop(BaseEventLoop):
    """The event loop on selectors.DefaultSelector (or the given selector)."""


EventLoop = SelectorEventLoop
