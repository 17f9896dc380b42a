# http.client over a stand-in socket: what the connection sends, and how
# responses are parsed, without any network.
import io
import http.client as hc


class FakeSocket:
    def __init__(self, reply=b''):
        self.sent = b''
        self.reply = reply

    def sendall(self, data):
        self.sent += bytes(data)

    def makefile(self, mode, bufsize=None):
        return io.BufferedReader(io.BytesIO(self.reply))

    def close(self):
        pass


def response(raw, method='GET'):
    r = hc.HTTPResponse(FakeSocket(raw), method=method)
    r.begin()
    return r


# Requests: the request line and header order, Host forms, body framing.
c = hc.HTTPConnection('example.org:8080')
c.sock = FakeSocket()
c.request('POST', '/form', body='a=1', headers={'X-Mine': 'v'})
print(c.sock.sent)
for host, port in [('h', None), ('h:81', None), ('[::1]:9', None), ('[::1]', None), ('h', 80), ('h:', None)]:
    c = hc.HTTPConnection(host, port)
    c.sock = FakeSocket()
    c.request('GET', '')
    print(c.host, c.port, c.sock.sent.split(b'\r\n')[:2])
c = hc.HTTPConnection('h')
c.sock = FakeSocket()
c.request('PUT', '/x', headers={'Host': 'other', 'Accept-Encoding': 'gzip'})
print(c.sock.sent)
c = hc.HTTPConnection('h')
c.sock = FakeSocket()
c.request('POST', '/up', body=io.BytesIO(b'0123456789abcdefXYZ'))
print(c.sock.sent)
c = hc.HTTPConnection('h')
c.sock = FakeSocket()
c.request('POST', '/it', body=iter([b'ab', b'', b'cde']), headers={'Content-Length': '5'})
print(c.sock.sent)
c = hc.HTTPConnection('h')
c.sock = FakeSocket()
c.putrequest('GET', 'http://proxy.example/p')
c.putheader('Multi', 'one', 'two')
c.putheader('Num', 7)
c.endheaders()
print(c.sock.sent)

# Misuse and bad input.
c = hc.HTTPConnection('h')
c.sock = FakeSocket()
c.putrequest('GET', '/')
for call, exc in [(lambda: c.putrequest('GET', '/'), hc.CannotSendRequest),
                  (lambda: c.getresponse(), hc.ResponseNotReady),
                  (lambda: c.putheader('Bad Name:', 'v'), ValueError),
                  (lambda: c.putheader('X', 'a\r\nInjected: 1'), ValueError),
                  (lambda: hc.HTTPConnection('h:port'), hc.InvalidURL),
                  (lambda: hc.HTTPConnection('h').putrequest('GET', '/a b'), hc.InvalidURL),
                  (lambda: hc.HTTPConnection('h').putrequest('GE\nT', '/'), ValueError),
                  (lambda: hc.HTTPConnection('h').putheader('X', 'v'), hc.CannotSendHeader),
                  (lambda: hc.HTTPConnection('h').request('POST', '/', body='\u20ac'), UnicodeEncodeError)]:
    try:
        call()
        print('no error')
    except exc as e:
        print(type(e).__name__, e)

# Responses: status, headers, Content-Length bodies.
r = response(b'HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\nSet-Cookie: a=1\r\n'
             b'set-cookie: b=2\r\nContent-Length: 10\r\n\r\n0123456789trailing')
print(r.status, r.reason, r.version, r.length, r.chunked, r.will_close, r.getcode())
print(r.getheader('content-type'), r.getheader('SET-COOKIE'), r.getheader('missing', 'dflt'))
print(r.getheaders()[:2], r.headers.get_content_type(), r.headers.get_content_charset(), len(r.headers))
print('content-length' in r.headers, r.msg['Content-Length'], r.info().get_all('Set-Cookie'))
print(r.read(4), r.read1(2), r.peek(1)[:1], r.readline(), r.isclosed(), r.read(), r.read())
r = response(b'HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdef')
buf = bytearray(4)
print(r.readinto(buf), bytes(buf), end=" ")
print(r.readinto(buf), bytes(buf), r.readinto(buf), r.isclosed())

# Chunked bodies, read whole, in pieces and into a buffer.
chunked = (b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n'
           b'4\r\nWiki\r\n5;ext=1\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nTrailer: x\r\n\r\n')
r = response(chunked)
print(r.chunked, r.length, r.read())
r = response(chunked)
print(r.read(3), r.read(3), r.read(10), r.read(), r.isclosed())
r = response(chunked)
print(r.read1(0), r.read1(2), r.read())
r = response(chunked)
buf = bytearray(6)
n = r.readinto(buf)
print(n, bytes(buf[:n]))
try:
    response(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab').read()
except hc.IncompleteRead as e:
    print('IncompleteRead', repr(e), e.partial)
try:
    response(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n').read()
except hc.IncompleteRead as e:
    print('IncompleteRead', repr(e))

# Lengths: short bodies, no length, HEAD, 204, HTTP/1.0 and 100 Continue.
try:
    response(b'HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort').read()
except hc.IncompleteRead as e:
    print('IncompleteRead', repr(e), e.partial, e.expected)
r = response(b'HTTP/1.1 200 OK\r\n\r\nuntil close')
print(r.length, r.will_close, r.read())
r = response(b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde', method='HEAD')
print(r.length, r.read(), r.isclosed())
r = response(b'HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n')
print(r.length, r.read())
r = response(b'HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok')
print(r.version, r.will_close, r.read())
r = response(b'HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok')
print(r.will_close)
r = response(b'HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok')
print(r.will_close)
r = response(b'HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n')
print(r.status, r.reason, r.read())
r = response(b'HTTP/1.1 500\r\n\r\n')
print(r.status, repr(r.reason))

# Status lines that are refused.
for raw in [b'', b'garbage\r\n', b'HTTP/1.1 abc OK\r\n', b'HTTP/1.1 99 Low\r\n', b'ICY 200 OK\r\n',
            b'HTTP/2.0 200 OK\r\n\r\n', b'HTTP/1.1 200 ' + b'x' * 70000 + b'\r\n']:
    try:
        response(raw)
    except hc.HTTPException as e:
        print(type(e).__name__, isinstance(e, ConnectionResetError), str(e).strip()[:48])

# Headers read straight from a file.
m = hc.parse_headers(io.BytesIO(b'A: 1\r\nb:  2 \r\nA: 3\r\n\r\nbody'))
print(m.items(), m['a'], m.get_all('a'), list(m), m.get_all('zz', 'none'))
try:
    hc.parse_headers(io.BytesIO(b'X: y\r\n' * 101 + b'\r\n'))
except hc.HTTPException as e:
    print(type(e).__name__, e)
print(hc.responses[404], hc.responses[200], hc.NOT_FOUND, hc.HTTP_PORT, hc.error is hc.HTTPException)
