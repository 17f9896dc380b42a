# Malformed streams: each format error of the reader with its class and text.
import _pickle


def u64(n):
    return n.to_bytes(8, 'little')


BIG = 2**31
cases = [
    ('empty input', b''),
    ('no STOP', b'N'),
    ('byte 0xff', b'\xff'),
    ('byte 0x00', b'\x00'),
    ('single quote', b"'"),
    ('double quote', b'"'),
    ('backslash', b'\\'),
    ('line feed', b'\n'),
    ('letter', b'Z'),
    ('cut BININT', b'J\x01\x02'),
    ('line without LF', b'I12'),
    ('INT line too short', b'I\n.'),
    ('STRING line too short', b"S'\n."),
    ('cut BINUNICODE', b'X\x05\x00\x00\x00ab'),
    ('frame too short for its operation', b'\x95' + u64(3) + b'J\x01\x02\x03\x04.'),
    ('FRAME inside a frame', b'\x95' + u64(12) + b'\x95' + u64(1) + b'N..'),
    ('FRAME header cut by its frame', b'\x95' + u64(5) + b'\x95' + u64(1) + b'N.'),
    ('BINUNICODE 2**31', b'X\x00\x00\x00\x80'),
    ('BINBYTES 2**31', b'B\x00\x00\x00\x80'),
    ('BINUNICODE8 2**31', b'\x8d' + u64(BIG)),
    ('BINBYTES8 2**31', b'\x8e' + u64(BIG)),
    ('BYTEARRAY8 2**31', b'\x96' + u64(BIG)),
    ('FRAME 2**31', b'\x95' + u64(BIG)),
    ('BINBYTES 2**31-1', b'B\xff\xff\xff\x7f'),
    ('negative BINSTRING', b'T\xff\xff\xff\xff'),
    ('negative LONG4', b'\x8b\xff\xff\xff\xff'),
    ('PROTO 6', b'\x80\x06.'),
    ('INT not UTF-8', b'I\xff\n.'),
    ('INT hexadecimal', b'I0x10\n.'),
    # The trailing NEL and space are white space and trimmed; the soft hyphen
    # inside is not printable.
    ('INT with escapes', b'I a\xc2\xad\tb"c\\d\x01\xc2\x85 \n.'),
    ('LONG not decimal', b'L12LL\n.'),
    ('FLOAT word', b'Fabc\n.'),
    ('FLOAT not UTF-8', b'F\xff\n.'),
    ('FLOAT underscore', b'F1_0\n.'),
    ('STRING unquoted', b'Sabc\n.'),
    ('STRING quotes differ', b'S\'abc"\n.'),
    ('PERSID not ASCII', b'P\xc3\xa9\n.'),
    ('PERSID not UTF-8', b'P\xff\n.'),
    ('GET word', b'gx\n.'),
    ('GET empty after trim', b'g  \n.'),
    ('GET 2**31', b'g2147483648\n.'),
    ('GET -1', b'g-1\n.'),
    ('PUT -1', b'Np-1\n.'),
    ('BINGET empty memo', b'h\x05.'),
    ('GET empty memo', b'g7\n.'),
    ('LONG_BINGET empty memo', b'j\x00\x00\x00\x01.'),
    ('APPEND on empty stack', b'a.'),
    ('STOP below a mark', b'N(.'),
    ('TUPLE1 above a mark', b'N(\x85.'),
    ('TUPLE without MARK', b't.'),
    ('POP on empty stack', b'0.'),
    ('DICT odd', b'(Nd.'),
    ('SETITEMS odd', b'}(Nu.'),
]

for label, data in cases:
    try:
        r = _pickle.loads(data)
    except Exception as e:
        print(label + ':', type(e).__name__ + ':', e)
    else:
        print(label + ': loaded', repr(r))

print(issubclass(_pickle.UnpicklingError, _pickle.PickleError))
