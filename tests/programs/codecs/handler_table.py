# Each codec with each standard error handler, encoding and decoding.
text = 'a\xe9\u20ac\ud800b'
handlers = ['strict', 'ignore', 'replace', 'backslashreplace', 'xmlcharrefreplace',
            'namereplace', 'surrogateescape', 'surrogatepass']
for codec in ['ascii', 'latin-1', 'utf-8', 'utf-16-le']:
    for h in handlers:
        try:
            r = repr(text.encode(codec, h))
        except UnicodeEncodeError as e:
            r = 'UnicodeEncodeError %d-%d' % (e.start, e.end)
        print(codec, h, r)

cases = [('ascii', b'a\xffb'), ('utf-8', b'a\xffb'), ('latin-1', b'a\xffb'),
         ('utf-16-le', b'a\x00\x00\xdcb\x00'), ('utf-32-le', b'a\x00\x00\x00\x00\xd8\x00\x00b\x00\x00\x00'),
         ('utf-7', b'a\xffb')]
for codec, data in cases:
    for h in ['strict', 'ignore', 'replace', 'backslashreplace', 'surrogateescape']:
        try:
            r = ascii(data.decode(codec, h))
        except UnicodeDecodeError as e:
            r = 'UnicodeDecodeError %d-%d %s' % (e.start, e.end, e.reason)
        print(codec, h, r)
