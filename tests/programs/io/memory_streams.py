# BytesIO and StringIO: positions, overwrites, growth, exports, newlines.
import _io

b = _io.BytesIO(b"hello\nworld")
print(b.read(2), b.tell(), b.readline(), b.read(), b.read(), b.tell())
print(b.seek(-3, 2), b.read(), b.seek(-100, 1), b.tell())
print(b.seek(3), b.write(b"LO"), b.getvalue())
print(b.seek(14), b.write(b"!"), b.getvalue())
print(b.truncate(5), b.tell(), b.getvalue(), b.truncate(), b.getvalue())
b.seek(0)
print(list(b), b.readable(), b.writable(), b.seekable(), b.isatty())
for args in [(-1,), (0, 3)]:
    try:
        b.seek(*args)
    except ValueError as e:
        print(e)
try:
    b.truncate(-1)
except ValueError as e:
    print(e)
try:
    b.seek(-100, 2)
except OSError as e:
    print(type(e).__name__, e.errno, b.tell())

# getbuffer: a writable view; no resize while it lives.
b = _io.BytesIO(b"abc")
v = b.getbuffer()
v[0] = ord("X")
print(b.getvalue(), len(v), v.readonly)
for op in [lambda: b.write(b"z"), lambda: b.truncate(1), lambda: b.close()]:
    try:
        op()
    except BufferError as e:
        print(e)
v.release()
b.write(b"z")
print(b.getvalue())
b.close()
print(b.closed)
for op in [b.getvalue, b.read, b.tell, b.getbuffer]:
    try:
        op()
    except ValueError as e:
        print(e)

# readinto between two streams whose views cross.
x = _io.BytesIO(b"1234")
y = _io.BytesIO(b"abcdef")
vx, vy = x.getbuffer(), y.getbuffer()
print(x.readinto(vy), y.readinto(vx), x.getvalue(), y.getvalue())
vx.release(); vy.release()
print(_io.BytesIO(b"xy").readinto(bytearray(5)), _io.BytesIO(bytearray(b"q")).read())

s = _io.StringIO("héllo\nwörld")
print(repr(s.read(3)), s.tell(), repr(s.readline()), repr(s.read()))
s.seek(1)
s.write("€€€€€")
print(repr(s.getvalue()), s.tell())
s.seek(15)
s.write("😀")
print(repr(s.getvalue()), len(s.getvalue()))
print(s.truncate(4), repr(s.getvalue()), s.tell())
print(s.seek(0, 2), s.seek(0, 1))
for args in [(1, 1), (1, 2)]:
    try:
        s.seek(*args)
    except OSError as e:
        print(type(e).__name__, e)
try:
    s.seek(-1)
except ValueError as e:
    print(e)

for nl in [None, "", "\n", "\r", "\r\n"]:
    s = _io.StringIO("a\nb\r\nc\rd", newline=nl)
    print(repr(nl), repr(s.getvalue()), s.readlines(), s.newlines)
s = _io.StringIO(newline="\r\n")
s.write("x\ny")
print(repr(s.getvalue()))
for bad in ["x", 1]:
    try:
        _io.StringIO(newline=bad)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
try:
    _io.StringIO().write(b"x")
except TypeError as e:
    print(e)
s = _io.StringIO("a\udcffb")
print(ascii(s.read()), s.line_buffering)
s.close()
try:
    s.read()
except ValueError as e:
    print(e)
print(s.closed)

# Pickling state of the in-memory streams.
b = _io.BytesIO(b"abcdef")
b.seek(2)
print(b.__getstate__())
b.tag = "t"
c = _io.BytesIO()
c.__setstate__(b.__getstate__())
print(c.read(), c.tag)
try:
    c.__setstate__((b"x",))
except TypeError as e:
    print(e)
s = _io.StringIO("héllo", newline="\r\n")
s.seek(3)
print(s.__getstate__())
t = _io.StringIO()
t.__setstate__(("xy\r\nz", "", 1, None))
print(repr(t.read()), t.__getstate__())

# Positions are machine-size integers.
for stream in [_io.BytesIO(), _io.StringIO()]:
    try:
        stream.seek(2 ** 31)
    except OverflowError as e:
        print(e, stream.tell())

# Saved-state checks of the memory streams, in their order: a tuple, an open
# stream, the exact length, then the items; and the texts around them.
import _io
def failure(call):
    try:
        call()
    except (TypeError, ValueError, BufferError) as e:
        return f"{type(e).__name__} {e}"
s, b = _io.StringIO("abc"), _io.BytesIO(b"abc")
print(failure(lambda: s.__setstate__(("a", None, 0))), "|", failure(lambda: s.__setstate__(["a", None, 0, None])))
print(failure(lambda: s.__setstate__((5, None, 0, None))), "|", failure(lambda: _io.StringIO(5)))
print(failure(lambda: b.__setstate__((b"a", 0))), "|", failure(lambda: b.__setstate__([b"a", 0, None])))
s.close(); b.close()
print(failure(lambda: s.__setstate__(("a", None, 0, None))), "|", failure(lambda: b.__setstate__((b"a", 0, None))))
print(_io.BytesIO.closed.__doc__, "|", _io.StringIO.__doc__.split("\n")[2])
