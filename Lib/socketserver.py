"""Socket servers built from parts.

A server object owns a socket and turns every request that arrives on it
into an instance of a request-handler class, whose handle() method does the
work.  The servers answer one request after another unless a mix-in class
(ThreadingMixIn, ForkingMixIn) gives each request a thread or a child process.
"""

# How the module is put together
# ------------------------------
# * Request handlers come first, since they are what a program writes:
#   BaseRequestHandler runs setup(), handle() and finish() as soon as it is
#   made; StreamRequestHandler wraps a connected socket in rfile and wfile
#   (an unbuffered wfile is a _WholeWrites, which sends each write in full);
#   DatagramRequestHandler reads the datagram from rfile and sends wfile's
#   bytes back as one datagram.
# * BaseServer owns the request loop.  Every wait for the socket goes through
#   a selector made for that wait (_SELECTOR).  serve_forever and shutdown
#   talk through two attributes: _stop_wanted, a flag the loop reads after
#   each wait, and _loop_idle, an Event set when a loop has ended.
# * _take_request is the one path from "the socket is readable" to a finished
#   request: get_request, verify_request, process_request, and on failure
#   handle_error and shutdown_request.  handle_request and serve_forever both
#   end in it.
# * TCPServer, UDPServer and the Unix servers decide the kind of socket.
#   ThreadingMixIn and ForkingMixIn replace process_request and server_close;
#   the forking one also reaps its children between requests.
# * The ready-made combinations close the module.

import io
import os
import selectors
import socket
import sys
import threading
import time
import traceback

__version__ = "0.4"

_HAVE_FORK = hasattr(os, "fork")
_HAVE_UNIX = hasattr(socket, "AF_UNIX")

__all__ = ["BaseServer", "TCPServer", "UDPServer", "ThreadingUDPServer",
           "ThreadingTCPServer", "BaseRequestHandler", "StreamRequestHandler",
           "DatagramRequestHandler", "ThreadingMixIn"]
if _HAVE_FORK:
    __all__ += ["ForkingUDPServer", "ForkingTCPServer", "ForkingMixIn"]
if _HAVE_UNIX:
    __all__ += ["UnixStreamServer", "UnixDatagramServer",
                "ThreadingUnixStreamServer", "ThreadingUnixDatagramServer"]
    if _HAVE_FORK:
        __all__ += ["ForkingUnixStreamServer", "ForkingUnixDatagramServer"]

# poll has no limit on descriptor numbers; select is the fallback.
_SELECTOR = getattr(selectors, "PollSelector", selectors.SelectSelector)


# ---- request handlers --------------------------------------------------------

class BaseRequestHandler:
    """Serves one request.  Making the object does the work: request,
    client_address and server are stored, then setup(), handle() and
    finish() run, finish() even when handle() raised."""

    def __init__(self, request, client_address, server):
        self.request = request
        self.client_address = client_address
        self.server = server
        self.setup()
        try:
            self.handle()
        finally:
            self.finish()

    def setup(self):
        pass

    def handle(self):
        pass

    def finish(self):
        pass


class _WholeWrites(io.BufferedIOBase):
    """Unbuffered writable file over a socket; sendall() makes every write
    complete, which a raw socket file does not promise."""

    def __init__(self, sock):
        self._sock = sock

    def writable(self):
        return True

    def write(self, data):
        self._sock.sendall(data)
        with memoryview(data) as view:
            return view.nbytes

    def fileno(self):
        return self._sock.fileno()


class StreamRequestHandler(BaseRequestHandler):
    """Handler for a connected stream socket (self.connection), read through
    rfile and written through wfile."""

    rbufsize = -1            # rfile: default buffering
    wbufsize = 0             # wfile: unbuffered unless set
    timeout = None           # set on the connection when not None
    disable_nagle_algorithm = False

    def setup(self):
        self.connection = conn = self.request
        if self.timeout is not None:
            conn.settimeout(self.timeout)
        if self.disable_nagle_algorithm:
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, True)
        self.rfile = conn.makefile("rb", self.rbufsize)
        if self.wbufsize == 0:
            self.wfile = _WholeWrites(conn)
        else:
            self.wfile = conn.makefile("wb", self.wbufsize)

    def finish(self):
        if not self.wfile.closed:
            try:
                self.wfile.flush()
            except OSError:
                pass         # the client went away; nothing left to tell it
        self.wfile.close()
        self.rfile.close()


class DatagramRequestHandler(BaseRequestHandler):
    """Handler for one datagram: rfile reads it, and whatever was written to
    wfile goes back to the sender as a single datagram."""

    def setup(self):
        self.packet, self.socket = self.request
        self.rfile = io.BytesIO(self.packet)
        self.wfile = io.BytesIO()

    def finish(self):
        self.socket.sendto(self.wfile.getvalue(), self.client_address)


# ---- the request loop --------------------------------------------------------

