# chaos program, seed 147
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

def o0(): [x for x in l]
def o1(): global it; it = iter(dq2)
def o2(): con.execute("select count(*), sum(a) from t").fetchone()
def o3(): con.commit()
def o4(): s - t
def o5(): frozenset(s)
def o6(): s.intersection_update(t)
def o7(): C2.__bases__ = (object,)
def o8(): s.remove(0)
def o9(): dq.appendleft('a') if len(dq) < 64 else None
def o10(): l[:] = [i3, i3, i3]
def o11(): del l[:4]
def o12(): del d[2]
def o13(): l[4] = 1
def o14(): frames[1].f_back
def o15(): issubclass(C1, C2)
def o16(): dq2.extendleft(dq)
def o17(): C0()
def o18(): s1.__class__ = S1
def o19(): del C1.m
def o20(): sio.getvalue()
def o21(): s.add(i3)
def o22(): frames[1].f_lineno
def o23(): C2.__bases__ = (object,)
def o24(): next(gl, None)
def o25(): con.execute("insert into t values (?, ?)", (1, 'b'))
def o26(): global it; it = iter(dq)
def o27(): s.intersection_update(t)
def o28(): e['a'] = i0
def o29(): dq.clear()
def o30(): del s0.a
def o31(): [x for x in l]
def o32(): l == [0, 1, 2]
def o33(): dq.rotate(1)
def o34(): del s1.a
def o35(): dq.index(1)
def o36(): frames[0].clear()
T0 = [
    o0,
    o1,
    o2,
    o3,
    o4,
    o5,
    o6,
]
T1 = [
    o7,
    o8,
    o9,
    o10,
    o11,
    o12,
    o13,
    o14,
    o15,
    o16,
    o17,
    o18,
    o19,
    o20,
    o21,
]
T2 = [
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
    o36,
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

barrier = threading.Barrier(3)
threads = [threading.Thread(target=run, args=(n, ops))
           for n, ops in enumerate([T0, T1, T2])]
for th in threads:
    th.start()
for th in threads:
    th.join()
for u in unexpected:
    print('CHAOS-UNEXPECTED', u, file=sys.stderr)
if unexpected:
    sys.exit(3)
print('CHAOS-OK')
