# Reading through a text wrapper: a buffer that cannot be read is refused,
# a buffer whose read answers something that is not bytes-like is named in
# the error, tell() refuses while the wrapper is iterated until the loop ends
# or a flush, and seek() checks its cookie in order.
import io


def attempt(f):
    try:
        return repr(f())
    except Exception as e:
        return f"{type(e).__name__}: {e}"


w = io.TextIOWrapper(io.BufferedWriter(io.BytesIO()), encoding="utf-8")
print(attempt(w.read), attempt(lambda: w.read(2)), attempt(w.readline), attempt(lambda: next(w)))
print(attempt(lambda: w.write("still writes")))


class Read1Str(io.BufferedIOBase):
    def readable(self):
        return True

    def read1(self, n=-1):
        return "text"


class ReadStr:
    closed = False

    def readable(self):
        return True

    def writable(self):
        return False

    def seekable(self):
        return False

    def read(self, n=-1):
        return "text"

    def flush(self):
        pass

    def close(self):
        self.closed = True


print(attempt(lambda: io.TextIOWrapper(Read1Str(), encoding="ascii").read(3)))
print(attempt(lambda: io.TextIOWrapper(ReadStr(), encoding="ascii").readline()))

t = io.TextIOWrapper(io.BytesIO(b"a\nb\nc\n"), encoding="ascii")
seen = []
for line in t:
    seen.append(attempt(t.tell))
    if line == "b\n":
        t.flush()
        seen.append(attempt(t.tell))
        seen.append(attempt(lambda: t.seek(0, 1)))
print(seen)
print(attempt(t.tell))

t = io.TextIOWrapper(io.BytesIO(b"abc"), encoding="ascii")
print(attempt(lambda: t.seek(1.5)), attempt(lambda: t.seek(-1)), attempt(lambda: t.seek(0.0, 1)),
      attempt(lambda: t.seek(1, 7)))