class BaseServer:
    """The request loop, whatever the kind of socket.  Subclasses supply
    fileno() and get_request() and may replace any step below."""

    timeout = None

    def __init__(self, server_address, RequestHandlerClass):
        self.server_address = server_address
        self.RequestHandlerClass = RequestHandlerClass
        self._stop_wanted = False
        self._loop_idle = threading.Event()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.server_close()

    # Steps of a server's life; these do nothing here.

    def server_activate(self):
        pass

    def server_close(self):
        pass

    def service_actions(self):
        """Called on every turn of serve_forever()."""

    # Serving.

    def serve_forever(self, poll_interval=0.5):
        """Serve requests until shutdown() is called, looking for that call
        every poll_interval seconds."""
        self._loop_idle.clear()
        try:
            with _SELECTOR() as watch:
                watch.register(self, selectors.EVENT_READ)
                while not self._stop_wanted:
                    readable = watch.select(poll_interval)
                    if self._stop_wanted:
                        break
                    if readable:
                        self._take_request()
                    self.service_actions()
        finally:
            self._stop_wanted = False
            self._loop_idle.set()

    def shutdown(self):
        """Make serve_forever() return, and wait until it has.  Call it from
        another thread than the one serving, or it waits forever."""
        self._stop_wanted = True
        self._loop_idle.wait()

    def handle_request(self):
        """Serve one request, waiting for it at most as long as the socket's
        timeout or self.timeout allows (the smaller when both are set);
        handle_timeout() is called when none came in time."""
        limit = self.socket.gettimeout()
        if limit is None:
            limit = self.timeout
        elif self.timeout is not None:
            limit = min(limit, self.timeout)
        deadline = None if limit is None else time.monotonic() + limit
        with _SELECTOR() as watch:
            watch.register(self, selectors.EVENT_READ)
            while True:
                left = None if deadline is None else max(0.0, deadline - time.monotonic())
                if watch.select(left):
                    return self._take_request()
                if deadline is not None and time.monotonic() >= deadline:
                    return self.handle_timeout()

    def _take_request(self):
        # The socket is readable: accept, vet and serve one request.  A failed
        # get_request (the client may already be gone) is dropped quietly.
        try:
            request, client_address = self.get_request()
        except OSError:
            return
        if not self.verify_request(request, client_address):
            self.shutdown_request(request)
            return
        try:
            self.process_request(request, client_address)
        except Exception:
            self.handle_error(request, client_address)
            self.shutdown_request(request)
        except BaseException:
            self.shutdown_request(request)
            raise

    def handle_timeout(self):
        """Called when handle_request() waited in vain."""

    def verify_request(self, request, client_address):
        """Whether to serve this request; always True here."""
        return True

    def process_request(self, request, client_address):
        """Serve the request in this thread, then end it."""
        self.finish_request(request, client_address)
        self.shutdown_request(request)

    def finish_request(self, request, client_address):
        """Let the handler class deal with the request."""
        self.RequestHandlerClass(request, client_address, self)

    def shutdown_request(self, request):
        """End a request for good."""
        self.close_request(request)

    def close_request(self, request):
        pass

    def handle_error(self, request, client_address):
        """Print the exception being handled to standard error between two
        rules; the server then goes on."""
        rule = "-" * 40
        err = sys.stderr
        print(rule, file=err)
        print("Exception occurred during processing of request from",
              client_address, file=err)
        traceback.print_exc(file=err)
        print(rule, file=err)


# ---- kinds of socket ---------------------------------------------------------

class TCPServer(BaseServer):
    """A server listening on a stream socket."""

    address_family = socket.AF_INET
    socket_type = socket.SOCK_STREAM
    request_queue_size = 5
    allow_reuse_address = False
    allow_reuse_port = False

    def __init__(self, server_address, RequestHandlerClass, bind_and_activate=True):
        super().__init__(server_address, RequestHandlerClass)
        self.socket = socket.socket(self.address_family, self.socket_type)
        if not bind_and_activate:
            return
        try:
            self.server_bind()
            self.server_activate()
        except BaseException:
            self.server_close()
            raise

    def server_bind(self):
        """Bind to server_address (setting the reuse options asked for), then
        store the address actually bound."""
        sock = self.socket
        if self.allow_reuse_address and hasattr(socket, "SO_REUSEADDR"):
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # SO_REUSEPORT means something only for the internet families.
        if (self.allow_reuse_port and hasattr(socket, "SO_REUSEPORT")
                and self.address_family in (socket.AF_INET, socket.AF_INET6)):
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        sock.bind(self.server_address)
        self.server_address = sock.getsockname()

    def server_activate(self):
        self.socket.listen(self.request_queue_size)

    def server_close(self):
        self.socket.close()

    def fileno(self):
        return self.socket.fileno()

    def get_request(self):
        return self.socket.accept()

    def shutdown_request(self, request):
        # Half-close first so that the client sees the end of the reply even
        # when a forked child still holds the socket open.
        try:
            request.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        self.close_request(request)

    def close_request(self, request):
        request.close()


