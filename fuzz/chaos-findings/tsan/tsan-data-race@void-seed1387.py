# chaos program, seed 1387
import sys, io, threading, collections, itertools, operator, sqlite3, zlib, bz2, gc

ALLOWED = (LookupError, ValueError, TypeError, AttributeError, RuntimeError,
           StopIteration, sqlite3.Error, zlib.error, EOFError)
unexpected = []

def record(where, e):
    unexpected.append(f'{where}: {type(e).__name__}: {e}')

def unraisable(u):
    if isinstance(u.exc_value, NotImplementedError) or not isinstance(u.exc_value, ALLOWED):
        record('unraisable', u.exc_value)
sys.unraisablehook = unraisable

def thread_hook(a):
    record('thread', a.exc_value)
threading.excepthook = thread_hook

class C0:
    x = 0
    def m(self, a=1):
        return a
class C1(C0):
    def m(self, a=2):
        return super().m(a)
class C2:
    y = 1
    def m(self, a=3):
        return a
class S0:
    __slots__ = ('a', 'b')
class S1:
    __slots__ = ('a', 'b')

i0 = C0(); i1 = C1(); i2 = C2(); i3 = C1()
s0 = S0(); s1 = S1()

def f0(a=1, *, k=2):
    return a
def f1(a=1, *, k=2):
    return a + k
def f2(a, b=0):
    return (a, b)

def genfn():
    n = 0
    while True:
        x = yield n
        n += 1
        if x == 'b' and len(l) < 64:
            l.append(n)
def genlist():
    yield from l

l = [0, 1, 2, 'a', i0]
d = {0: 'a', 'a': i1, 'b': 2}
e = {1: 1, 'c': i2}
s = {0, 1, 'a'}
t = {1, 2, 'b'}
dq = collections.deque(range(5))
dq2 = collections.deque('ab', maxlen=4)
it = iter(l)
gen = genfn()
gl = genlist()
sio = io.StringIO('x\ny\n')
con = sqlite3.connect(':memory:', check_same_thread=False)
con.execute('create table t(a, b)')
con.create_function('pyf', 1, lambda v: v)
cur = con.cursor()
zc = zlib.compressobj()
zd = zlib.decompressobj()
BLOB = zlib.compress(b'chaos' * 200)
bzc = bz2.BZ2Compressor()
frames = [None, None, None, None]

def o0(): bzc.compress(b"x" * 10)
def o1(): l.sort()
def o2(): con.commit()
def o3(): s - t
def o4(): f1.__defaults__ = (0,)
def o5(): del C2.__del__
def o6(): del C1.m
def o7(): frames[1].clear()
def o8(): next(it, None)
def o9(): f1.__dict__["t"] = 1
def o10(): list(itertools.islice(gen, 3))
def o11(): d.update(e)
def o12(): gen.gi_running
def o13(): del C1.m
def o14(): [x for x in l]
def o15(): global gl; gl = genlist()
def o16(): sio.read(3)
def o17(): i0 in l
def o18(): gen.close()
def o19(): global gen; gen = genfn()
def o20(): i1 == i1
def o21(): dq2.append(3)
T0 = [
    o0,
    o1,
    o2,
    o3,
    o4,
    o5,
    o6,
    o7,
    o8,
    o9,
    o10,
    o11,
    o12,
    o13,
    o14,
]
T1 = [
    o15,
    o16,
    o17,
    o18,
    o19,
    o20,
    o21,
]

def run(index, ops):
    frames[index] = sys._getframe()
    barrier.wait()
    for _ in range(30):
        for op in ops:
            try:
                op()
            except NotImplementedError as exc:
                record('op', exc)
            except ALLOWED:
                pass
            except BaseException as exc:
                record('op', exc)

barrier = threading.Barrier(2)
threads = [threading.Thread(target=run, args=(n, ops))
           for n, ops in enumerate([T0, T1])]
for th in threads:
    th.start()
for th in threads:
    th.join()
for u in unexpected:
    print('CHAOS-UNEXPECTED', u, file=sys.stderr)
if unexpected:
    sys.exit(3)
print('CHAOS-OK')
