# tell() and seek() on text files in codecs of the registry (multibyte,
# stateful, with a byte order mark, single-byte): a cookie from anywhere in
# a read takes a later seek() back to the same character.
import tempfile, os

CJK = ["first line\n", "日本語の行\n", "mixed ひらがな and ASCII\n", "\n",
       "crlf カタカナ\r\n", "漢字 ok\n", "last without newline"]
RU = ["Первая строка\n", "вторая, и ещё\n", "\n", "конец"]
CASES = [("utf-16", CJK), ("shift_jis", CJK), ("iso2022_jp", CJK),
         ("gb18030", CJK), ("cp1251", RU)]

tmp = tempfile.TemporaryDirectory()

def make(enc, lines):
    path = os.path.join(tmp.name, enc)
    with open(path, "wb") as f:
        f.write("".join(lines).encode(enc))
    return path

for enc, lines in CASES:
    path = make(enc, lines)
    expect = [l.replace("\r\n", "\n") for l in lines]
    for chunk in (8192, 16, 3):
        with open(path, encoding=enc) as f:
            f._CHUNK_SIZE = chunk
            start = f.tell()
            saved = []
            while True:
                cookie = f.tell()
                line = f.readline()
                if not line:
                    break
                saved.append((cookie, line))
            read_ok = [l for _, l in saved] == expect
            # Back to each line, last first; then on to the end from one.
            back_ok = True
            for cookie, line in reversed(saved):
                back_ok = back_ok and f.seek(cookie) == cookie and f.readline() == line
            f.seek(saved[2][0])
            rest_ok = f.read() == "".join(expect[2:])
            print(enc, chunk, start, read_ok, back_ok, rest_ok)

# read(1) steps across chunk boundaries: every cookie leads back to the
# rest of the text from that character.
for enc, lines in CASES:
    path = make(enc, lines)
    text = "".join(lines).replace("\r\n", "\n")
    with open(path, encoding=enc, newline="") as f:
        f._CHUNK_SIZE = 5
        cookies = []
        got = ""
        while True:
            cookies.append(f.tell())
            c = f.read(1)
            if not c:
                break
            got += c
        raw = "".join(lines)
        ok = got == raw
        for i in (len(cookies) - 2, 0, 7, 3, len(cookies) // 2, 1):
            f.seek(cookies[i])
            ok = ok and f.read() == raw[i:]
        # seek(0, 1) stays where the reading is.
        f.seek(cookies[4])
        f.read(3)
        here = f.tell()
        ok = ok and f.seek(0, 1) == here and f.read(2) == raw[7:9]
    print(enc, "read(1)", ok)

# A write after reads goes where the next unread character begins.
path = os.path.join(tmp.name, "rw")
with open(path, "wb") as f:
    f.write("日本\nabcd\nxy".encode("shift_jis"))
with open(path, "r+", encoding="shift_jis") as f:
    f._CHUNK_SIZE = 4
    print(repr(f.readline()))
    f.write("書く")
    f.seek(0)
    print(repr(f.read()))

# Cookies no tell() gives.
with open(make("gb18030", CJK), encoding="gb18030") as f:
    for bad in (-1, -(1 << 70)):
        try:
            f.seek(bad)
        except ValueError as e:
            print("ValueError", e)
    try:
        f.seek(1000 << 64)
        f.read()
    except OSError as e:
        print("OSError", e)
tmp.cleanup()

# read() of everything at once: newlines translated (or not) and recorded.
import io
for data in ["a\nb", "a\r\nb\rc"]:
    for nl in [None, ""]:
        f = io.TextIOWrapper(io.BytesIO(data.encode("gb18030")), encoding="gb18030", newline=nl)
        print(repr(f.read()), repr(f.newlines), f.tell())

# UTF-16 writes its byte order mark only at the start of a file: not after
# a seek() to a later cookie, not when appending.
import tempfile, os
with tempfile.TemporaryDirectory() as d:
    p = os.path.join(d, "u16")
    with open(p, "w", encoding="utf-16") as f:
        f.write("ab\ncd\n")
    with open(p, "r+", encoding="utf-16") as f:
        f.readline()
        f.seek(f.tell())
        f.write("XY")
    with open(p, "a", encoding="utf-16") as f:
        f.write("Z")
    with open(p, "rb") as f:
        print(f.read())
