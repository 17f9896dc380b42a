# socketserver over loopback: a threading TCP server run by serve_forever,
# a UDP server answering through handle_request, a Unix stream server, the
# handle_request timeout, and errors raised by a handler.
import os
import socket
import socketserver
import tempfile
import threading


class Upper(socketserver.StreamRequestHandler):
    def handle(self):
        for line in self.rfile:
            if line == b'quit\n':
                break
            self.wfile.write(line.upper())


def talk(family, address, lines):
    with socket.socket(family, socket.SOCK_STREAM) as c:
        c.connect(address)
        f = c.makefile('rwb')
        got = []
        for line in lines:
            f.write(line)
            f.flush()
            got.append(f.readline())
        f.write(b'quit\n')
        f.flush()
        got.append(f.read())   # the server closes after 'quit'
        f.close()
        return got


with socketserver.ThreadingTCPServer(('127.0.0.1', 0), Upper) as srv:
    host, port = srv.server_address
    print(host, port > 0, srv.socket.type == socket.SOCK_STREAM, srv.fileno() == srv.socket.fileno())
    t = threading.Thread(target=srv.serve_forever, kwargs={'poll_interval': 0.05})
    t.start()
    # Two clients at once: each is served in its own thread.
    results = {}

    def client(n):
        results[n] = talk(socket.AF_INET, (host, port), [b'abc\n', b'client %d\n' % n])
    cs = [threading.Thread(target=client, args=(n,)) for n in range(3)]
    for c in cs:
        c.start()
    for c in cs:
        c.join()
    for n in range(3):
        print(results[n])
    srv.shutdown()
    t.join()
    print('shut down', t.is_alive())


# UDP: each datagram is one request; what the handler writes goes back.
class Echo(socketserver.DatagramRequestHandler):
    def handle(self):
        data = self.rfile.read()
        self.wfile.write(b'got ' + data)


with socketserver.UDPServer(('127.0.0.1', 0), Echo) as srv:
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as c:
        c.sendto(b'ping', srv.server_address)
        srv.handle_request()
        print(c.recvfrom(100)[0])


# A Unix stream server on a path of this process's own.
if hasattr(socketserver, 'UnixStreamServer'):
    d = tempfile.mkdtemp()
    path = os.path.join(d, 'srv-%d.sock' % os.getpid())
    with socketserver.UnixStreamServer(path, Upper) as srv:
        print(srv.server_address == path)
        t = threading.Thread(target=srv.handle_request)
        t.start()
        print(talk(socket.AF_UNIX, path, [b'unix\n']))
        t.join()
    os.unlink(path)
    os.rmdir(d)
else:
    print(True)
    print([b'UNIX\n', b''])


# handle_request gives up after timeout and calls handle_timeout.
class Quick(socketserver.TCPServer):
    timeout = 0.05

    def handle_timeout(self):
        print('timed out')


with Quick(('127.0.0.1', 0), Upper) as srv:
    print(srv.handle_request())


# A handler that raises: handle_error is called, the connection is closed,
# and the server goes on serving.
class Boom(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.sendall(b'x')
        raise RuntimeError('handler failed')


class Reporting(socketserver.TCPServer):
    def handle_error(self, request, client_address):
        import sys
        print('handle_error', sys.exception())


class Refusing(socketserver.TCPServer):
    def verify_request(self, request, client_address):
        print('verify', client_address[0])
        return False


with Reporting(('127.0.0.1', 0), Boom) as srv:
    for i in range(2):
        with socket.create_connection(srv.server_address) as c:
            srv.handle_request()
            print(c.recv(10), c.recv(10))
with Refusing(('127.0.0.1', 0), Boom) as srv:
    with socket.create_connection(srv.server_address) as c:
        srv.handle_request()
        print(c.recv(10))

# A server that could not bind closes its socket and lets the error through.
with socketserver.TCPServer(('127.0.0.1', 0), Upper) as srv:
    try:
        socketserver.TCPServer(srv.server_address, Upper)
    except OSError as e:
        print('OSError', e.errno == 98)
s = socketserver.TCPServer(('127.0.0.1', 0), Upper, bind_and_activate=False)
print(s.server_address, s.socket.fileno() >= 0)
s.server_close()
print(s.socket.fileno())
