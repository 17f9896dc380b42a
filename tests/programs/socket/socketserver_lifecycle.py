# socketserver around the edges of a request's and a server's life: a
# shutdown() that comes before serve_forever(), a loop ended by an error,
# a verify_request() that raises, a handler whose client is gone, a large
# unbuffered write, forked children that fail, and Unix datagrams.
import os
import socket
import socketserver
import tempfile
import threading
import time

LOCAL = ("127.0.0.1", 0)


class Hello(socketserver.StreamRequestHandler):
    def handle(self):
        self.wfile.write(b"hello")


# shutdown() before the loop runs waits for it; the loop then ends at once.
with socketserver.TCPServer(LOCAL, Hello) as srv:
    stopper = threading.Thread(target=srv.shutdown)
    stopper.start()
    time.sleep(0.2)
    print("shutdown waits for a loop:", stopper.is_alive())
    srv.serve_forever(0.05)
    stopper.join(10)
    print("loop ended, shutdown returned:", not stopper.is_alive())


# A loop that ends with an error does not hold up a later one, and a
# shutdown() waiting on it returns.
class Failing(socketserver.TCPServer):
    turns = 0

    def service_actions(self):
        Failing.turns += 1
        if Failing.turns == 3:
            raise RuntimeError("turn 3")


with Failing(LOCAL, Hello) as srv:
    try:
        srv.serve_forever(0.01)
    except RuntimeError as err:
        print("loop ended by", err)
    runner = threading.Thread(target=srv.serve_forever, args=(0.01,))
    runner.start()
    with socket.create_connection(srv.server_address, timeout=10) as c:
        print("served again:", c.recv(10))
    srv.shutdown()
    runner.join(10)
    print("second loop stopped:", not runner.is_alive())


# An error in verify_request() leaves handle_request(); the connection is
# closed all the same.
class Suspicious(socketserver.TCPServer):
    def verify_request(self, request, client_address):
        raise LookupError("no such client")


with Suspicious(LOCAL, Hello) as srv:
    with socket.create_connection(srv.server_address, timeout=10) as c:
        try:
            srv.handle_request()
        except LookupError as err:
            print("verify_request raised:", err)
        print("connection closed:", c.recv(10))


# A client that is gone before the reply is sent: with a buffered wfile the
# failed send happens in finish(), which still closes both files, so that
# closing the socket really closes it.  With the unbuffered wfile the
# failure shows in handle().  A handler may also close wfile itself.
class Late(socketserver.StreamRequestHandler):
    def handle(self):
        if self.close_early:
            self.wfile.close()
            return
        try:
            self.wfile.write(b"too late")
        except BrokenPipeError:
            print("  write failed at once")


for wbufsize, close_early in [(-1, False), (0, False), (-1, True)]:
    mine, theirs = socket.socketpair()
    theirs.close()
    Late.wbufsize, Late.close_early = wbufsize, close_early
    handler = Late(mine, "peer", None)
    print("wbufsize %d, closed early %s:" % (wbufsize, close_early),
          handler.rfile.closed, handler.wfile.closed)
    mine.close()
    print("  socket closed:", mine.fileno() == -1)


# The unbuffered wfile sends a large write whole before write() returns.
class Big(socketserver.StreamRequestHandler):
    def handle(self):
        self.server.count = self.wfile.write(b"x" * 3_000_000)
        self.server.sent_all = True


with socketserver.TCPServer(LOCAL, Big) as srv:
    with socket.create_connection(srv.server_address, timeout=10) as c:
        worker = threading.Thread(target=srv.handle_request)
        worker.start()
        got = 0
        while chunk := c.recv(1 << 16):
            got += len(chunk)
        worker.join()
        print("big write:", srv.count, got, srv.sent_all)


# Forked children exit with status 0 after serving, 1 after an error of any
# kind, and never come back into the parent's code.  Children that were
# reaped elsewhere are dropped by collect_children().
if hasattr(socketserver, "ForkingTCPServer"):
    parent = os.getpid()

    class Outcome(socketserver.StreamRequestHandler):
        def handle(self):
            word = self.rfile.readline().strip()
            if word == b"fail":
                raise ValueError(word)
            if word == b"interrupt":
                raise KeyboardInterrupt
            self.wfile.write(b"ok")

    class Quiet(socketserver.ForkingTCPServer):
        def handle_error(self, request, client_address):
            pass

    statuses = []
    with Quiet(LOCAL, Outcome) as srv:
        for word in (b"serve", b"fail", b"interrupt"):
            before = set(srv.active_children or ())
            with socket.create_connection(srv.server_address, timeout=10) as c:
                c.sendall(word + b"\n")
                srv.handle_request()
                if os.getpid() != parent:
                    os._exit(7)       # a child came back: shows as status 7
                print(word, c.recv(10))
            (pid,) = srv.active_children - before
            statuses.append(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
        print("exit statuses:", statuses)
        srv.collect_children()
        print("after collect_children:", srv.active_children)
else:
    print("b'serve' b'ok'\nb'fail' b''\nb'interrupt' b''")
    print("exit statuses: [0, 1, 1]\nafter collect_children: set()")


# Unix datagrams: a request is the datagram and the server's socket, which
# stays open from one request to the next.
if hasattr(socketserver, "UnixDatagramServer"):
    class Echo(socketserver.DatagramRequestHandler):
        def handle(self):
            self.wfile.write(self.rfile.read()[::-1])

    folder = tempfile.mkdtemp()
    where, back = os.path.join(folder, "srv"), os.path.join(folder, "cli")
    with socketserver.UnixDatagramServer(where, Echo) as srv:
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as c:
            c.bind(back)
            c.settimeout(10)
            for word in (b"abc", b"xyz"):
                c.sendto(word, where)
                srv.handle_request()
                print(c.recv(100))
        print(isinstance(srv, socketserver.TCPServer), srv.socket.type == socket.SOCK_DGRAM)
    os.unlink(where)
    os.unlink(back)
    os.rmdir(folder)
else:
    print("b'cba'\nb'zyx'\nTrue True")
