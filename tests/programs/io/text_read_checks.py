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

# The decoder's state is checked while positions are kept: a state that is
# not a (bytes, int) pair, or flags beyond a signed 32-bit word, fail the
# read; while the wrapper is iterated no state is asked for.
import codecs


class StateDecoder(codecs.IncrementalDecoder):
    state = (b"", 0)

    def decode(self, data, final=False):
        return bytes(data).decode("ascii")

    def getstate(self):
        return self.state


class ListState(StateDecoder):
    state = [b"", 0]


class TextState(StateDecoder):
    state = ("", 0)


class WideState(StateDecoder):
    state = (b"", 2 ** 40)


decoders = {"list-state": ListState, "text-state": TextState, "wide-state": WideState}


def find(name):
    cls = decoders.get(name.replace("_", "-"))
    if cls is None:
        return None
    return codecs.CodecInfo(lambda s, errors="strict": (s.encode("ascii"), len(s)),
                            lambda b, errors="strict": (bytes(b).decode("ascii"), len(b)),
                            incrementaldecoder=cls, name=name)


codecs.register(find)
for name in decoders:
    print(name, attempt(lambda: io.TextIOWrapper(io.BytesIO(b"x\ny\n"), encoding=name).readline()))
print([line for line in io.TextIOWrapper(io.BytesIO(b"x\ny\n"), encoding="wide-state")])
