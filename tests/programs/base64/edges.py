# base64 beyond the common paths: the file interface over short reads and
# many lines, Base32 padding counts and map01, where Ascii85 and Base85
# report the first fault of their input, Ascii85 framing against wrapcol,
# and the buffer checks of the line interface.
import array
import binascii
import io
from base64 import *


def show(label, f):
    try:
        print(label, repr(f()))
    except (TypeError, ValueError) as e:
        print(label, type(e).__name__, e)


class Trickle(io.RawIOBase):
    """Gives at most 10 bytes per read, as a pipe may."""

    def __init__(self, data):
        self.data = data

    def readable(self):
        return True

    def readinto(self, buf):
        n = min(len(buf), 10, len(self.data))
        buf[:n] = self.data[:n]
        self.data = self.data[n:]
        return n


data = bytes(range(130))
out = io.BytesIO()
encode(Trickle(data), out)
print(out.getvalue() == encodebytes(data), [len(line) for line in out.getvalue().split(b"\n")])
empty = io.BytesIO()
encode(io.BytesIO(b""), empty)
back = io.BytesIO()
decode(io.BytesIO(b"YQ==\nYg==\n"), back)   # each line is decoded on its own
print(empty.getvalue(), back.getvalue())
print([len(line) for line in encodebytes(bytes(57)).split(b"\n")],
      [len(line) for line in encodebytes(bytes(58)).split(b"\n")],
      encodebytes(array.array("B", b"abc")))
show("encodebytes int array", lambda: encodebytes(array.array("i", [1])))
show("encodebytes 2-D", lambda: encodebytes(memoryview(b"abcd").cast("B", (2, 2))))
show("decodebytes str", lambda: decodebytes("YQ=="))

print(b64decode("-_8=", "-_"), b64decode(b"-_8=", b"-_", validate=True))

# Every count of "=" in a Base32 group: 0, 1, 3, 4 and 6 are valid.
for text in [b"MFRGGZDF", b"MFRGGZA=", b"MFRGGZ==", b"MFRGG===", b"MFRA====",
             b"MFR=====", b"ME======", b"M======="]:
    show(text, lambda: b32decode(text))
show("1E map01 I", lambda: b32decode(b"1E======", map01=b"I"))
show("1E map01 L", lambda: b32decode(b"1E======", map01="L"))
show("1E no map01", lambda: b32decode(b"1E======"))

# Ascii85: the earliest fault wins; short last groups decode and overflow too.
for text in [b"!z9v", b"!v9z", b"rr", b"s8W", b"9j~qo^"]:
    show(text, lambda: a85decode(text))
show("ignorechars ~", lambda: a85decode(b"9j~qo^", ignorechars=b"~"))
show("two y", lambda: a85decode(b"yy", foldspaces=True))
print(a85encode(b"\0\0"), a85encode(b"\0\0", pad=True), a85encode(b"\0" * 5), a85encode(b"\0" * 5, pad=True))
# The closing ~> stays on the last line only when it fits.
print(a85encode(b"Man ", adobe=True, wrapcol=9), a85encode(b"Man ", adobe=True, wrapcol=8),
      a85encode(b"", adobe=True, wrapcol=1), a85encode(b"Man Man ", wrapcol=5))

# Base85: overflow of an earlier hunk comes before a bad character later;
# a bad character inside a hunk comes before that hunk's overflow.
for text in [b'|NsC1"', b"00000|NsC1", b'|Ns"1']:
    show(text, lambda: b85decode(text))
show("z85 %%%%%", lambda: z85decode(b"%%%%%"))
print(b85encode(b"\xff\xff"), b85decode(b"|Nj"))

# Base16 both ways over every byte value, any bytes-like input, leading
# zero bytes, and which fault is reported first.
print(b16encode(bytes(range(256))) == "".join(f"{i:02X}" for i in range(256)).encode(),
      b16decode(bytes(range(256)).hex(), casefold=True) == bytes(range(256)))
print(b16encode(bytearray(b"\x00\xff")), b16encode(memoryview(b"\x7f\x80")), b16encode(b""),
      b16decode(b""), b16decode(bytearray(b"000001")), b16decode("aBcD", casefold=True))
for label, call in [("ABG", lambda: b16decode(b"ABG")), ("AB CD", lambda: b16decode(b"AB CD")),
                    ("0g casefold", lambda: b16decode(b"0g", casefold=True)),
                    ("abc casefold", lambda: b16decode(b"abc", casefold=True)),
                    ("non-ASCII str", lambda: b16decode("\xe9")), ("encode str", lambda: b16encode("ab"))]:
    show(label, call)

# Only Ascii85 folds words: "z" always, "y" only with foldspaces and only
# for a whole word of spaces (a padded tail of spaces is not one).
print(a85encode(b" " * 8 + bytes(4) + b"  ", foldspaces=True), a85encode(b"    "),
      a85encode(b"   ", foldspaces=True), a85encode(b"   ", foldspaces=True, pad=True))
print(b85encode(bytes(4)), z85encode(bytes(4)), b85encode(b"    "),
      b85encode(b"\xff" * 4), z85encode(b"\xff" * 4), a85encode(b"\xff" * 4))
