# Values between interpreters: each kind of shareable value, the limits of
# the direct forms, and the errors when a value cannot travel.
import _interpreters as I

sid = I.create()

def getv():
    return __import__('__main__').v

def send(value):
    # Without fallback (shared names), back with fallback (the call result).
    I.set___main___attrs(sid, {'v': value})
    got, exc = I.call(sid, getv)
    assert exc is None, exc
    return got

def err(fn):
    try:
        fn()
    except Exception as e:
        return e
    return None

values = [None, True, False, 0, 2**31 - 1, -2**31, 1.5, float('inf'), b'', b'\x00\xff',
          '', 'h\u00e9llo \U0001f600', '\ud800 lone', (), (1, (2.5, (b'x', None)), 'y')]
for v in values:
    got = send(v)
    print(repr(got), type(got).__name__, got == v or v != v)

for v in [2**31, -2**31 - 1]:
    e = err(lambda: I.set___main___attrs(sid, {'v': v}))
    print(type(e).__name__, e, '|', type(e.__cause__).__name__, e.__cause__)
    # With fallback (call arguments) the number travels pickled.
    print(I.call(sid, abs, (v,)))

e = err(lambda: I.set___main___attrs(sid, {'v': [1]}))
print(type(e).__name__, e, e.__cause__)
class MyBytes(bytes):
    pass
e = err(lambda: I.set___main___attrs(sid, {'v': MyBytes(b'q')}))
print(type(e).__name__, e)

# A failure inside nested tuples: the top shows its value, the levels
# between by their type, the innermost the item that failed.
e = err(lambda: I.set___main___attrs(sid, {'v': (([1],),)}))
while e is not None:
    print(e)
    e = e.__cause__

deep = ()
for _ in range(5000):
    deep = (deep,)
e = err(lambda: I.set___main___attrs(sid, {'v': deep}))
depth = 0
while e.__cause__ is not None:
    e = e.__cause__
    depth += 1
print(type(e).__name__, e, depth > 100)

print([I.is_shareable(x) for x in [10**100, (object(),), [], lambda: 0, memoryview(b''), 'x', None, {}]])

# A buffer written on one side is read on the other.
ba = bytearray(b'abc')
I.set___main___attrs(sid, {'m': memoryview(ba)})
I.exec(sid, "m[0] = 122")
print(ba)
e = err(lambda: ba.extend(b'more'))
print(type(e).__name__)
I.exec(sid, "del m")
ro = memoryview(b'read only')
I.set___main___attrs(sid, {'r': ro})
def read_only_there():
    return __import__('__main__').r.readonly
print(I.call(sid, read_only_there))

# Functions: stateless ones travel marshalled, others are pickled.
def uses_len():
    return len('four')
def with_default(x=1):
    return x
glob = 5
def uses_global():
    return glob
print(I.call(sid, uses_len))
e = err(lambda: I.call(sid, lambda: glob))
print(type(e).__name__, e, '|', e.__cause__)
e = err(lambda: I.call(sid, 5))
print(type(e).__name__, e)
I.set___main___attrs(sid, {'v': 1})
def make_lock():
    return __import__('threading').Lock()
e = err(lambda: I.call(sid, make_lock))
print(type(e).__name__, e, type(e.__cause__).__name__)
I.destroy(sid)

# A received buffer is a memoryview over a CrossInterpreterBufferView, which
# only the receiving side makes.
other = I.create()
I.set___main___attrs(other, {'m': memoryview(bytearray(b'xy'))})
def view_info():
    m = __import__('__main__').m
    return (type(m.obj).__name__, type(m.obj).__module__, m.readonly, bytes(m))
print(I.call(other, view_info))
print(err(lambda: I.CrossInterpreterBufferView()))
I.destroy(other)
