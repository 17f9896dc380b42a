# Thread chaos program generator, run by diduzad itself (tools/chaos feeds it
# with two lines in front: "SEED = n" and "REPS = n").
#
# It writes to standard output one Python program, the same for the same
# seed: a fixed set of shared objects (instances, classes, functions, frames,
# a dict, list, set and deque, iterators, generators, a StringIO, an sqlite
# connection and cursor, zlib and bz2 compressors) and 2 to 4 threads that
# each run a random list of operations on them REPS times over, all starting
# together at a barrier.
#
# Every operation is a one-line function ("def o12(): ...") and every thread's
# list names one operation a line, so that deleting any line of the program
# either keeps it valid or fails at once at module level: the minimiser in
# tools/chaos works on lines.
#
# The rule for exceptions: an operation may raise what its object documents
# for misuse or for a concurrent change (LookupError, ValueError, TypeError,
# AttributeError, RuntimeError, StopIteration, sqlite3.Error, zlib.error,
# EOFError; but not NotImplementedError); the thread catches those and goes
# on. Any other exception (in an operation, a thread, a finaliser or at
# module level: SystemError, MemoryError, NameError, ...) is an interpreter
# fault or a generator fault:
# the program writes "CHAOS-UNEXPECTED type: message" lines to standard error
# and ends with status 3. A sound run writes "CHAOS-OK" and ends with status 0.

_state = (SEED * 2654435761 + 12345) & 0xFFFFFFFFFFFFFFFF


