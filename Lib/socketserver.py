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
#   (an unbuffered wfile is a _WriteThrough: a BufferedWriter that empties
#   itself on every write); DatagramRequestHandler reads the datagram from
#   rfile and sends wfile's bytes back as one datagram.
# * BaseServer owns the request loop.  Its state (_loop_state: idle,
#   serving or stopping) lives under one Condition, _loop_guard, which
#   serve_forever and shutdown use to hand the stop over in both directions.
#   _serve_ready is the one path from "the socket is readable" to a served or
#   closed request; handle_request and serve_forever both end in it.
# * TCPServer serves any socket type.  What differs between a socket that
#   accepts connections and one that receives datagrams is kept in two small
#   tables of functions, _Connections and _Datagrams, picked by socket_type;
#   UDPServer only names its socket type and packet size.
# * ThreadingMixIn and ForkingMixIn replace process_request and server_close;
#   the forking one also reaps its children between requests.
# * The ready-made combinations close the module.

import io
import os
import selectors
import socket
import sys
import threading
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


class _WriteThrough(io.BufferedWriter):
    """The wfile of a handler with wbufsize 0.  Each write() is pushed to
    the socket in full before it returns; the buffer only carries what one
    raw send left over."""

    def write(self, data):
        count = super().write(data)
        self.flush()
        return count


class StreamRequestHandler(BaseRequestHandler):
    """Handler for a connected stream socket (self.connection), read through
    rfile and written through wfile."""

    rbufsize = -1            # rfile: default buffering
    wbufsize = 0             # wfile: unbuffered unless set
    timeout = None           # set on the connection when not None
    disable_nagle_algorithm = False

    def setup(self):
        conn = self.connection = self.request
        # The connection is tuned before any file is made over it: a
        # setting the socket refuses then leaves no file holding it open.
        if self.disable_nagle_algorithm:
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.timeout is not None:
            conn.settimeout(self.timeout)
        self.rfile = conn.makefile("rb", self.rbufsize)
        self.wfile = (conn.makefile("wb", self.wbufsize) if self.wbufsize
                      else _WriteThrough(conn.makefile("wb", 0)))

    def finish(self):
        # Closing wfile sends what it still holds.  When the client has
        # already gone that send fails; the file is closed all the same and
        # the error has nobody to go to.
        for stream in (self.rfile, self.wfile):
            try:
                stream.close()
            except OSError:
                pass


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

# Values of BaseServer._loop_state.
_IDLE = "idle"            # no serve_forever() is running
_SERVING = "serving"      # a serve_forever() is running
_STOPPING = "stopping"    # shutdown() waits for the loop to end


class BaseServer:
    """The request loop, whatever the kind of socket.  Subclasses supply
    fileno() and get_request() and may replace any step below."""

    timeout = None

    def __init__(self, server_address, RequestHandlerClass):
        self.server_address = server_address
        self.RequestHandlerClass = RequestHandlerClass
        self._loop_state = _IDLE
        self._loop_guard = threading.Condition()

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

    def _readable_watch(self):
        # A selector waiting for this server's socket to become readable.
        watch = selectors.DefaultSelector()
        try:
            watch.register(self, selectors.EVENT_READ)
        except BaseException:
            watch.close()
            raise
        return watch

    def serve_forever(self, poll_interval=0.5):
        """Serve requests until shutdown() is called, looking for that call
        every poll_interval seconds."""
        with self._loop_guard:
            if self._loop_state == _STOPPING:
                # shutdown() came before this loop began: it ends at once,
                # and the waiting shutdown() is told so.
                self._loop_state = _IDLE
                self._loop_guard.notify_all()
                return
            self._loop_state = _SERVING
        try:
            with self._readable_watch() as watch:
                while True:
                    ready = watch.select(poll_interval)
                    if self._loop_state != _SERVING:
                        break
                    if ready:
                        self._serve_ready()
                    self.service_actions()
        finally:
            with self._loop_guard:
                self._loop_state = _IDLE
                self._loop_guard.notify_all()

    def shutdown(self):
        """Make serve_forever() return, and wait until it has.  Call it from
        another thread than the one serving, or it waits forever."""
        with self._loop_guard:
            self._loop_state = _STOPPING
            self._loop_guard.wait_for(lambda: self._loop_state != _STOPPING)

    def handle_request(self):
        """Serve one request.  The wait for it is bounded by self.timeout
        and by the socket's own timeout, whichever is set and shorter;
        handle_timeout() is called when none came in time."""
        bounds = [limit for limit in (self.timeout, self.socket.gettimeout())
                  if limit is not None]
        with self._readable_watch() as watch:
            ready = watch.select(min(bounds, default=None))
        if not ready:
            return self.handle_timeout()
        return self._serve_ready()

    def _serve_ready(self):
        # The socket is readable: take one request and serve it.  Once
        # process_request() has returned the request is its to end; on every
        # other way out (refused, failed, interrupted) it is ended here.
        try:
            request, client_address = self.get_request()
        except OSError:
            return           # e.g. the client reset the connection first
        handed_over = False
        try:
            if self.verify_request(request, client_address):
                try:
                    self.process_request(request, client_address)
                    handed_over = True
                except Exception:
                    self.handle_error(request, client_address)
        finally:
            if not handed_over:
                self.shutdown_request(request)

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

