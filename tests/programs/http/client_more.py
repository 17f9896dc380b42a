# http.client details: folded header lines, message helpers, explicit
# chunked coding, text-file bodies and a tunnel through a proxy, over a
# stand-in socket.
import io
import socket
import http.client as hc


class FakeSocket:
    def __init__(self, reply=b''):
        self.sent = b''
        self.reply = reply

    def sendall(self, data):
        self.sent += bytes(data)

    def makefile(self, mode, bufsize=None):
        return io.BufferedReader(io.BytesIO(self.reply))

    def setsockopt(self, *a):
        pass

    def close(self):
        pass


m = hc.parse_headers(io.BytesIO(b'Content-Type: Text/HTML; Charset="ISO-8859-1"\r\n'
                                b'X-Long: one\r\n  two\r\n\tthree\r\nNoColon\r\n\r\n'))
print(m.items())
print(m.get_content_type(), m.get_content_maintype(), m.get_content_subtype(),
      m.get_content_charset(), m.get_param('charset'), m.get('x-missing', 0))
del m['x-long']
print(len(m), 'X-Long' in m, hc.HTTPMessage().get_content_type())

c = hc.HTTPConnection('h')
c.sock = FakeSocket()
c.request('POST', '/c', body=[b'abc', b'', b'de'], headers={'Transfer-Encoding': 'chunked'},
          encode_chunked=True)
print(c.sock.sent)
c = hc.HTTPConnection('h')
c.sock = FakeSocket()
c.request('POST', '/t', body=io.StringIO('caf\u00e9'), headers={'Content-Length': '4'})
print(c.sock.sent)

# The CONNECT request goes to the proxy first; the target's Host follows.
c = hc.HTTPConnection('proxy', 3128)
c.set_tunnel('target.example', 8443)
proxy = FakeSocket(b'HTTP/1.1 200 Connection established\r\nVia: p\r\n\r\n')
hc.socket.create_connection = lambda *a: proxy
c.request('GET', '/in')
print(proxy.sent)
print(c.get_proxy_response_headers().items())
c = hc.HTTPConnection('proxy', 3128)
c.set_tunnel('[::1]', 443)
hc.socket.create_connection = lambda *a: FakeSocket(b'HTTP/1.1 407 Proxy Auth\r\n\r\n')
try:
    c.connect()
except OSError as e:
    print('OSError', e)

# Interim replies: every 1xx but 101 goes, with its fields, ahead of the
# final reply; 101 is final.  A 1.x minor version beyond 1 reads as 1.1;
# a version not of the form DIGIT "." DIGIT is refused.
for raw in [b'HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n'
            b'HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok',
            b'HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nraw',
            b'HTTP/1.2 200 OK\r\n\r\n', b'HTTP/1.x 200 OK\r\n\r\n', b'HTTP/11 200 OK\r\n\r\n']:
    r = hc.HTTPResponse(FakeSocket(raw))
    try:
        r.begin()
        print(r.version, r.status, r.getheader('Link'), r.getheader('Upgrade'), r.read())
    except hc.UnknownProtocol as e:
        print('UnknownProtocol', e)

# Host fields: an absolute URL's authority without its userinfo, an empty
# port left out, IPv6 in brackets, a name beyond ASCII in IDNA form.
for host, url in [('h', 'http://user:pw@proxy.example:8080/p?q'), ('h', 'http://[::1]:81/'),
                  ('h', 'http://h:/x'), ('b\u00fccher.example', '/')]:
    c = hc.HTTPConnection(host)
    c.sock = FakeSocket()
    c.request('GET', url)
    print(c.sock.sent.split(b'\r\n')[1])
# A tunnel host is checked like the connection's own.
try:
    hc.HTTPConnection('h').set_tunnel('t.example\r\nX-Injected')
except hc.InvalidURL as e:
    print('InvalidURL', e)

# Code that manages the socket itself turns auto_open off: a send with no
# socket is then an error.  A subclass may wrap _send_output, through
# which endheaders() writes the head and the body.
c = hc.HTTPConnection('h')
c.auto_open = 0
try:
    c.request('GET', '/')
except hc.NotConnected as e:
    print('NotConnected', repr(e))


class Wrapped(hc.HTTPConnection):
    def _send_output(self, message_body=None, encode_chunked=False):
        print('before', type(message_body).__name__, encode_chunked, self.sock.sent)
        super()._send_output(message_body, encode_chunked)
        print('after', self.sock.sent)


for body in (b'xyz', [b'ab']):
    c = Wrapped('h')
    c.sock = FakeSocket()
    c.request('PUT', '/w', body=body)
