# chaos program, seed 69
import sys, io, threading, collections, itertools, operator, sqlite3, zlib, bz2, gc

ALLOWED = (LookupError, ValueError, TypeError, AttributeError, RuntimeError,
           StopIteration, sqlite3.Error, zlib.error, EOFError)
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

def o0(): C1.__bases__ = (C1,)
def o1(): d[1] = i1
def o2(): list(sio)
def o3(): f1.__dict__["t"] = 2
def o4(): i2.x = i0
def o5(): zd.decompress(BLOB[:20])
def o6(): 2 in s
def o7(): dq[-1] = i2
def o8(): zd.decompress(BLOB[:20])
def o9(): C1.m = lambda self, a=0: a
def o10(): i0 == i2
def o11(): s.add('c')
def o12(): global zc; zc = zlib.compressobj()
def o13(): con.execute("insert into t values (?, ?)", (0, 2))
def o14(): list(dq)
def o15(): sio.seek(3)
def o16(): con.execute("delete from t where a > ?", (3,))
def o17(): list(dq)
def o18(): frames[1].f_lasti
def o19(): zd.unconsumed_tail
def o20(): type.__setattr__(C2, "w", 1)
def o21(): C1()
def o22(): d['a'] = i1
def o23(): None in l
def o24(): gen.send("b")
def o25(): d.setdefault('b', i2)
def o26(): i1 in s
def o27(): dq.reverse()
def o28(): dq.popleft()
def o29(): d.clear()
def o30(): C1.__bases__ = (C2,)
def o31(): s1.b
def o32(): f0.__kwdefaults__ = None
def o33(): d.clear()
def o34(): dq.append(i0) if len(dq) < 64 else dq.clear()
def o35(): dq.remove(i2)
def o36(): sio.read(3)
def o37(): del i0.x
def o38(): [k for k in d]
T0 = [
    o0,
    o1,
    o2,
    o3,
    o4,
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
    o38,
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
