# The module functions load and loads: argument checks in their order, and
# the export that keeps a bytearray argument from changing under a load.
import io
import _pickle


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label + ':', type(e).__name__ + ':', e)
    else:
        print(label + ':', repr(r))


print(_pickle.HIGHEST_PROTOCOL, _pickle.DEFAULT_PROTOCOL)
attempt('str', lambda: _pickle.loads('x'))
attempt('int', lambda: _pickle.loads(5))
attempt('non-contiguous', lambda: _pickle.loads(memoryview(b'abcd')[::2]))
attempt('str before keywords', lambda: _pickle.loads('x', encoding=1))
attempt('keywords after the buffer', lambda: _pickle.loads(b'K\x01.', encoding=1))
attempt('buffers not iterable', lambda: _pickle.loads(b'K\x01.', buffers=5))
attempt('fix_imports str', lambda: _pickle.loads(b'K\x01.', fix_imports='yes'))
attempt('fix_imports 0', lambda: _pickle.loads(b'K\x01.', fix_imports=0))
attempt('None settings', lambda: _pickle.loads(b'K\x01.', encoding=None, errors=None))
attempt('memoryview', lambda: _pickle.loads(memoryview(b'xK\x01.')[1:]))
attempt('bytearray', lambda: _pickle.loads(bytearray(b'K\x02.')))
attempt('trailing bytes', lambda: _pickle.loads(b'\x80\x05K\x01.garbage'))
attempt('load', lambda: _pickle.load(io.BytesIO(b'K\x03.'), encoding='latin1'))
attempt('load file keyword', lambda: _pickle.load(file=io.BytesIO(b'K\x04.')))
for f in (lambda: _pickle.loads(), lambda: _pickle.loads(b'N.', b'N.'),
          lambda: _pickle.loads(data=b'N.'), lambda: _pickle.load(),
          lambda: _pickle.load(io.BytesIO(b'N.'), 1)):
    try:
        f()
    except TypeError:
        print('binding: TypeError')

# Code run by the load cannot resize the bytearray being loaded, and a change
# in place does not reach the load; afterwards the bytearray is free again.
ba = bytearray()


def grow():
    try:
        ba.append(0)
    except BufferError as e:
        print('resize during the load:', e)
    ba[-1] = ord('*')
    return 'called'


ba.extend(b'c__main__\ngrow\n)RC\x01!\x86.')
print(_pickle.loads(ba))
ba.append(0)
print('resized afterwards', len(ba))
