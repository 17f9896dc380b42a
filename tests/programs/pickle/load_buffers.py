# Out-of-band buffers: NEXT_BUFFER takes from the `buffers` iterable,
# READONLY_BUFFER makes a writable buffer read-only.
import io
import _pickle


def u64(n):
    return n.to_bytes(8, 'little')


def attempt(label, data, **kw):
    try:
        r = _pickle.loads(data, **kw)
    except Exception as e:
        print(label + ':', type(e).__name__ + ':', e)
    else:
        print(label + ':', repr(r))


ba = bytearray(b'xy')
attempt('two buffers', b'\x80\x05\x97\x97\x86.', buffers=[b'abc', ba])
attempt('too few', b'\x80\x05\x97\x97\x86.', buffers=[b'abc'])
attempt('no buffers argument', b'\x80\x05\x97.')
attempt('buffers None', b'\x80\x05\x97.', buffers=None)


def failing():
    yield b'one'
    raise KeyError('two')


attempt('iterator raising', b'\x97\x97\x86.', buffers=failing())

mv = _pickle.loads(b'\x97\x98.', buffers=[ba])
print(type(mv).__name__, mv.readonly, mv.obj is ba, bytes(mv))
ba[0] = ord('X')
print('shared', bytes(mv))
mv.release()
mv = _pickle.loads(b'\x96' + u64(2) + b'xy\x98.')
print(type(mv).__name__, mv.readonly, type(mv.obj).__name__, bytes(mv))
attempt('bytes stays', b'C\x02hi\x98.')
ro = memoryview(b'ro')
print('read-only view stays', _pickle.loads(b'\x97\x98.', buffers=[ro]) is ro)
try:
    _pickle.loads(b'N\x98.')
except TypeError:
    print('not a buffer: TypeError')
attempt('underflow', b'\x98.')

# An Unpickler keeps its buffers iterator from one load to the next.
u = _pickle.Unpickler(io.BytesIO(b'\x97.\x97.\x97.'), buffers=iter([b'1', b'2']))
print(u.load(), u.load())
try:
    u.load()
except _pickle.UnpicklingError as e:
    print(e)
