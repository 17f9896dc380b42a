# A codec with only plain encode and decode functions serves a text stream
# through the stateless wrappers; characters cut by chunk ends come out whole.
import _io, _codecs

calls = []
def search(name):
    if name == "plain8":
        def enc(s, errors="strict"):
            calls.append("enc")
            return (s.encode("utf-8", errors), len(s))
        def dec(b, errors="strict"):
            calls.append("dec")
            return (bytes(b).decode("utf-8", errors), len(b))
        return (enc, dec, None, None)
    return None
_codecs.register(search)

b = _io.BytesIO()
t = _io.TextIOWrapper(b, encoding="plain8")
t.write("é€😀\nok")
t.flush()
print(b.getvalue(), calls.count("enc") > 0)
t.detach()

b.seek(0)
r = _io.TextIOWrapper(b, encoding="plain8")
r._CHUNK_SIZE = 1
print(repr(r.read()))

r = _io.TextIOWrapper(_io.BytesIO(b"ok\xff"), encoding="plain8")
try:
    r.read()
except UnicodeDecodeError as e:
    print("UnicodeDecodeError", e.start)
r = _io.TextIOWrapper(_io.BytesIO(b"ab\xe2\x82"), encoding="plain8")
r._CHUNK_SIZE = 1
try:
    r.read()
except UnicodeDecodeError as e:
    print("cut at the end of the file", e.start, e.end)
print(_io.StatelessIncrementalDecoder.__name__, _io.StatelessIncrementalEncoder.__module__)
