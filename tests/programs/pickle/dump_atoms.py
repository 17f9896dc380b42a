# Golden bytes of the atoms (None, bool, int, float), str and bytes at each
# protocol, computed by hand from the stream format.
import pickle

def check(obj, proto, want):
    got = pickle.dumps(obj, proto)
    if got != want:
        print("MISMATCH", repr(obj)[:40], proto, got[:60], want[:60])

def framed(proto, body):
    # PROTO, then one frame around body when it holds 4 bytes or more.
    head = bytes([0x80, proto])
    if len(body) < 4:
        return head + body
    return head + b"\x95" + len(body).to_bytes(8, "little") + body

print("dumps(1):", pickle.dumps(1))
cases = [
    (None, 0, b"N."), (None, 2, b"\x80\x02N."), (None, 5, b"\x80\x05N."),
    (True, 0, b"I01\n."), (False, 1, b"I00\n."),
    (True, 2, b"\x80\x02\x88."), (False, 4, b"\x80\x04\x89."),
    (-1, 0, b"I-1\n."), (2**31 - 1, 0, b"I2147483647\n."),
    (2**31, 0, b"L2147483648L\n."), (-2**31 - 1, 0, b"L-2147483649L\n."),
    (0, 1, b"K\x00."), (255, 1, b"K\xff."), (256, 1, b"M\x00\x01."),
    (65535, 1, b"M\xff\xff."), (65536, 1, b"J\x00\x00\x01\x00."),
    (2**31, 1, b"L2147483648L\n."),
    (0, 2, b"\x80\x02K\x00."), (255, 2, b"\x80\x02K\xff."),
    (256, 2, b"\x80\x02M\x00\x01."), (-1, 2, b"\x80\x02J\xff\xff\xff\xff."),
    (-2**31, 2, b"\x80\x02J\x00\x00\x00\x80."),
    (2**31, 2, b"\x80\x02\x8a\x05\x00\x00\x00\x80\x00."),
    (-2**31 - 1, 2, b"\x80\x02\x8a\x05\xff\xff\xff\x7f\xff."),
    (2**63, 2, b"\x80\x02\x8a\x09" + b"\x00" * 7 + b"\x80\x00."),
    (-2**63, 2, b"\x80\x02\x8a\x08" + b"\x00" * 7 + b"\x80."),
    (-2**63 - 1, 3, b"\x80\x03\x8a\x09" + b"\xff" * 7 + b"\x7f\xff" + b"."),
    (2**2031, 2, b"\x80\x02\x8a\xff" + b"\x00" * 253 + b"\x80\x00."),
    (2**2039, 2, b"\x80\x02\x8b\x00\x01\x00\x00" + b"\x00" * 254 + b"\x80\x00."),
    (1.5, 0, b"F1.5\n."), (0.1, 0, b"F0.1\n."), (-0.0, 0, b"F-0.0\n."),
    (float("inf"), 0, b"Finf\n."), (1e100, 0, b"F1e+100\n."),
    (1.0, 1, b"G?\xf0\x00\x00\x00\x00\x00\x00."),
    (-2.0, 2, b"\x80\x02G\xc0\x00\x00\x00\x00\x00\x00\x00."),
    (1.0, 5, framed(5, b"G?\xf0\x00\x00\x00\x00\x00\x00.")),
    # str: raw-unicode-escape text at protocol 0, UTF-8 (surrogatepass) after.
    ("\u20ac\n\\", 0, b"V\\u20ac\\u000a\\u005c\np0\n."),
    ("\xe9", 0, b"V\xe9\np0\n."),
    ("\x00\r\x1a", 0, b"V\\u0000\\u000d\\u001a\np0\n."),
    ("\U0001f600", 0, b"V\\U0001f600\np0\n."),
    ("ab", 1, b"X\x02\x00\x00\x00abq\x00."),
    ("\ud800", 3, b"\x80\x03X\x03\x00\x00\x00\xed\xa0\x80q\x00."),
    ("\xe9", 3, b"\x80\x03X\x02\x00\x00\x00\xc3\xa9q\x00."),
    ("ab", 4, framed(4, b"\x8c\x02ab\x94.")),
    ("a" * 256, 4, framed(4, b"X\x00\x01\x00\x00" + b"a" * 256 + b"\x94.")),
    # bytes: by reduction below protocol 3.
    (b"", 2, b"\x80\x02c__builtin__\nbytes\nq\x00)Rq\x01."),
    (b"ab", 0, b"c_codecs\nencode\np0\n(Vab\np1\nVlatin1\np2\ntp3\nRp4\n."),
    (b"\xe9\x00", 1, b"c_codecs\nencode\nq\x00(X\x03\x00\x00\x00\xc3\xa9\x00q\x01X\x06\x00\x00\x00latin1q\x02tq\x03Rq\x04."),
    (b"ab", 3, b"\x80\x03C\x02abq\x00."),
    (b"x" * 256, 3, b"\x80\x03B\x00\x01\x00\x00" + b"x" * 256 + b"q\x00."),
    # A payload of 65535 bytes stays in the frame; one of 65536 bypasses it.
    (b"y" * 65535, 4, framed(4, b"B\xff\xff\x00\x00" + b"y" * 65535 + b"\x94.")),
    (b"z" * 65536, 4, b"\x80\x04B\x00\x00\x01\x00" + b"z" * 65536 + b"\x94."),
    (bytearray(b"x"), 5, framed(5, b"\x96\x01" + b"\x00" * 7 + b"x\x94.")),
    (bytearray(), 2, b"\x80\x02c__builtin__\nbytearray\nq\x00)Rq\x01."),
    (bytearray(b"x"), 3, b"\x80\x03cbuiltins\nbytearray\nq\x00C\x01xq\x01\x85q\x02Rq\x03."),
]
for obj, proto, want in cases:
    check(obj, proto, want)
print("checked", len(cases) > 50)

# A subclass of int is not an atom: it is pickled by reduction.
class MyInt(int):
    pass
data = pickle.dumps(MyInt(5), 2)
print(b"K\x05\x85" in data, data.startswith(b"\x80\x02c__main__\nMyInt\n"))