class UDPServer(TCPServer):
    """A server on a datagram socket.  A request is the pair (data, socket)
    of one datagram of at most max_packet_size bytes."""

    allow_reuse_address = False
    allow_reuse_port = False
    socket_type = socket.SOCK_DGRAM
    max_packet_size = 8192

    def get_request(self):
        data, client_address = self.socket.recvfrom(self.max_packet_size)
        return (data, self.socket), client_address

    def server_activate(self):
        pass                 # a datagram socket does not listen

    def shutdown_request(self, request):
        self.close_request(request)

    def close_request(self, request):
        pass                 # the socket is the server's own


if _HAVE_UNIX:
    class UnixStreamServer(TCPServer):
        address_family = socket.AF_UNIX

    class UnixDatagramServer(UDPServer):
        address_family = socket.AF_UNIX


# ---- serving requests side by side -------------------------------------------

class ThreadingMixIn:
    """Serve each request in a new thread.  Unless daemon_threads is set,
    server_close() waits for the running ones when block_on_close is true."""

    daemon_threads = False
    block_on_close = True
    _running = None          # threads still serving, made on first use
    _running_lock = None

    def process_request_thread(self, request, client_address):
        """What each request's thread runs."""
        try:
            self.finish_request(request, client_address)
        except Exception:
            self.handle_error(request, client_address)
        finally:
            self.shutdown_request(request)

    def process_request(self, request, client_address):
        daemon = self.daemon_threads
        worker = threading.Thread(target=self._serve_in_thread,
                                  args=(request, client_address, not daemon))
        worker.daemon = daemon
        if not daemon:
            if self._running is None:
                self._running = set()
                self._running_lock = threading.Lock()
            with self._running_lock:
                self._running.add(worker)
        worker.start()

    def _serve_in_thread(self, request, client_address, tracked):
        try:
            self.process_request_thread(request, client_address)
        finally:
            if tracked:
                with self._running_lock:
                    self._running.discard(threading.current_thread())

    def server_close(self):
        super().server_close()
        if self.block_on_close and self._running is not None:
            with self._running_lock:
                waiting = list(self._running)
            for worker in waiting:
                worker.join()


if _HAVE_FORK:
    class ForkingMixIn:
        """Serve each request in a child process.  Finished children are
        reaped between requests; with max_children running, the server waits
        for one to end before going on."""

        timeout = 300
        active_children = None
        max_children = 40
        block_on_close = True    # server_close() waits for every child

        def collect_children(self, *, blocking=False):
            """Reap the children that have ended (with blocking, wait for all
            of them)."""
            children = self.active_children
            if children is None:
                return
            while len(children) >= self.max_children:
                try:
                    pid, _ = os.waitpid(-1, 0)
                except ChildProcessError:
                    children.clear()     # none left to wait for
                    break
                except OSError:
                    break
                children.discard(pid)
            flags = 0 if blocking else os.WNOHANG
            for pid in list(children):
                try:
                    ended, _ = os.waitpid(pid, flags)
                except ChildProcessError:
                    children.discard(pid)    # reaped by someone else
                    continue
                except OSError:
                    continue
                if ended:
                    children.discard(pid)

        def handle_timeout(self):
            self.collect_children()

        def service_actions(self):
            self.collect_children()

        def process_request(self, request, client_address):
            pid = os.fork()
            if pid:
                # The parent keeps no part in the request.
                if self.active_children is None:
                    self.active_children = set()
                self.active_children.add(pid)
                self.close_request(request)
                return
            exit_code = 1
            try:
                self.finish_request(request, client_address)
                exit_code = 0
            except Exception:
                self.handle_error(request, client_address)
            finally:
                try:
                    self.shutdown_request(request)
                finally:
                    os._exit(exit_code)

        def server_close(self):
            super().server_close()
            self.collect_children(blocking=self.block_on_close)


# ---- ready-made combinations -------------------------------------------------

class ThreadingTCPServer(ThreadingMixIn, TCPServer): pass
class ThreadingUDPServer(ThreadingMixIn, UDPServer): pass

if _HAVE_FORK:
    class ForkingTCPServer(ForkingMixIn, TCPServer): pass
    class ForkingUDPServer(ForkingMixIn, UDPServer): pass

if _HAVE_UNIX:
    class ThreadingUnixStreamServer(ThreadingMixIn, UnixStreamServer): pass
    class ThreadingUnixDatagramServer(ThreadingMixIn, UnixDatagramServer): pass
    if _HAVE_FORK:
        class ForkingUnixStreamServer(ForkingMixIn, UnixStreamServer): pass
        class ForkingUnixDatagramServer(ForkingMixIn, UnixDatagramServer): pass
