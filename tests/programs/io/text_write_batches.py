# Writing through a text wrapper: pending text goes to the buffer before a
# write that would take it past the chunk size, a single write larger than a
# chunk goes over in one piece, and a buffer that cannot be written is
# refused with "not writable".
import io


class Logged(io.BytesIO):
    def __init__(self):
        super().__init__()
        self.log = []

    def write(self, b):
        self.log.append(bytes(b))
        return super().write(b)


b = Logged()
t = io.TextIOWrapper(b, encoding="ascii")
t._CHUNK_SIZE = 10
t.write("123456")
t.write("abcdef")
print(b.log)
t.write("xyz")
print(b.log)
t.flush()
print(b.log, b.getvalue())

b = Logged()
t = io.TextIOWrapper(b, encoding="ascii")
t._CHUNK_SIZE = 10
t.write("123456789012")
print(b.log)

r = io.TextIOWrapper(io.BufferedReader(io.BytesIO(b"data")), encoding="utf-8")
try:
    r.write("a")
except io.UnsupportedOperation as e:
    print("UnsupportedOperation:", e)
print(r.read())
print(io.TextIOWrapper.write.__text_signature__)
