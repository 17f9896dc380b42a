# Loading from files: a real file stands right after each STOP byte (with
# and without peek), and the reader's checks on what the file returns.
import io
import os
import tempfile
import _pickle

A = b'\x80\x04\x95\x0b\x00\x00\x00\x00\x00\x00\x00\x8c\x03abc\x94K\x01\x86\x94.'  # 22 bytes
B = b'I42\n.'                                                                    # 5 bytes
BIG = b'\x80\x05B\x10\x27\x00\x00' + b'x' * 10000 + b'.'                          # 10008 bytes

with tempfile.TemporaryFile() as f:
    f.write(A + B + BIG + b'N.tail')
    f.seek(0)
    print(hasattr(f, 'peek'), _pickle.load(f), f.tell())
    print(_pickle.load(f), f.tell())
    print(len(_pickle.load(f)), f.tell())
    u = _pickle.Unpickler(f)
    print(u.load(), f.tell(), f.read())

# A frame of more than 8192 bytes is fetched with one read of its length.
FRAMED = b'\x80\x04\x95' + (10006).to_bytes(8, 'little') + b'B\x10\x27\x00\x00' + b'y' * 10000 + b'.'
with tempfile.TemporaryFile() as f:
    f.write(FRAMED + b'N.')
    f.seek(0)
    print(len(_pickle.load(f)), f.tell(), _pickle.load(f), f.tell())

fd, path = tempfile.mkstemp()
try:
    os.write(fd, A + B + b'rest')
    os.close(fd)
    with open(path, 'rb', buffering=0) as f:
        print(hasattr(f, 'peek'), _pickle.load(f), f.tell())
        print(_pickle.load(f), f.tell(), f.read())
    with open(path, 'rb') as f:
        u = _pickle.Unpickler(f)
        print(u.load(), u.load(), f.tell())
finally:
    os.remove(path)


class Source:
    """A file made of a BytesIO with the given methods replaced."""

    def __init__(self, data, **methods):
        self.inner = io.BytesIO(data)
        self.calls = []
        for name in ('read', 'readline', 'peek'):
            if name in methods:
                if methods[name] is not None:
                    setattr(self, name, methods[name])
            else:
                setattr(self, name, self.logged(name))

    def logged(self, name):
        def call(*args):
            self.calls.append(name)
            return getattr(self.inner, name)(*args)
        return call


def failing_peek(n):
    raise OSError('peek failed')


s = Source(A + B, peek=failing_peek)
print('peek raising:', _pickle.load(s), _pickle.load(s), s.inner.tell())

s = Source(A + B)
s.peek = lambda n: s.inner.getvalue()[s.inner.tell():]
print('peek:', _pickle.load(s), s.calls, s.inner.tell())


def attempt(label, data, **methods):
    try:
        r = _pickle.load(Source(data, **methods))
    except Exception as e:
        print(label + ':', type(e).__name__ + ':', e)
    else:
        print(label + ':', repr(r))


attempt('read gives str', b'N.', peek=None, read=lambda n: 'N')
attempt('readline gives str', b'I1\n.', peek=None, readline=lambda: 'I1\n')
attempt('peek gives str', b'N.', peek=lambda n: 'N.')
attempt('read gives nothing', b'N.', peek=None, read=lambda n: b'')
attempt('short read', b'J\x01\x02\x03\x04.', peek=None, read=lambda n: b'J' if n == 1 else b'\x01')
attempt('line without LF', b'I1', peek=None)
attempt('read raising', b'N.', peek=None, read=lambda n: 1 / 0)
attempt('no read', b'N.', read=None)
try:
    _pickle.load(object(), encoding=1)
except TypeError as e:
    print('checks the file first:', e)
