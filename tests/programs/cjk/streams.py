# Stream readers and writers of the multibyte codecs, and text files.
import codecs
import io
import os
import tempfile

def show(call):
    try:
        return ascii(call())
    except Exception as e:
        return "%s: %s" % (type(e).__name__, e)

class OneByte:
    """A stream that hands out one byte per read call and logs the calls."""
    def __init__(self, data):
        self.data = data
        self.calls = []
    def read(self, *args):
        self.calls.append(args)
        chunk, self.data = self.data[:1], self.data[1:]
        return chunk
    readline = read

GbkReader = codecs.getreader("gbk")
GbkWriter = codecs.getwriter("gbk")

src = OneByte("中".encode("gbk"))
r = GbkReader(src)
print(ascii(r.read(0)), src.calls)
print(ascii(r.read(1)), src.calls)

r = GbkReader(io.BytesIO(b"ab\x81"))
print(show(lambda: r.read()))
print(show(lambda: r.read()))
r = GbkReader(io.BytesIO(b"ab\x81"), "replace")
print(show(lambda: r.read()))

class StrStream:
    def read(self, *args):
        return "text"
print(show(lambda: GbkReader(StrStream()).read()))
r = GbkReader(io.BytesIO(b""))
try:
    r.read(size=1)
except TypeError:
    print("TypeError for a keyword size")
print(show(lambda: r.read(1.5)))
print(show(lambda: GbkReader(io.BytesIO("一\r\n二\n三".encode("gbk"))).readlines()))
r = GbkReader(io.BytesIO("一\n二\n".encode("gbk")))
print(show(lambda: r.readline()), show(lambda: r.readline()), show(lambda: r.readline()))
print(show(lambda: GbkReader(io.BytesIO(b""), None)))

class Log:
    def __init__(self):
        self.writes = []
    def write(self, b):
        self.writes.append(b)
log = Log()
w = GbkWriter(log)
w.write("")
w.write(5)
w.writelines(["中", "a", "文"])
w.writelines([])
print(log.writes)
print(show(lambda: w.writelines({"a"})))
try:
    w.stream = None
except AttributeError:
    print(w.stream is log, "stream is read-only")

hz_log = Log()
w = codecs.getwriter("hz")(hz_log)
w.write("\u4e00")
w.reset()
print(hz_log.writes)
jl = Log()
w = codecs.getwriter("euc_jis_2004")(jl)
w.write("\u304b")
print(jl.writes)
w.reset()
print(jl.writes)
w.reset()
print(jl.writes)

jl = Log()
w = codecs.getwriter("iso2022_jp_2004")(jl)
w.write("\u304b")
w.reset()
print(jl.writes)

# round trip through BytesIO with each codec's reader and writer
for name in ("shift_jis", "gb18030", "iso2022_jp", "hz", "euc_kr", "big5"):
    buf = io.BytesIO()
    w = codecs.getwriter(name)(buf)
    w.write("abc\n")
    w.write("中文" if name in ("gb18030", "hz", "big5") else "\u4e00\u3042" if name != "euc_kr" else "한국")
    w.write("\nend\n")
    buf.seek(0)
    print(name, ascii(codecs.getreader(name)(buf).read()))

# text files: readline, tell and seek across chunks
TEXTS = {
    "shift_jis": "".join("行%d: 日本語テキスト\n" % i for i in range(3000)),
    "gb18030": "".join("第%d行：中文 \U00010000\n" % i for i in range(3000)),
    "iso2022_jp": "".join("%d あいう ABC 漢字\n" % i for i in range(3000)),
}
with tempfile.TemporaryDirectory() as tmp:
    for name, text in TEXTS.items():
        path = os.path.join(tmp, name + ".txt")
        with open(path, "w", encoding=name) as f:
            f.write(text)
        with open(path, "rb") as f:
            raw = f.read()
        ok_bytes = raw == text.encode(name)
        lines = text.splitlines(True)
        # line starts as byte positions (every line ends in ASCII, so each
        # starts in the initial shift state)
        marks = []
        pos = 0
        for i, line in enumerate(lines):
            if i % 997 == 0:
                marks.append((pos, i))
            pos += len(line.encode(name))
        with open(path, encoding=name) as f:
            for i in range(len(lines)):
                if f.readline() != lines[i]:
                    print(name, "line", i, "differs")
                    break
            rest = f.read()
            at_end = f.tell() == len(raw)
            good = True
            for pos, i in reversed(marks):
                f.seek(pos)
                if f.readline() != lines[i]:
                    good = False
            f.seek(marks[-1][0])
            tail = f.read()
        print(name, ok_bytes, rest == "", at_end, good, tail == "".join(lines[marks[-1][1]:]))
