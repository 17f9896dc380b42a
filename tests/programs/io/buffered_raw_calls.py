# The raw calls a buffered reader makes: a read of n bytes takes the whole
# buffers it needs straight from the raw stream and only the tail through the
# buffer; read1 and peek make at most one raw call; a read of 0 bytes and a
# read served from the buffer make none.
import io


class Raw(io.RawIOBase):
    def __init__(self, data):
        self.data = data
        self.at = 0
        self.calls = []

    def readable(self):
        return True

    def readinto(self, b):
        self.calls.append(len(b))
        chunk = self.data[self.at:self.at + len(b)]
        b[:len(chunk)] = chunk
        self.at += len(chunk)
        return len(chunk)


def show(label, value, raw):
    print(label, value, raw.calls)
    raw.calls.clear()


raw = Raw(bytes(range(100)))
r = io.BufferedReader(raw, buffer_size=16)
show("read(0)", r.read(0), raw)
show("read(40)", len(r.read(40)), raw)          # 32 straight, then one fill
show("read(3)", len(r.read(3)), raw)            # from the buffer
show("peek", len(r.peek()), raw)                # 5 still buffered
show("read1(100)", len(r.read1(100)), raw)      # the buffered 5 only
show("read1(100)", len(r.read1(100)), raw)      # one raw call of 100
show("read(5) at end", r.read(5), raw)

raw = Raw(bytes(range(60)))
r = io.BufferedReader(raw, buffer_size=16)
show("read(33)", len(r.read(33)), raw)          # 32 straight, then one fill
show("read(20)", len(r.read(20)), raw)          # 15 buffered, then one fill