class _Connections:
    """Requests on a socket that accepts connections: each request is a
    connected socket of its own, which the server ends and closes."""

    @staticmethod
    def activate(server):
        server.socket.listen(server.request_queue_size)

    @staticmethod
    def receive(server):
        return server.socket.accept()

    @staticmethod
    def end(server, connection):
        # Sending the end of the stream before closing lets the client see
        # it even while another process (a forked child, say) still holds a
        # copy of the descriptor.  A peer that has already gone makes the
        # half-close fail, which changes nothing.
        try:
            connection.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        server.close_request(connection)

    @staticmethod
    def release(connection):
        connection.close()


class _Datagrams:
    """Requests on a datagram socket: each request is one datagram paired
    with the server's own socket, which stays open after the request."""

    @staticmethod
    def activate(server):
        pass

    @staticmethod
    def receive(server):
        data, sender = server.socket.recvfrom(server.max_packet_size)
        return (data, server.socket), sender

    @staticmethod
    def end(server, request):
        server.close_request(request)

    @staticmethod
    def release(request):
        pass


# A Unix socket address has no port to share; Linux refuses SO_REUSEPORT
# there, so port reuse is only asked for on the other families.
_NO_PORTS = {getattr(socket, "AF_UNIX", None)}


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

    @property
    def _requests(self):
        return _Datagrams if self.socket_type == socket.SOCK_DGRAM else _Connections

    def _wanted_socket_options(self):
        # Names of the SOL_SOCKET options to switch on before binding.
        if self.allow_reuse_address:
            yield "SO_REUSEADDR"
        if self.allow_reuse_port and self.address_family not in _NO_PORTS:
            yield "SO_REUSEPORT"

    def server_bind(self):
        """Bind to server_address (switching on the reuse options asked for
        that the system has), then store the address actually bound."""
        for name in self._wanted_socket_options():
            option = getattr(socket, name, None)
            if option is not None:
                self.socket.setsockopt(socket.SOL_SOCKET, option, 1)
        self.socket.bind(self.server_address)
        self.server_address = self.socket.getsockname()

    def server_activate(self):
        self._requests.activate(self)

    def server_close(self):
        self.socket.close()

    def fileno(self):
        return self.socket.fileno()

    def get_request(self):
        return self._requests.receive(self)

    def shutdown_request(self, request):
        self._requests.end(self, request)

    def close_request(self, request):
        self._requests.release(request)


class UDPServer(TCPServer):
    """A server on a datagram socket.  A request is the pair (data, socket)
    of one datagram of at most max_packet_size bytes."""

    socket_type = socket.SOCK_DGRAM
    max_packet_size = 8192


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
        """Serve each request in a child process.  Ended children are reaped
        between requests; with max_children running, the server waits for
        one to end before it forks again."""

        timeout = 300
        max_children = 40
        block_on_close = True    # server_close() waits for every child
        active_children = None   # pids of the running children, once forked

        @staticmethod
        def _reaped(pid, flags):
            # Whether the child pid is gone now: it ended and was reaped here,
            # or it is no child of this process any more (reaped elsewhere).
            try:
                done, _ = os.waitpid(pid, flags)
            except ChildProcessError:
                return True
            return done == pid

        def collect_children(self, *, blocking=False):
            """Reap the children that have ended; with blocking, wait until
            every child has.  While max_children are still running, wait for
            any one of them to end."""
            live = self.active_children
            if not live:
                return
            flags = 0 if blocking else os.WNOHANG
            live.difference_update([pid for pid in list(live)
                                    if self._reaped(pid, flags)])
            while len(live) >= self.max_children:
                try:
                    pid, _ = os.waitpid(-1, 0)
                except ChildProcessError:
                    live.clear()         # this process has no children left
                    return
                live.discard(pid)

        def handle_timeout(self):
            self.collect_children()

        def service_actions(self):
            self.collect_children()

        def process_request(self, request, client_address):
            pid = os.fork()
            if pid == 0:
                self._serve_in_child(request, client_address)
            if self.active_children is None:
                self.active_children = set()
            self.active_children.add(pid)
            self.close_request(request)   # the child has its own copy

        def _serve_in_child(self, request, client_address):
            # Runs in the forked child and never returns: whatever happens,
            # the child leaves through os._exit, 0 when the request was served.
            status = 1
            try:
                status = self._child_work(request, client_address)
            finally:
                os._exit(status)

        def _child_work(self, request, client_address):
            try:
                self.finish_request(request, client_address)
                return 0
            except Exception:
                self.handle_error(request, client_address)
                return 1
            finally:
                self.shutdown_request(request)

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
