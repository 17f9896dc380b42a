# Hand-written streams of the binary opcodes: the value each one loads.
import _pickle


def u64(n):
    return n.to_bytes(8, 'little')


class S(str):
    pass


def show(label, data, **kw):
    try:
        r = _pickle.loads(data, **kw)
    except Exception as e:
        print(label + ':', type(e).__name__ + ':', e)
    else:
        print(label + ':', repr(r))


# Constants and integers.
show('constants', b'\x80\x02N\x88\x89\x87.')
show('BININT', b'J\xff\xff\xff\xff.')
show('BININT1', b'K\xff.')
show('BININT2', b'M\x01\x02.')
show('LONG1 empty', b'\x8a\x00.')
show('LONG1 -1', b'\x8a\x01\xff.')
show('LONG1 -32768', b'\x8a\x02\x00\x80.')
show('LONG1 2**64', b'\x8a\x09\x00\x00\x00\x00\x00\x00\x00\x00\x01.')
show('LONG4 32767', b'\x8b\x02\x00\x00\x00\xff\x7f.')
show('BINFLOAT', b'G?\xf0\x00\x00\x00\x00\x00\x00G\xc0\x04\x00\x00\x00\x00\x00\x00\x86.')

# Bytes and strings.
show('SHORT_BINBYTES', b'C\x03abc.')
show('BINBYTES', b'B\x02\x00\x00\x00hi.')
show('BINBYTES8', b'\x8e' + u64(1) + b'z.')
show('BYTEARRAY8', b'\x96' + u64(2) + b'xy.')
show('SHORT_BINUNICODE', b'\x8c\x02\xc3\xa9.')
show('BINUNICODE lone surrogate', b'X\x03\x00\x00\x00\xed\xa0\x80.')
show('BINUNICODE8', b'\x8d' + u64(1) + b'a.')
show('SHORT_BINUNICODE bad', b'\x8c\x01\xff.')
show('SHORT_BINSTRING', b'U\x03abc.')
show('BINSTRING', b'T\x02\x00\x00\x00hi.')
show('SHORT_BINSTRING bytes', b'U\x01\xe9.', encoding='bytes')
show('SHORT_BINSTRING ASCII', b'U\x01\xe9.')
show('SHORT_BINSTRING latin1', b'U\x01\xe9.', encoding='latin1')
show('SHORT_BINSTRING errors', b'U\x02a\xe9.', errors='replace')
show('unknown encoding', b'U\x01a.', encoding='nosuchcodec')

# Containers.
show('tuples', b'()(NK\x01tK\x02\x85K\x03K\x04\x86K\x05K\x06K\x07\x87t.')
show('lists', b'](K\x01K\x02l\x86.')
show('dicts', b'}(K\x01K\x02K\x01K\x03d\x86.')
show('sets', b'\x8f(K\x01K\x02\x91\x86.')
show('APPEND APPENDS', b']K\x01a(K\x02K\x03e.')
show('SETITEM SETITEMS', b'}K\x01K\x02s(K\x03K\x04K\x05K\x06u.')
show('ADDITEMS', b'\x8f(K\x01K\x02\x90.')
# Hashing errors of keys and set items end the load (their texts belong to
# dict and set).
for data in (b'(]K\x01d.', b'(]\x91.', b'\x8f(]\x90.'):
    try:
        _pickle.loads(data)
    except TypeError:
        print('unhashable: TypeError')

# Stack operations.
show('POP', b'K\x01K\x020.')
show('POP_MARK', b'K\x01(K\x02K\x031.')
show('DUP', b'K\x012\x86.')
show('POP after MARK', b'K\x01(0.')
show('items below the result', b'K\x01K\x02.')
show('result above two marks', b'((K\x07.')
show('protocol 0 opcode in protocol 5', b'\x80\x05I7\n.')
show('protocol 5 opcode without PROTO', b'\x96' + u64(1) + b'q.')

# Memo.
show('BINPUT BINGET', b'K\x07q\x00h\x00\x86.')
show('LONG_BINPUT LONG_BINGET', b'K\x07r\x10\x00\x00\x00j\x10\x00\x00\x00\x86.')
show('MEMOIZE', b'\x80\x04(K\x01\x94K\x02\x94h\x00h\x01t.')
show('shared list', b']\x94h\x00\x86.')

# Globals.
show('STACK_GLOBAL', b'\x80\x04\x8c\x08builtins\x8c\x03len\x93.')
show('STACK_GLOBAL str subclass', b'c__main__\nS\n(X\x08\x00\x00\x00builtinstR\x8c\x03len\x93.')
show('STACK_GLOBAL int', b'K\x01\x8c\x03len\x93.')
show('GLOBAL', b'cbuiltins\nlen\n.')
show('GLOBAL not UTF-8', b'cbuilt\xffins\nlen\n.')

# Frames.
show('frame', b'\x80\x04\x95' + u64(5) + b'K\x01K\x02\x86.')
show('frame holding a FRAME header', b'\x95' + u64(9) + b'\x95' + u64(2) + b'N.')
show('empty frame, then a frame', b'\x95' + u64(0) + b'\x95' + u64(2) + b'N.')
show('data after a frame', b'\x95' + u64(2) + b'(NB\x01\x00\x00\x00zt.')
show('frame longer than the input', b'\x95' + u64(20) + b'N.')
