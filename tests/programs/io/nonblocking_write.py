# A buffered writer over a raw stream that cannot take more (write returns
# None): BlockingIOError reports in characters_written how many bytes of the
# call were kept, exactly those are written by the next flush, never more.
import _io

class Raw(_io._RawIOBase):
    def __init__(self, budget):
        self.budget = budget
        self.got = b""
    def writable(self):
        return True
    def write(self, b):
        if self.budget == 0:
            return None
        n = min(len(b), self.budget)
        self.budget -= n
        self.got += bytes(b[:n])
        return n

def attempt(w, data):
    try:
        print("wrote", w.write(data))
    except BlockingIOError as e:
        print("blocked", e.errno, e.characters_written, str(e))

# The pending bytes cannot be flushed: only the free space is taken.
raw = Raw(0)
w = _io.BufferedWriter(raw, 8)
attempt(w, b"abc")
attempt(w, b"0123456789")
attempt(w, b"x")
raw.budget = 100
w.flush()
print(raw.got)

# Fits the free space after a failed flush: no error.
raw = Raw(2)
w = _io.BufferedWriter(raw, 8)
attempt(w, b"abcdef")
attempt(w, b"ghi")
print(raw.got)
raw.budget = 100
w.flush()
print(raw.got)

# Data larger than the buffer goes to the raw stream directly; when it
# blocks, one buffer's worth more is kept.
raw = Raw(3)
w = _io.BufferedWriter(raw, 4)
attempt(w, b"0123456789")
print(raw.got)
raw.budget = 100
w.flush()
print(raw.got)
attempt(w, b"0123456789")
print(raw.got)
w.flush()
print(raw.got)

# flush itself reports 0.
raw = Raw(0)
w = _io.BufferedWriter(raw, 8)
w.write(b"ab")
try:
    w.flush()
except BlockingIOError as e:
    print("flush blocked", e.characters_written)
