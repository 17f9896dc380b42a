# One Unpickler used again while its load runs: from a callback of the load
# and from another thread, load() and __init__() fail at once with "called
# recursively"; the memo stays readable meanwhile. Unpicklers of their own
# load side by side in many threads.
import io
import threading
import _pickle


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        return label + ': ' + type(e).__name__ + ': ' + str(e)
    return label + ': ' + repr(r)


# From a callback of the running load.
def reenter():
    print(attempt('load from a callback', u.load))
    print(attempt('__init__ from a callback', lambda: u.__init__(io.BytesIO(b'N.'))))
    return 'done'


u = _pickle.Unpickler(io.BytesIO(b'c__main__\nreenter\n)R.'))
print(u.load())

# From another thread while the load waits in a callback.
entered = threading.Event()
release = threading.Event()


def block():
    entered.set()
    release.wait()
    return 'unblocked'


u = _pickle.Unpickler(io.BytesIO(b'K\x07q\x00c__main__\nblock\n)R\x86.'))
results = []
t = threading.Thread(target=lambda: results.append(u.load()))
t.start()
entered.wait()
print(attempt('load from another thread', u.load))
print(attempt('__init__ from another thread', lambda: u.__init__(io.BytesIO(b'N.'))))
print('memo during the load', u.memo.copy())
release.set()
t.join()
print('first load', results)
print('after it', attempt('load', u.load))

# Independent unpicklers in parallel.
DATA = (b"\x80\x04\x95\x1a\x00\x00\x00\x00\x00\x00\x00]\x94(K\x01\x8c\x03abc\x94h\x01}\x94"
        b"K\x02h\x01seh\x00\x86\x94.")
expected = _pickle.loads(DATA)
print(expected, expected[0] is expected[1])
bad = []


def worker():
    for _ in range(200):
        if _pickle.loads(DATA) != expected or _pickle.Unpickler(io.BytesIO(DATA)).load() != expected:
            bad.append(1)


threads = [threading.Thread(target=worker) for _ in range(6)]
for th in threads:
    th.start()
for th in threads:
    th.join()
print('mismatches', len(bad))
