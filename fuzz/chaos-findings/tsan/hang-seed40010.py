# chaos program, seed 40010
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

def o0(): sio.readline()
def o1(): con.execute("select pyf(a) from t limit 4").fetchall()
def o2(): dq.rotate(3)
def o3(): l.extend(l[:4]) if len(l) < 64 else None
def o4(): l.sort(key=repr)
def o5(): d.popitem()
def o6(): del i2.x
def o7(): l.remove('b')
def o8(): dq.clear()
def o9(): frozenset(s)
def o10(): l.sort()
def o11(): t.add(2)
def o12(): sorted(d, key=repr)
def o13(): l == [0, 1, 2]
def o14(): frames[2].f_back
def o15(): f1.__code__ = f2.__code__
def o16(): global gen; gen = genfn()
def o17(): f0.__name__ = "g0"
def o18(): d[i2] = 'b'
def o19(): t.add(1)
def o20(): C1.__eq__ = lambda a, b: l.clear()
def o21(): C2.__hash__ = None
def o22(): d.setdefault('c', i1)
def o23(): d.pop(2, None)
def o24(): issubclass(C1, C0)
def o25(): sio.seek(0)
def o26(): cur.execute("select a, b from t limit 5")
def o27(): f2()
def o28(): l.sort()
def o29(): frames[2].f_back
def o30(): l.copy()
def o31(): del C2.x
def o32(): l.copy()
def o33(): i2 in s
def o34(): C1.x = 'a'
def o35(): frames[2].clear()
def o36(): dq[-1] = 'b'
def o37(): list(reversed(l))
def o38(): con.execute("insert into t values (?, ?)", (2, 'c'))
def o39(): sorted(d, key=repr)
def o40(): l.sort()
def o41(): dq[-1] = 0
def o42(): f1.__globals__["G"] = 0
def o43(): s.discard('c')
def o44(): sio.seek(1)
def o45(): dq.append(None) if len(dq) < 64 else dq.clear()
def o46(): dq.rotate(4)
def o47(): global zc; zc = zlib.compressobj()
def o48(): hash(i0)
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
]
T1 = [
    o12,
    o13,
    o14,
    o15,
    o16,
    o17,
    o18,
    o19,
]
T2 = [
    o20,
    o21,
    o22,
    o23,
    o24,
    o25,
    o26,
    o27,
    o28,
    o29,
    o30,
    o31,
    o32,
    o33,
    o34,
    o35,
]
T3 = [
    o36,
    o37,
    o38,
    o39,
    o40,
    o41,
    o42,
    o43,
    o44,
    o45,
    o46,
    o47,
    o48,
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

barrier = threading.Barrier(4)
threads = [threading.Thread(target=run, args=(n, ops))
           for n, ops in enumerate([T0, T1, T2, T3])]
for th in threads:
    th.start()
for th in threads:
    th.join()
for u in unexpected:
    print('CHAOS-UNEXPECTED', u, file=sys.stderr)
if unexpected:
    sys.exit(3)
print('CHAOS-OK')