def rnd(n):
    """A number in range(n) from a 64-bit linear congruential generator
    (its own, so that a program depends on the seed alone)."""
    global _state
    _state = (_state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
    return (_state >> 33) % n


def pick(seq):
    return seq[rnd(len(seq))]


HEADER = '''\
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
sio = io.StringIO('x\\ny\\n')
con = sqlite3.connect(':memory:', check_same_thread=False)
con.execute('create table t(a, b)')
con.create_function('pyf', 1, lambda v: v)
cur = con.cursor()
zc = zlib.compressobj()
zd = zlib.decompressobj()
BLOB = zlib.compress(b'chaos' * 200)
bzc = bz2.BZ2Compressor()
frames = [None, None, None, None]
'''

# Operation templates. {k} a small key, {v} a value, {n} a small int, {i} an
# instance, {c} a class, {f} a function, {sl} a slotted instance, {sc} a
# slotted class, {t} a thread index, {cont} a container.
KEYS = ['0', '1', '2', "'a'", "'b'", "'c'"]
VALUES = ['0', '1', '3', "'a'", "'b'", 'None', 'i0', 'i1', 'i2', 'i3']
INSTANCES = ['i0', 'i1', 'i2', 'i3']
CLASSES = ['C0', 'C1', 'C2']
FUNCS = ['f0', 'f1', 'f2']
SLOTTED = ['s0', 's1']
SCLASSES = ['S0', 'S1']
CONTAINERS = ['l', 'd', 's', 'dq', 'e', 't', 'dq2']

OPS = [
    # lists
    'l.append({v}) if len(l) < 64 else l.clear()',
    'l.pop()',
    'l.pop(0)',
    'l.insert({n}, {v}) if len(l) < 64 else None',
    'l[{n}] = {v}',
    'del l[:{n}]',
    'l.sort(key=repr)',
    'l.sort()',
    'l.reverse()',
    'l.remove({v})',
    'l.index({v})',
    'l.count({v})',
    '{v} in l',
    'l.extend(l[:4]) if len(l) < 64 else None',
    'l[:] = [{v}, {v}, {v}]',
    'repr(l)',
    '[x for x in l]',
    'list(reversed(l))',
    'l == [0, 1, 2]',
    'l.copy()',
    # dicts
    'd[{k}] = {v}',
    'd.get({k})',
    'del d[{k}]',
    'd.pop({k}, None)',
    'd.popitem()',
    'd.setdefault({k}, {v})',
    'd.update(e)',
    'd.clear()',
    'list(d.items())',
    '[k for k in d]',
    'd.copy()',
    'd == e',
    'd | e',
    'repr(d)',
    'd[{i}] = {v}',
    'e[{k}] = {v}',
    'e.pop({k}, None)',
    'list(d.values())',
    'sorted(d, key=repr)',
    # sets
    's.add({k})',
    's.add({i})',
    's.discard({k})',
    's.pop()',
    's.remove({k})',
    's.update(t)',
    's.intersection_update(t)',
    's.symmetric_difference_update(t)',
    'list(s)',
    '{k} in s',
    '{i} in s',
    'frozenset(s)',
    's == t',
    's - t',
    's.clear()',
    't.add({k})',
    't.discard({k})',
    's.isdisjoint(t)',
    # deques
    'dq.append({v}) if len(dq) < 64 else dq.clear()',
    'dq.appendleft({v}) if len(dq) < 64 else None',
    'dq.pop()',
    'dq.popleft()',
    'dq.rotate({n})',
    'dq.extend(l[:3]) if len(dq) < 64 else None',
    'dq[0]',
    'dq[-1] = {v}',
    'dq.remove({v})',
    'dq.count({v})',
    '{v} in dq',
    'list(dq)',
    'dq.clear()',
    'dq.copy()',
    'dq.index({v})',
    'dq.insert(1, {v}) if len(dq) < 64 else None',
    'del dq[0]',
    'dq.reverse()',
    'dq2.append({v})',
    'dq2.extendleft(dq)',
    'dq == dq2',
    # instances
    '{i}.m()',
    '{i}.m({n})',
    '{i}.x',
    '{i}.x = {v}',
    'del {i}.x',
    '{i}.__dict__.clear()',
    'vars({i}).update(z={n})',
    'getattr({i}, "z", None)',
    '{i}.__class__ = {c}',
    'isinstance({i}, {c})',
    'hash({i})',
    '{i} == {i2}',
    '{c}()',
    '{sl}.a = {v}',
    '{sl}.b',
    'del {sl}.a',
    '{sl}.__class__ = {sc}',
    # classes
    '{c}.x = {v}',
    'del {c}.x',
    '{c}.m = lambda self, a=0: a',
    '{c}.m = {f}',
    'del {c}.m',
    'C1.__bases__ = ({c},)',
    'C2.__bases__ = (object,)',
    '{c}.__name__ = "N{n}"',
    '{c}.__qualname__',
    '{c}.__eq__ = lambda a, b: a is b',
    '{c}.__eq__ = lambda a, b: l.clear()',
    '{c}.__eq__ = lambda a, b: d.pop("a", None) is None',
    'del {c}.__eq__',
    '{c}.__hash__ = lambda self: {n}',
    '{c}.__hash__ = None',
    'del {c}.__hash__',
    '{c}.__del__ = lambda self: l.append(0) if len(l) < 64 else None',
    '{c}.__del__ = lambda self: d.setdefault("z", 1)',
    'del {c}.__del__',
    '{c}.__mro__',
    '{c}.__subclasses__()',
    'issubclass(C1, {c})',
    'type.__setattr__({c}, "w", {n})',
    # functions
    '{f}({n})',
    '{f}()',
    '{f}.__code__ = {f2}.__code__',
    '{f}.__defaults__ = ({n},)',
    '{f}.__defaults__ = None',
    '{f}.__kwdefaults__ = {{"k": {n}}}',
    '{f}.__kwdefaults__ = None',
    '{f}.__name__ = "g{n}"',
    '{f}.__dict__["t"] = {n}',
    '{f}.__qualname__',
    '{f}.__globals__["G"] = {n}',
    # frames
    'frames[{t}].f_locals.get("op")',
    'frames[{t}].f_locals["op"] = None',
    'frames[{t}].f_lineno',
    'frames[{t}].f_lasti',
    'frames[{t}].f_back',
    'frames[{t}].f_code.co_name',
    'frames[{t}].clear()',
    'list(frames[{t}].f_locals)',
    '[f.f_code.co_name for f in sys._current_frames().values()]',
    'sys._getframe().f_back.f_locals',
    # iterators and generators
    'next(it, None)',
    'global it; it = iter({cont})',
    'global it; it = iter(d.items())',
    'list(it)',
    'operator.length_hint(it)',
    'it.__reduce__()',
    'next(gen)',
    'gen.send("b")',
    'gen.send(None)',
    'gen.throw(KeyError("k"))',
    'gen.close()',
    'global gen; gen = genfn()',
    'gen.gi_running',
    'gen.gi_frame.f_locals if gen.gi_frame else None',
    'list(itertools.islice(gen, 3))',
    'next(gl, None)',
    'global gl; gl = genlist()',
    'list(zip(gl, it))',
    # StringIO
    'sio.write("abc") if sio.tell() < 4096 else sio.truncate(0)',
    'sio.seek({n})',
    'sio.read(3)',
    'sio.readline()',
    'sio.getvalue()',
    'sio.truncate({n})',
    'list(sio)',
    'global sio; sio = io.StringIO("a\\nb\\n")',
    'sio.close()',
    # sqlite
    'con.execute("insert into t values (?, ?)", ({n}, {k}))',
    'con.execute("select count(*), sum(a) from t").fetchone()',
    'con.execute("delete from t where a > ?", ({n},))',
    'con.commit()',
    'con.rollback()',
    'cur.execute("select a, b from t limit 5")',
    'cur.fetchone()',
    'cur.fetchmany(2)',
    'con.executemany("insert into t values (?, ?)", [(1, "a"), (2, "b")])',
    'con.execute("select pyf(a) from t limit 4").fetchall()',
    'con.in_transaction',
    'con.total_changes',
    # compressors
    'zc.compress(b"data" * {n})',
    'zc.flush(zlib.Z_SYNC_FLUSH)',
    'zc.flush()',
    'zc.copy()',
    'global zc; zc = zlib.compressobj()',
    'zd.decompress(BLOB[:20])',
    'zd.decompress(BLOB, 10)',
    'zd.unconsumed_tail',
    'zd.flush()',
    'global zd; zd = zlib.decompressobj()',
    'bzc.compress(b"x" * 10)',
    'bzc.flush()',
    'global bzc; bzc = bz2.BZ2Compressor()',
    # the collector
    'gc.collect()',
]


def fill(template, nthreads):
    return template.format(
        k=pick(KEYS), v=pick(VALUES), n=rnd(5), i=pick(INSTANCES), i2=pick(INSTANCES), f2=pick(FUNCS),
        c=pick(CLASSES), f=pick(FUNCS), sl=pick(SLOTTED), sc=pick(SCLASSES),
        t=rnd(nthreads), cont=pick(CONTAINERS))


def generate():
    out = [f'# chaos program, seed {SEED}', HEADER]
    nthreads = 2 + rnd(3)
    lists = []
    count = 0
    for ti in range(nthreads):
        names = []
        for _ in range(6 + rnd(11)):
            body = fill(pick(OPS), nthreads)
            name = f'o{count}'
            count += 1
            out.append(f'def {name}(): {body}')
            names.append(name)
        lists.append(names)
    for ti, names in enumerate(lists):
        out.append(f'T{ti} = [')
        out.extend(f'    {name},' for name in names)
        out.append(']')
    out.append(f'''
def run(index, ops):
    frames[index] = sys._getframe()
    barrier.wait()
    for _ in range({REPS}):
        for op in ops:
            try:
                op()
            except NotImplementedError as exc:
                record('op', exc)
            except ALLOWED:
                pass
            except BaseException as exc:
                record('op', exc)

barrier = threading.Barrier({nthreads})
threads = [threading.Thread(target=run, args=(n, ops))
           for n, ops in enumerate([{", ".join(f"T{n}" for n in range(nthreads))}])]
for th in threads:
    th.start()
for th in threads:
    th.join()
for u in unexpected:
    print('CHAOS-UNEXPECTED', u, file=sys.stderr)
if unexpected:
    sys.exit(3)
print('CHAOS-OK')''')
    return '\n'.join(out) + '\n'


print(generate(), end='')
