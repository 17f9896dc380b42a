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
