# The unpickler's memo: MEMOIZE counts empty slots, far indices stay cheap,
# the memo property and its proxies.
import io
import copy
import _pickle
from _pickle import Unpickler


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label + ':', type(e).__name__ + ':', e)
    else:
        print(label + ':', repr(r))


def memo_after(data):
    u = Unpickler(io.BytesIO(data))
    u.load()
    return u.memo.copy()


attempt('MEMOIZE after PUT 5', lambda: memo_after(b'K\x01p5\nK\x02\x94.'))
attempt('MEMOIZE after LONG_BINPUT 9', lambda: memo_after(b'K\x01r\x09\x00\x00\x00K\x02\x94.'))
attempt('ids 0 and 2', lambda: memo_after(b'K\x01q\x00K\x02q\x02.'))
attempt('PUT replaces', lambda: memo_after(b'K\x01q\x00K\x02q\x00.'))

# Indices up to 2**32-1 cost one entry each; MEMOIZE goes past the highest.
attempt('LONG_BINPUT 2**32-1', lambda: memo_after(b'K\x01r\xff\xff\xff\xffK\x02q\x03j\xff\xff\xff\xff\x86.'))
attempt('MEMOIZE after 2**32-1', lambda: memo_after(b'K\x01r\xff\xff\xff\xffK\x02\x94.'))
attempt('far then near', lambda: memo_after(b'K\x01r\x00\x00\x00\x40K\x02r\x00\x00\x01\x00K\x03\x94.'))
# A far entry the near ones grow past is still found.
def put(i):
    return b'r' + i.to_bytes(4, 'little')


def get(i):
    return b'j' + i.to_bytes(4, 'little')


data = (b'K\x01' + put(200000) + b'K\x02' + put(60000) + b'K\x03' + put(180000) + b'K\x04' + put(200001)
        + get(200000) + b'\x86.')
u = Unpickler(io.BytesIO(data))
print(u.load(), sorted(u.memo.copy().items()))
print(_pickle.loads(b'K\x01r\x00\x00\x00\x80K\x02r\x01\x00\x00\x80j\x00\x00\x00\x80j\x01\x00\x00\x80\x86.'))

# The memo property.
u = Unpickler(io.BytesIO(b'h\x00h\x03\x86.'))
u.memo = {0: 'zero', 3: 'three'}
print(sorted(u.memo.copy().items()))
attempt('load from a set memo', u.load)
attempt('empty slot', lambda: _pickle.Unpickler(io.BytesIO(b'h\x01.')).load())
attempt('negative key', lambda: setattr(u, 'memo', {-1: 'x'}))
attempt('key 2**32', lambda: setattr(u, 'memo', {2**32: 'x'}))
attempt('str key', lambda: setattr(u, 'memo', {'a': 'x'}))
attempt('list', lambda: setattr(u, 'memo', []))
attempt('delete', lambda: delattr(u, 'memo'))
print('unchanged', sorted(u.memo.copy().items()))

v = Unpickler(io.BytesIO(b'h\x03.'))
v.memo = u.memo
attempt('memo from another proxy', v.load)
u.memo.clear()
print('cleared', u.memo.copy(), 'other keeps', sorted(v.memo.copy()))
v.memo = {7: 'seven'}
v.__init__(io.BytesIO(b'N.'))
print('after __init__', v.memo.copy())

# A proxy shows the current memo, keeps its unpickler alive, and reduces to
# a dict of the memo.
w = Unpickler(io.BytesIO(b'N.'))
p = w.memo
w.memo = {1: 'one'}
print(p.copy())
del w
print(p.copy())
r = p.__reduce__()
print(r[:4], type(r[4]).__name__, list(r[4]))
print(copy.copy(p))
attempt('proxy constructor', lambda: type(p)())
attempt('proxy subclass', lambda: type('X', (type(p),), {}))
try:
    type(p).copy(1)
except TypeError:
    print('proxy method on wrong self: TypeError')
