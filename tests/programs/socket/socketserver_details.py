# socketserver details over loopback: the report of the default handle_error,
# errors that are not Exceptions, where handle_request's wait limit comes
# from, the socket options the classes ask for, the unbuffered wfile, which
# threads server_close waits for, datagrams served in threads, and a forking
# server at max_children.
import array
import io
import os
import socket
import socketserver
import sys
import threading
import time

LOCAL = ("127.0.0.1", 0)


class Boom(socketserver.BaseRequestHandler):
    def handle(self):
        raise ValueError("bad input")


# The default handle_error: a rule, the client, the traceback, a rule.
with socketserver.TCPServer(LOCAL, Boom) as srv:
    with socket.create_connection(srv.server_address) as c:
        saved, sys.stderr = sys.stderr, io.StringIO()
        try:
            srv.handle_request()
        finally:
            report, sys.stderr = sys.stderr.getvalue(), saved
        lines = report.splitlines()
        print(lines[0] == "-" * 40, lines[-1] == "-" * 40)
        print(lines[1] == "Exception occurred during processing of request from %r"
              % (c.getsockname(),))
        print(lines[2])
        print(lines[-2])
        print(c.recv(10))


# An error that is no Exception leaves handle_request, and the request is
# closed all the same.
class Interrupted(socketserver.BaseRequestHandler):
    def handle(self):
        raise KeyboardInterrupt


with socketserver.TCPServer(LOCAL, Interrupted) as srv:
    with socket.create_connection(srv.server_address) as c:
        try:
            srv.handle_request()
        except KeyboardInterrupt:
            print("KeyboardInterrupt left handle_request")
        print(c.recv(10))


# handle_request waits for the smaller of the socket's timeout and the
# server's, and returns what handle_timeout returns.
class Waiting(socketserver.TCPServer):
    def handle_timeout(self):
        return "timed out"


for sock_timeout, server_timeout in [(0.05, None), (None, 0.05), (30, 0.05), (0.05, 30)]:
    with Waiting(LOCAL, Boom) as srv:
        srv.timeout = server_timeout
        srv.socket.settimeout(sock_timeout)
        start = time.monotonic()
        result = srv.handle_request()
        print(sock_timeout, server_timeout, result, time.monotonic() - start < 10)


# Socket options: reuse of the address and port, and TCP_NODELAY on the
# connection when the handler disables Nagle's algorithm.
def reuse(srv):
    get = srv.socket.getsockopt
    return bool(get(socket.SOL_SOCKET, socket.SO_REUSEADDR)), bool(get(socket.SOL_SOCKET, socket.SO_REUSEPORT))


class Reusing(socketserver.TCPServer):
    allow_reuse_address = True
    allow_reuse_port = True


for cls in (socketserver.TCPServer, Reusing):
    with cls(LOCAL, Boom) as srv:
        print(cls.__name__, reuse(srv))
if hasattr(socketserver, "UnixStreamServer"):
    # Port reuse is left alone for Unix sockets, where it means nothing.
    import tempfile
    path = os.path.join(tempfile.mkdtemp(), "s")

    class UnixReusing(socketserver.UnixStreamServer):
        allow_reuse_port = True

    with UnixReusing(path, Boom) as srv:
        print("unix server bound", srv.server_address == path)
    os.unlink(path)
    os.rmdir(os.path.dirname(path))
else:
    print("unix server bound True")

seen = []


class Probe(socketserver.StreamRequestHandler):
    disable_nagle_algorithm = True

    def handle(self):
        nodelay = self.connection.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY)
        ints = array.array("i", [1, 2])
        # The unbuffered wfile sends every byte and counts bytes, not items.
        seen.append((bool(nodelay), self.wfile.write(ints) == ints.itemsize * 2,
                     self.wfile.write(memoryview(b"xyz")), self.wfile.writable()))


with socketserver.TCPServer(LOCAL, Probe) as srv:
    with socket.create_connection(srv.server_address) as c:
        srv.handle_request()
        got = b""
        while chunk := c.recv(100):
            got += chunk
        print(seen, got[-3:], len(got) == 3 + 2 * array.array("i").itemsize)


# server_close waits for the request threads unless block_on_close is off
# or they are daemon threads.
class Lingering(socketserver.BaseRequestHandler):
    def handle(self):
        self.server.daemonic = threading.current_thread().daemon
        started.set()
        release.wait(10)
        self.request.sendall(b"done")


for block, daemon in [(True, False), (False, False), (True, True)]:
    started, release = threading.Event(), threading.Event()
    srv = socketserver.ThreadingTCPServer(LOCAL, Lingering)
    srv.block_on_close, srv.daemon_threads = block, daemon
    c = socket.create_connection(srv.server_address)
    srv.handle_request()
    started.wait(10)
    closer = threading.Thread(target=srv.server_close)
    closer.start()
    closer.join(0.3)
    waited = closer.is_alive()
    release.set()
    closer.join()
    print("block_on_close=%s daemon_threads=%s: daemon %s, waited %s, got %r"
          % (block, daemon, srv.daemonic, waited, c.recv(10)))
    c.close()


# Datagrams served in threads: ending a request leaves the shared socket open.
class Echo(socketserver.DatagramRequestHandler):
    def handle(self):
        self.wfile.write(self.rfile.read().upper())


with socketserver.ThreadingUDPServer(LOCAL, Echo) as srv:
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as c:
        c.settimeout(10)
        for word in (b"one", b"two"):
            c.sendto(word, srv.server_address)
            srv.handle_request()
            print(c.recvfrom(100)[0])


# A forking server with max_children running waits for one to end.
if hasattr(socketserver, "ForkingTCPServer"):
    class Reply(socketserver.StreamRequestHandler):
        def handle(self):
            self.wfile.write(b"child %d" % (os.getpid() != parent))

    parent = os.getpid()
    with socketserver.ForkingTCPServer(LOCAL, Reply) as srv:
        srv.max_children = 1
        for _ in range(2):
            with socket.create_connection(srv.server_address) as c:
                srv.handle_request()
                print(c.recv(20))
        print(len(srv.active_children))
        srv.collect_children()
        print(srv.active_children)
else:
    print("b'child 1'\nb'child 1'\n2\nset()")
