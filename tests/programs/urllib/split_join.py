from urllib.parse import (urlparse, urlsplit, urlunsplit, urlunparse, urljoin,
                          urldefrag, ParseResultBytes)

# Parts, properties and the round trip.
r = urlparse('HTTP://User:Pw@Example.COM:8080/p/a;x=1?q=1&r#frag')
print(r)
print(r.hostname, r.port, r.username, r.password)
print(r.geturl())
s = urlsplit('http://[FE80::1%25Eth0]:80/x')
print(s.netloc, s.hostname, s.port, s.path)
print(urlsplit('//host/p'), urlsplit('mailto:me@x.org'))
print(urlsplit('  \x01http://a/b\tc\r\n?d'))
print(urlsplit('path/only#f', allow_fragments=False))
print(urlparse('x', scheme='ftp').scheme, urlsplit('1http:x').scheme == '')
print(urlsplit('http://a@b@c:/').hostname, urlsplit('http://a@b@c:/').username, urlsplit('http://c:/').port)

# Ports that cannot be used.
for u in ['http://h:65536/', 'http://h:x1/', 'http://h:-1/']:
    try:
        urlsplit(u).port
    except ValueError as e:
        print('ValueError', e)
# Brackets must match and hold an IPv6 address or an IPvFuture one.
for u in ['http://[::1/', 'http://::1]/', 'http://[1.2.3.4]/', 'http://[vz.x]/']:
    try:
        urlsplit(u)
    except ValueError as e:
        print('ValueError', e)
print(urlsplit('http://[v1.x:y]/').hostname)

# Unsplitting.
print(urlunsplit(('http', 'h', 'p', 'q', 'f')), urlunsplit(('http', '', '/p', '', '')))
print(urlunparse(('', '', 'a', 'b', '', '')), urlunsplit(('', '', '//p', '', '')))
print(urlunsplit(('mailto', '', 'me@x', '', '')))

# Bytes in, bytes out; mixing is refused.
b = urlparse(b'http://u@h:1/p')
print(b, b.hostname, b.port, b.username)
print(b.decode().geturl(), urlsplit('http://h/').encode())
print(isinstance(b, ParseResultBytes))
try:
    urljoin('http://a/', b'b')
except TypeError as e:
    print('TypeError', e)

# The resolution examples of RFC 3986, normal and abnormal.
base = 'http://a/b/c/d;p?q'
for ref in ['g:h', 'g', './g', 'g/', '/g', '//g', '?y', 'g?y', '#s', 'g#s',
            'g?y#s', ';x', 'g;x', 'g;x?y#s', '', '.', './', '..', '../',
            '../g', '../..', '../../', '../../g', '../../../g', '../../../../g',
            '/./g', '/../g', 'g.', '.g', 'g..', '..g', './../g', './g/.',
            'g/./h', 'g/../h', 'g;x=1/./y', 'g;x=1/../y', 'g?y/./x', 'g#s/../x']:
    print(repr(ref), urljoin(base, ref))
print(urljoin('http://a', 'b'), urljoin('http://a/b', 'https://c/d'), urljoin('', 'x'))
print(urljoin('mailto:a@b', 'c'), urljoin(b'http://a/b/', b'../c'))

print(urldefrag('http://a/b#c'), urldefrag('http://a/b'))
print(urldefrag(b'x#y'), urldefrag('http://a/b#c').geturl())
