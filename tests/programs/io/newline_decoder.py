# IncrementalNewlineDecoder: held-back carriage returns, translation, seen
# endings, and state words whose high bits survive the shift.
import _io
d = _io.IncrementalNewlineDecoder(None, translate=True)
print(repr(d.decode("a\r")), d.getstate(), repr(d.decode("\nb\rc")), d.newlines)
print(repr(d.decode("", final=True)), d.getstate())
d = _io.IncrementalNewlineDecoder(None, False)
print(repr(d.decode("x\r")), repr(d.decode("\r\n")), repr(d.decode("y\n", True)), d.newlines)
d.reset()
print(d.newlines, d.getstate())
d.setstate((b"", 1))
print(repr(d.decode("", True)))
class Inner:
    def __init__(self): self.flag = 2**63
    def decode(self, data, final): return data.decode("utf-8")
    def getstate(self): return (b"", self.flag)
    def setstate(self, st): print("inner setstate", st)
    def reset(self): print("inner reset")
d = _io.IncrementalNewlineDecoder(Inner(), True)
print(repr(d.decode(b"q\r\n\xc3\xa9\r")), d.getstate())
d.setstate((b"", 2**64 + 1))
d.reset()
try:
    _io.IncrementalNewlineDecoder(None, "yes")
except TypeError as e:
    print(e)
u = _io.IncrementalNewlineDecoder.__new__(_io.IncrementalNewlineDecoder)
try:
    u.decode("x")
except ValueError as e:
    print(e)
try:
    class Sub(_io.IncrementalNewlineDecoder): pass
except TypeError as e:
    print(e)
