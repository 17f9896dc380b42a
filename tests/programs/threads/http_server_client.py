# http.server and http.client against each other over loopback: a handler of
# the program's own (keep-alive, bodies, errors), then SimpleHTTPRequestHandler
# over a temporary directory.
import functools
import http.client
import http.server
import os
import socket
import tempfile
import threading

logged = []


class Quiet:
    def log_message(self, format, *args):
        logged.append(format % args)


class Handler(Quiet, http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def do_GET(self):
        body = ('path=%s ua=%s' % (self.path, self.headers.get('user-agent'))).encode()
        self.send_response(200)
        self.send_header('Content-Type', 'text/plain')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        n = int(self.headers.get('Content-Length', 0))
        data = self.rfile.read(n)
        # Answer with a chunked body.
        self.send_response(201, 'Made')
        self.send_header('Transfer-Encoding', 'chunked')
        self.send_header('X-Len', str(n))
        self.end_headers()
        for piece in (data[:3], data[3:]):
            self.wfile.write(b'%x\r\n%s\r\n' % (len(piece), piece))
        self.wfile.write(b'0\r\n\r\n')

    def do_DELETE(self):
        self.send_error(403, 'No <deleting>')


def serve(handler):
    srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    t = threading.Thread(target=srv.serve_forever, kwargs={'poll_interval': 0.05})
    t.start()
    return srv, t


def stop(srv, t):
    srv.shutdown()
    t.join()
    srv.server_close()


srv, t = serve(Handler)
host, port = srv.server_address
print(srv.server_port == port, isinstance(srv.server_name, str))
conn = http.client.HTTPConnection(host, port, timeout=10)
# Two requests on one HTTP/1.1 connection.
for path in ('/a?x=1', '/b'):
    conn.request('GET', path, headers={'User-Agent': 'dz'})
    r = conn.getresponse()
    print(r.status, r.reason, r.version, r.getheader('content-type'), r.read(), r.will_close)
    print(r.getheader('Server').startswith('BaseHTTP/0.6 Python/3.14'),
          r.getheader('Date').endswith(' GMT'))
conn.request('POST', '/up', body=b'hello world')
r = conn.getresponse()
print(r.status, r.reason, r.chunked, r.getheader('X-Len'), r.read())
conn.request('DELETE', '/x')
r = conn.getresponse()
body = r.read()
print(r.status, r.reason, r.getheader('Connection'), r.getheader('Content-Type'), r.will_close)
print(b'<p>Message: No &lt;deleting&gt;.</p>' in body, b'Error code: 403' in body)
conn.close()
conn = http.client.HTTPConnection('127.0.0.1:%d' % port)
conn.request('PATCH', '/')
r = conn.getresponse()
print(r.status, r.reason, len(r.read()) > 0)
conn.close()


def raw(data):
    with socket.create_connection((host, port)) as s:
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        out = b''
        while chunk := s.recv(4096):
            out += chunk
    return out


# Request lines the server refuses.
for line, code in [(b"GET / HTTP/1.1 extra\r\n\r\n", 400), (b"GET / HTTP/x.y\r\n\r\n", 400),
                   (b"GET / HTTP/2.0\r\n\r\n", 505), (b"POST /\r\n\r\n", 400),
                   (b"GET / HTTP/1.1\r\n" + b"X: y\r\n" * 101 + b"\r\n", 431)]:
    out = raw(line)
    print(out.split(b"\n")[0].rstrip(b"\r"), b"Error code: %d<" % code in out)
# An HTTP/0.9 request gets the body alone.
print(raw(b"GET /nine\r\n"))
stop(srv, t)
print(logged[0].startswith('"GET /a?x=1 HTTP/1.1" 200'), any('code 501' in m for m in logged))

# Files and listings.
d = tempfile.mkdtemp()
with open(os.path.join(d, 'hello.txt'), 'wb') as f:
    f.write(b'hello file\n')
os.mkdir(os.path.join(d, 'sub dir'))
with open(os.path.join(d, 'sub dir', 'index.html'), 'wb') as f:
    f.write(b'<p>index</p>')
os.mkdir(os.path.join(d, 'empty'))
with open(os.path.join(d, 'a&b.json'), 'wb') as f:
    f.write(b'{}')


class Files(Quiet, http.server.SimpleHTTPRequestHandler):
    pass


srv, t = serve(functools.partial(Files, directory=d))
port = srv.server_address[1]


def get(path, method='GET', headers={}):
    c = http.client.HTTPConnection('127.0.0.1', port)
    c.request(method, path, headers=headers)
    r = c.getresponse()
    body = r.read()
    c.close()
    return r, body


r, body = get('/hello.txt')
print(r.status, r.getheader('Content-type'), r.getheader('Content-Length'), body)
lm = r.getheader('Last-Modified')
print(lm.endswith(' GMT'), len(lm))
r, body = get('/hello.txt', headers={'If-Modified-Since': lm})
print(r.status, body)
r, body = get('/hello.txt', headers={'If-Modified-Since': 'Thu, 01 Jan 1970 00:00:00 GMT'})
print(r.status, body)
r, body = get('/hello.txt?q=1#frag', 'HEAD')
print(r.status, r.getheader('Content-Length'), body)
r, body = get('/sub%20dir')
print(r.status, r.getheader('Location'), body)
r, body = get('/sub%20dir/')
print(r.status, r.getheader('Content-type'), body)
r, body = get('/../../hello.txt')
print(r.status, body)
r, body = get('/missing')
print(r.status, r.reason, r.getheader('Content-Type'))
r, body = get('/hello.txt/')
print(r.status)
r, body = get('/a%26b.json')
print(r.status, r.getheader('Content-type'), body)
r, body = get('/')
print(r.status, r.getheader('Content-type'))
text = body.decode()
for needle in ['<title>Directory listing for /</title>', '<li><a href="a%26b.json">a&amp;b.json</a></li>',
               '<li><a href="empty/">empty/</a></li>', '<li><a href="hello.txt">hello.txt</a></li>',
               '<li><a href="sub%20dir/">sub dir/</a></li>']:
    print(needle in text)
print(text.index('a%26b') < text.index('empty/') < text.index('hello.txt') < text.index('sub%20dir'))
r, body = get('/', 'POST')
print(r.status)
stop(srv, t)
for root, dirs, files in os.walk(d, topdown=False):
    for name in files:
        os.remove(os.path.join(root, name))
    for name in dirs:
        os.rmdir(os.path.join(root, name))
os.rmdir(d)
