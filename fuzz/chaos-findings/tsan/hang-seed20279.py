# chaos program, seed 20279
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

def o0(): list(dq)
def o1(): s.remove('a')
def o2(): list(d.values())
def o3(): frames[1].f_lineno
def o4(): sio.close()
def o5(): gen.send("b")
def o6(): C1.__eq__ = lambda a, b: d.pop("a", None) is None
def o7(): C2.__bases__ = (object,)
def o8(): next(gen)
def o9(): list(reversed(l))
def o10(): [f.f_code.co_name for f in sys._current_frames().values()]
def o11(): d == e
def o12(): C2.__bases__ = (object,)
def o13(): frames[0].f_back
def o14(): frames[0].f_back
def o15(): e.pop(0, None)
def o16(): con.execute("delete from t where a > ?", (3,))
def o17(): con.executemany("insert into t values (?, ?)", [(1, "a"), (2, "b")])
def o18(): dq2.extendleft(dq)
def o19(): global gen; gen = genfn()
def o20(): issubclass(C1, C2)
def o21(): i3 in s
def o22(): C1.m = lambda self, a=0: a
def o23(): f0.__defaults__ = (2,)
def o24(): con.execute("select pyf(a) from t limit 4").fetchall()
def o25(): s.symmetric_difference_update(t)
def o26(): global bzc; bzc = bz2.BZ2Compressor()
def o27(): C1.__name__ = "N1"
def o28(): issubclass(C1, C2)
def o29(): vars(i2).update(z=4)
def o30(): C1.__eq__ = lambda a, b: l.clear()
def o31(): frames[3].clear()
def o32(): dq.insert(1, 3) if len(dq) < 64 else None
def o33(): gen.send("b")
def o34(): list(d.items())
def o35(): 1 in s
def o36(): i0.x = 'b'
def o37(): s0.__class__ = S1
def o38(): l.insert(4, i3) if len(l) < 64 else None
def o39(): [f.f_code.co_name for f in sys._current_frames().values()]
def o40(): dq.count(1)
def o41(): del C2.__hash__
def o42(): dq.appendleft(i2) if len(dq) < 64 else None
def o43(): del l[:1]
def o44(): dq.index(0)
def o45(): isinstance(i3, C2)
def o46(): vars(i3).update(z=4)
def o47(): con.execute("select count(*), sum(a) from t").fetchone()
def o48(): d[i0] = 'b'
def o49(): sio.write("abc") if sio.tell() < 4096 else sio.truncate(0)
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
    o15,
]
T1 = [
    o16,
    o17,
    o18,
    o19,
    o20,
    o21,
    o22,
    o23,
    o24,
    o25,
]
T2 = [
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
    o37,
]
T3 = [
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
    o49,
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
