# Result objects: conversions between the str and bytes forms, _replace and
# geturl, and a netloc that NFKC would turn into delimiters.
from urllib.parse import urlsplit, urlparse, urldefrag, urlunsplit, urlunparse

s = urlsplit('https://u:p@[::1]:8443/a?b#c')
print(s.username, s.password, s.hostname, s.port)
b = s.encode()
print(b, b.port, b.hostname, b.password)
print(b.decode() == s, type(b.decode()).__name__)
print(s._replace(fragment='', query='z').geturl())
p = urlparse(b'ftp://h/d;type=i')
print(p.params, p.geturl(), p.decode().encode() == p)
d = urldefrag('a#b')
print(d.encode(), d.encode().geturl(), d.geturl())
print(urlunsplit((b'http', b'h', b'/', b'', b'')), urlunparse(['http', 'h', '', 'p', '', '']))
print(urlsplit('http://h').port, urlsplit('http://u@').hostname, urlsplit('http://@h').username)
try:
    urlsplit('http://ex\uff03ample.com/')
except ValueError as e:
    print('ValueError', 'NFKC' in str(e))
print(urlsplit('http://\u00e9xample.com/').netloc)
# Userinfo runs to the last "@" and splits at its first ":"; a zone after
# "%" keeps its case in either kind.
r = urlsplit('http://a@b:c@[v1.x]:81/')
print(r.username, r.password, r.hostname, r.port)
print(urlsplit(b'http://[FE80::A%25En0]/').hostname)
