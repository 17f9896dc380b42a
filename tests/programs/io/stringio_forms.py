# StringIO text built by writes at the end, then read, overwritten in the
# middle, truncated and written at the end again: positions count
# characters, the text keeps its exact characters through every step.
import io
import pickle

# Overwrite in the middle after appends, then write at the end again.
s = io.StringIO()
print(s.write("héllo wörld\n"), s.write("ab€"), s.tell())
s.seek(2)
print(s.write("XY"), s.tell(), repr(s.read(4)), s.tell())
s.seek(0, 2)
s.write("!")
print(s.tell(), repr(s.getvalue()))
s.write("tail")
print(s.tell(), repr(s.getvalue()))
s.seek(1)
s.write("€")
s.seek(0)
print(repr(s.read()), s.tell())

# Reads at scattered positions of non-ASCII text, forward and back.
s = io.StringIO()
for w in ["αβγ", "δεζ\n", "ηθ", "ι\n"]:
    s.write(w)
print(s.tell())
s.seek(5)
print(repr(s.read(3)), s.tell())
s.seek(4)
print(repr(s.read(1)))
s.seek(1)
print(repr(s.read(1)), repr(s.readline()), repr(s.readline()), repr(s.readline()), s.tell())
s.seek(0)
print(repr(s.readline(2)), s.tell(), list(s), s.tell())
s.seek(9)
print(repr(s.read()), repr(s.read()))

# Slices keep their own kind: ASCII parts of non-ASCII text are ASCII, and
# parts without the lone surrogate encode.
s = io.StringIO()
s.write("abc é \udc80 xyz" * 3)
s.seek(0)
first = s.read(3)
print(first, first.isascii(), s.read(3).encode(), repr(s.read(1)), s.tell())
s.seek(8)
print(s.readline().isascii(), s.getvalue().count("\udc80"))

# Writes past the end fill the gap with NUL characters, in either form.
s = io.StringIO("ab")
s.seek(5)
s.write("é")
print(repr(s.getvalue()), s.tell())
s = io.StringIO()
s.write("x")
s.seek(3)
s.write("y")
s.seek(1)
s.write("é")
s.seek(6)
s.write("z")
print(repr(s.getvalue()), s.tell())

# truncate keeps the position; the text keeps its exact characters.
s = io.StringIO()
s.write("añb€c")
print(s.truncate(3), s.tell(), repr(s.getvalue()))
s.write("Z")
print(repr(s.getvalue()), s.tell())
s = io.StringIO()
s.write("abc€")
s.truncate(3)
v = s.getvalue()
print(v, v.isascii(), repr(s.read()), s.tell())
s = io.StringIO()
s.write("ab\udc80")
s.truncate(2)
print(s.getvalue().encode())
s = io.StringIO()
s.write("αβγδ")
s.seek(3)
print(repr(s.read()), s.truncate(2), repr(s.getvalue()))
s.write("ε")
s.seek(3)
print(repr(s.read()), repr(s.getvalue()))
s.seek(1)
s.write("Ω")
s.seek(0)
s.truncate()
print(repr(s.getvalue()), s.write("new"), repr(s.getvalue()), s.tell())

# newline=None: "\r\n" and "\r" are written as "\n"; positions count the
# written text; newlines lists what was seen.
s = io.StringIO(newline=None)
print(s.write("a\r\nb\rc\n"), s.tell(), repr(s.getvalue()), sorted(s.newlines))
s.seek(0)
print(s.write("x\r\ny"), s.tell(), repr(s.getvalue()))
s.seek(0, 2)
s.write("é\r")
print(repr(s.getvalue()), s.tell())
s.seek(4)
print(s.readlines())
s = io.StringIO(newline=None)
s.write("plain\n")
print(repr(s.newlines))

# newline="": nothing is translated; lines end at "\r", "\n" or "\r\n".
s = io.StringIO(newline="")
s.write("é\rü\r\nö\n")
s.write("tail")
print(s.tell())
s.seek(0)
print(s.readlines())
s.seek(2)
s.write("\n")
s.seek(0)
print(s.readlines())

# newline="\r\n" and "\r": "\n" is written as the newline and counted so.
s = io.StringIO(newline="\r\n")
print(s.write("a\nb€\n"), s.tell(), repr(s.getvalue()))
s.seek(0)
print(s.readlines(), repr(s.readline()))
s.seek(0)
s.write("\n")
print(s.tell(), repr(s.getvalue()))
s.seek(0)
print(repr(s.readline(1)), repr(s.readline()), repr(s.readline()))
s = io.StringIO(newline="\r")
s.write("é\nx\n")
s.seek(0)
print(repr(s.getvalue()), s.readlines())

# The default newline="\n" writes text unchanged; lines end at "\n" only.
s = io.StringIO()
s.write("a\r\nb\rc")
s.seek(0)
print(s.readlines())

# A pickled stream keeps its text, position and mode.
s = io.StringIO(newline=None)
s.write("añ\r\nb")
s.seek(2)
t = pickle.loads(pickle.dumps(s))
print(repr(t.read()), t.tell())
t.write("€\r")
print(repr(t.getvalue()), repr(s.getvalue()))
s.seek(1)
s.write("Ñ")
u = pickle.loads(pickle.dumps(s))
print(repr(u.getvalue()), u.tell())

# Many writes, then reads from the middle.
s = io.StringIO()
for i in range(20000):
    s.write("ab€\n" if i % 2 else "x\n")
v = s.getvalue()
print(len(v), v.count("€"), s.tell())
s.seek(30000)
print(repr(s.readline()), repr(s.readline()), s.tell())
s.seek(29999)
print(repr(s.read(3)), s.tell())

# A value taken by getvalue() stays as it was while the stream goes on
# being written, truncated and overwritten.
s = io.StringIO()
s.write("é" * 5000)
v1 = s.getvalue()
s.write("x")
v2 = s.getvalue()
s.truncate(3)
v3 = s.getvalue()
s.write("y")
v4 = s.getvalue()
s.seek(0)
s.write("Ω")
v5 = s.getvalue()
print(len(v1), v1 == "é" * 5000, len(v2), v2[-2:], repr(v3), len(v4), repr(v4[-2:]), repr(v5[:4]))
print(v1.count("é"), v2.count("é"), v2 == v1 + "x", s.getvalue() == v5)

# Lone surrogates written one at a time stay separate characters.
s = io.StringIO()
s.write("\ud83d")
s.write("\ude00")
v = s.getvalue()
print(len(v), v == "\ud83d\ude00", v == "\U0001f600", ascii(v))

# A long text cut back to its ASCII part is ASCII again.
s = io.StringIO()
s.write("a" * 5000 + "€")
s.truncate(5000)
s.seek(5000)
s.write("b")
v = s.getvalue()
print(len(v), v.isascii(), v[-2:])
