# BufferedReader.read() with no size over a raw stream written in Python:
# one call of the raw class's readall() when it has one, else read() until
# empty bytes or None; bytes already buffered come first.
import io

class Counting(io.RawIOBase):
    def __init__(self, data, piece):
        self.data, self.piece, self.calls = data, piece, []
    def readable(self):
        return True
    def readinto(self, b):
        self.calls.append("readinto")
        n = min(len(b), self.piece, len(self.data))
        b[:n] = self.data[:n]
        self.data = self.data[n:]
        return n

class WithReadall(Counting):
    def readall(self):
        self.calls.append("readall")
        rest, self.data = self.data, b""
        return rest

raw = WithReadall(b"0123456789" * 1000, 7)
r = io.BufferedReader(raw, 16)
print(r.read(3), len(r.read()), raw.calls.count("readall"), r.read())

# Without an own readall, RawIOBase.readall reads in pieces.
raw = Counting(b"x" * 5000, 1000)
r = io.BufferedReader(raw)
print(len(r.read()), r.read())

# A class without readall at all (not derived from RawIOBase): read() calls.
class Bare:
    def __init__(self, pieces):
        self.pieces = list(pieces)
        self.closed = False
    def readable(self):
        return True
    def readinto(self, b):
        raise AssertionError("readinto not expected")
    def read(self, *args):
        print("read", args)
        return self.pieces.pop(0)
    def close(self):
        self.closed = True

print(io.BufferedReader(Bare([b"ab", b"cd", b""])).read())
print(io.BufferedReader(Bare([None])).read())
print(io.BufferedReader(Bare([b"ab", None])).read())

# What readall gives must be bytes or None.
class Wrong(io.RawIOBase):
    def readable(self):
        return True
    def readall(self):
        return bytearray(b"no")
try:
    io.BufferedReader(Wrong()).read()
except TypeError as e:
    print("TypeError", e)
