# Fields that Python code can replace while other threads read them. Each
# row of the table names a shared object, what the writers do to it and what
# the readers do with it; writer and reader threads each run a fixed number
# of operations, all released together by one barrier. A reader may see the
# value before or after any write (or one of the errors the row allows), and
# nothing else: no other exception, no crash, no value that was never
# written. Once the threads are done, the row's final check looks at the
# field (a value one of the writers stored, counts conserved).
import array
import bz2
import csv
import gc
import hashlib
import io
import json
import lzma
import os
import pickle
import random
import select
import socket
import sqlite3
import struct
import sys
import tempfile
import threading
import types
import weakref
import zlib
from builtins import exec

OPS = 400


class Row:
    def __init__(self, name, make, writers, readers, allowed=(), final=None, ops=OPS):
        self.name = name
        self.make = make
        self.writers = writers    # functions (state, i) -> None, one thread each
        self.readers = readers    # functions (state) -> bool (True: a value the row accepts)
        self.allowed = allowed    # exception classes a reader or writer may meet
        self.final = final        # function (state) -> bool, after the threads end
        self.ops = ops


def run(row):
    state = row.make()
    threads = len(row.writers) + len(row.readers)
    barrier = threading.Barrier(threads)
    problems = []

    def note(what):
        if len(problems) < 3:
            problems.append(what)

    def writer(fn):
        barrier.wait()
        for i in range(row.ops):
            try:
                fn(state, i)
            except row.allowed:
                pass
            except BaseException as e:
                note("writer: " + repr(e))
                return

    def reader(fn):
        barrier.wait()
        for i in range(row.ops):
            try:
                if not fn(state):
                    note("reader saw an unexpected value")
                    return
            except row.allowed:
                pass
            except BaseException as e:
                note("reader: " + repr(e))
                return

    ts = [threading.Thread(target=writer, args=(w,)) for w in row.writers]
    ts += [threading.Thread(target=reader, args=(r,)) for r in row.readers]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    if not problems and row.final is not None:
        try:
            if not row.final(state):
                problems.append("final check failed")
        except BaseException as e:
            problems.append("final check: " + repr(e))
    if hasattr(state, "cleanup"):
        state.cleanup()
    print(row.name + ":", "; ".join(problems) if problems else "ok")


class State:
    pass


# ---- frames of a running thread ----------------------------------------------------------------

def running_frame():
    # A thread parked in a wait: its frame stays on its stack until the row
    # ends, so f_trace and friends are set on a frame that is executing.
    st = State()
    ready = threading.Event()
    st.release = threading.Event()
    box = []

    def parked():
        box.append(sys._getframe())
        ready.set()
        st.release.wait()

    st.thread = threading.Thread(target=parked)
    st.thread.start()
    ready.wait()
    st.frame = box[0]

    def cleanup():
        st.frame = None
        st.release.set()
        st.thread.join()
    st.cleanup = cleanup
    return st


def set_trace(st, i):
    # A new function each time: the one it replaces is freed at once unless
    # a reader holds it.
    st.frame.f_trace = (lambda *a: i) if i % 50 else None


def read_trace(st):
    t = st.frame.f_trace
    return t is None or t.__name__ == "<lambda>"


def flip_trace_flags(st, i):
    st.frame.f_trace_opcodes = bool(i % 2)
    st.frame.f_trace_lines = not (i % 2)


def read_trace_flags(st):
    return st.frame.f_trace_opcodes in (True, False) and st.frame.f_trace_lines in (True, False)


def try_set_lineno(st, i):
    # Not from the frame's trace function (which runs on its own thread).
    st.frame.f_lineno = st.frame.f_code.co_firstlineno + 1


def read_frame_position(st):
    f = st.frame
    return isinstance(f.f_lineno, int) and f.f_back is not None and f.f_code is not None


def read_running_locals(st):
    # The locals of a frame running on another thread are refused.
    st.frame.f_locals
    return False


def ended_frame():
    st = State()

    def body():
        x = 0
        return sys._getframe()
    st.frame = body()
    return st


def write_ended_locals(st, i):
    st.frame.f_locals["x"] = i


def read_ended_locals(st):
    v = st.frame.f_locals["x"]
    return isinstance(v, int) and st.frame.f_back is not None


def clear_ended_frame(st, i):
    st.frame.clear()


def read_cleared_frame(st):
    f = st.frame
    v = f.f_locals.get("x")
    b = f.f_back
    return (v is None or isinstance(v, int)) and (b is None or type(b) is type(f)) and f.f_trace is None


# ---- frames that end while other threads clear and read them -----------------------------------

SLOTS = 4


def finishing_frames():
    # The writers keep publishing frame objects of their calls and
    # generators and then ending them: a reader's clear() or attribute read
    # meets the frame running, suspended, never started, ending or ended.
    st = State()
    st.marker = object()
    st.scans = 0
    st.frames = [None] * SLOTS
    for k in range(SLOTS):
        published_call(st, k, 0)
    return st


def published_call(st, k, depth):
    marker = st.marker
    if depth:
        return published_call(st, k, depth - 1)
    st.frames[k] = sys._getframe()
    # This frame runs on while brief ones begin and end in the next slots.
    for j in range(20):
        brief_call(st, (k + 1 + j % 2) % SLOTS)
    return marker


def brief_call(st, k):
    marker = st.marker
    st.frames[k] = sys._getframe()
    return marker


def published_generator(st, k):
    marker = st.marker
    yield 1
    st.frames[k] = sys._getframe()
    yield marker


def end_frames(st, i):
    k = i % SLOTS
    published_call(st, k, i % 3)
    g = published_generator(st, (k + 3) % SLOTS)
    if i % 2:
        # Never started: a reader's clear() closes it, or it is dropped here.
        st.frames[(k + 3) % SLOTS] = g.gi_frame
        return
    for _ in g:
        pass


def clear_frames(st):
    # Several passes: a clear is quick beside a read that stops the world.
    for f in list(st.frames) * 8:
        try:
            f.clear()
        except RuntimeError as e:
            # Running on the writer's thread, or a suspended generator.
            if "executing" not in str(e) and "suspended" not in str(e):
                return False
        try:
            v = f.f_locals.get("marker")
        except RuntimeError:
            continue  # the frame runs on the writer's thread
        if v is not None and v is not st.marker:
            return False
    return True


def read_frames(st):
    for f in list(st.frames):
        line, lasti, back, gen = f.f_lineno, f.f_lasti, f.f_back, f.f_generator
        if not (line is None or isinstance(line, int)) or not isinstance(lasti, int):
            return False
        if back is not None and type(back) is not type(f):
            return False
        if gen is not None and not isinstance(gen, types.GeneratorType):
            return False
        if f.f_globals is not globals() or not repr(f).startswith("<frame at "):
            return False
    # Now and then a search of every frame object, which asks each one
    # whether its frame belongs to a generator.
    st.scans += 1
    if st.scans % 40 == 0 and not isinstance(gc.get_referrers(st.marker), list):
        return False
    return True


# ---- __class__ ---------------------------------------------------------------------------------

def class_swap():
    # A long chain of bases: a lookup through the object walks a long MRO,
    # so a reader is still inside the old class when a writer replaces it.
    st = State()

    class Root:
        def m(self):
            return 1
    chain = Root
    for k in range(30):
        chain = type("L%d" % k, (chain,), {})
    st.deep = chain
    st.obj = type("A", (chain,), {})()
    return st


def assign_fresh_class(st, i):
    st.obj.__class__ = type("B", (st.deep,), {"m": lambda self: 2} if i % 2 else {})


def call_through_object(st):
    o = st.obj
    return o.m() in (1, 2) and getattr(o, "m")() in (1, 2) and type(o).__name__ in ("A", "B")


def class_swap_final(st):
    return type(st.obj).__name__ in ("A", "B") and st.obj.m() in (1, 2)


# ---- instance and class namespaces -------------------------------------------------------------

def instance_dict():
    st = State()

    class C:
        kind = "class"
    st.obj = C()
    st.obj.__dict__ = {"v": -1}
    return st


def assign_instance_dict(st, i):
    st.obj.__dict__ = {"v": i, "pad": [i]}


def read_instance_dict(st):
    return isinstance(st.obj.v, int) and isinstance(vars(st.obj)["v"], int) and st.obj.kind == "class"


def class_names():
    st = State()

    class K:
        "doc"
        def m(self):
            return 5
    st.cls = K
    return st


def assign_class_names(st, i):
    K = st.cls
    K.__name__ = "N%d" % i
    K.__qualname__ = "Q.N%d" % i
    K.__doc__ = "D%d" % i
    K.__module__ = "M%d" % i


def read_class_names(st):
    K = st.cls
    return (K.__name__[0] in "KN" and "." in K.__qualname__ + "." and
            (K.__doc__ or "d")[0] in "dD" and isinstance(K.__module__, str) and
            repr(K).startswith("<class ") and K().m() == 5)


def class_bases():
    st = State()

    class Base:
        pass

    class B1(Base):
        def m(self):
            return 1

    class B2(Base):
        def m(self):
            return 2

    class C(B1):
        pass
    st.C, st.B1, st.B2, st.Base = C, B1, B2, Base
    st.obj = C()
    return st


def assign_bases(st, i):
    st.C.__bases__ = (st.B2,) if i % 2 else (st.B1,)


def assign_bases_or_cycle(st, i):
    # Every other try would make C its own base: refused, after the layout
    # check has walked the base chains the other writer is replacing.
    if i % 2:
        try:
            st.C.__bases__ = (st.C,)
        except TypeError:
            return
    else:
        assign_bases(st, i // 2)


def read_bases(st):
    mro = st.C.__mro__
    return (st.obj.m() in (1, 2) and isinstance(st.obj, st.Base) and len(mro) == 4 and
            st.C.__bases__ in ((st.B1,), (st.B2,)))


def class_slots():
    st = State()

    class S:
        def __len__(self):
            return 1

        def m(self):
            return 1
    st.cls = S
    st.obj = S()
    st.lens = (lambda self: 1, lambda self: 2)
    st.ms = (lambda self: 1, lambda self: 2)
    return st


def assign_class_slots(st, i):
    st.cls.__len__ = st.lens[i % 2]
    st.cls.m = st.ms[i % 2]
    st.cls.__eq__ = (lambda self, o: True) if i % 2 else (lambda self, o: self is o)


def read_class_slots(st):
    return len(st.obj) in (1, 2) and st.obj.m() in (1, 2) and (st.obj == st.obj) is True


def class_attr_store_delete():
    st = State()

    class D:
        x = 0
    st.cls = D
    return st


def store_delete_class_attr(st, i):
    if i % 2:
        del st.cls.x
    else:
        st.cls.x = i


def read_class_attr(st):
    return isinstance(getattr(st.cls, "x", 0), int) and isinstance(getattr(st.cls(), "x", 0), int)


def slot_values():
    st = State()

    class W:
        __slots__ = ("a", "b")
    st.obj = W()
    st.obj.a = st.obj.b = [0]
    return st


def write_slot_values(st, i):
    # Each write drops the only reference to the list it replaces.
    if i % 7 == 6:
        del st.obj.a
    else:
        st.obj.a = [i]
    st.obj.b = [i]


def read_slot_values(st):
    b = st.obj.b
    a = getattr(st.obj, "a", [0])
    return isinstance(a[0], int) and isinstance(b[0], int)


# ---- functions and cells -----------------------------------------------------------------------

def function_fields():
    st = State()
    ns = {}
    exec("def f(a, b=1, *, c=2):\n    return ('one', a, b, c)\n", ns)
    exec("def g(a, b=1, *, c=2):\n    return ('two', a, b, c)\n", ns)
    st.f = ns["f"]
    st.codes = (ns["f"].__code__, ns["g"].__code__)
    return st


def assign_function_fields(st, i):
    f = st.f
    f.__code__ = st.codes[i % 2]
    f.__defaults__ = (i,)
    f.__kwdefaults__ = {"c": i}
    f.__name__ = "f%d" % i
    f.__qualname__ = "q.f%d" % i
    f.__annotations__ = {"a": i}
    f.__dict__ = {"tag": i}
    f.__doc__ = "doc %d" % i
    f.__module__ = "m%d" % i


def call_function(st):
    f = st.f
    r = f(0)
    return (r[0] in ("one", "two") and isinstance(r[2], int) and isinstance(r[3], int) and
            f.__name__[0] == "f" and f.__qualname__[0] in "fq" and isinstance(f.__annotations__, dict) and
            isinstance(f.__defaults__, tuple) and isinstance(f.__kwdefaults__, dict) and
            isinstance(getattr(f, "tag", 0), int) and f.__code__ in st.codes)


def cell():
    st = State()

    def outer():
        v = 0

        def inner():
            return v
        return inner
    st.fn = outer()
    st.cell = st.fn.__closure__[0]
    return st


def write_cell(st, i):
    if i % 5 == 4:
        del st.cell.cell_contents
    else:
        st.cell.cell_contents = [i]


def read_cell(st):
    try:
        v = st.cell.cell_contents
    except ValueError:
        return True  # empty
    return v == 0 or isinstance(v, list) and isinstance(st.fn(), (int, list))


# ---- exceptions --------------------------------------------------------------------------------

def exception_fields():
    st = State()
    try:
        raise KeyError("k")
    except KeyError as e:
        st.tb = e.__traceback__
    st.exc = ValueError(0)
    st.others = (TypeError("t"), OSError(2, "o"))
    return st


def assign_exception_fields(st, i):
    e = st.exc
    e.__traceback__ = st.tb if i % 2 else None
    e.__context__ = st.others[i % 2]
    e.__cause__ = None if i % 3 == 0 else st.others[(i + 1) % 2]
    e.args = (i, "x" * (i % 5))
    if i % 7 == 0:
        e.__notes__ = []
    e.add_note("n%d" % i)
    e.__suppress_context__ = bool(i % 2)


def read_exception_fields(st):
    e = st.exc
    notes = getattr(e, "__notes__", [])
    return (e.__traceback__ in (None, st.tb) and e.__context__ in (None,) + st.others and
            e.__cause__ in (None,) + st.others and isinstance(e.args, tuple) and
            isinstance(str(e), str) and repr(e).startswith("ValueError(") and isinstance(notes, list))


def traceback_links():
    st = State()

    def entries():
        def inner():
            1 / 0
        try:
            inner()
        except ZeroDivisionError as e:
            return e.__traceback__
    st.tbs = [entries() for _ in range(3)]
    return st


def relink_tracebacks(st, i):
    # A displaced chain is freed at once unless a reader holds it; two
    # writers may not close a loop between them.
    st.tbs[i % 3].tb_next = st.tbs[(i + 1) % 3] if i % 2 else None


def walk_tracebacks(st):
    t, n = st.tbs[random.randrange(3)], 0
    while t is not None:
        n += 1
        if n > 9:
            return False  # a loop
        t = t.tb_next
    return all(isinstance(x.tb_lineno, int) for x in st.tbs)


def exception_members():
    st = State()
    st.os = OSError(2, "no", "f1")
    st.dec = UnicodeDecodeError("utf-8", b"abcdefgh", 1, 3, "bad")
    st.enc = UnicodeEncodeError("ascii", "abcdef", 1, 3, "bad")
    st.syn = SyntaxError("m", ("f", 1, 2, "text", 1, 3))
    st.imp = ImportError("x", name="a", path="b")
    return st


def assign_exception_members(st, i):
    # Positions and objects change separately: str() may pair a start with
    # another write's object, and must stay within it.
    st.os.errno, st.os.strerror = i, "s%d" % i
    st.os.filename = "f%d" % i if i % 2 else None
    st.dec.object, st.dec.start, st.dec.end = b"xy" * (i % 5 + 1), i % 12, (i * 7) % 14
    st.dec.reason = "r%d" % i
    st.enc.object, st.enc.start, st.enc.end = "\u00e9" * (i % 5 + 1), i % 12, (i * 7) % 14
    st.syn.msg, st.syn.offset, st.syn.end_offset = "m%d" % i, i % 20, i % 7
    st.syn.text = "t" * (i % 9) if i % 3 else None
    st.imp.name, st.imp.path = "n%d" % i, None if i % 2 else "p"


def read_exception_members(st):
    return (str(st.os).startswith("[Errno") and all(isinstance(str(e), str) and isinstance(repr(e), str)
                                                   for e in (st.dec, st.enc, st.syn, st.imp)))


def native_reinit():
    # __init__ called again on objects other threads are using.
    import functools
    st = State()
    st.sio = io.StringIO("abc")
    st.s = struct.Struct("<i")
    st.bz = bz2.BZ2Compressor()
    st.states = [(lambda *a, **k: (a, k), (1,), {"x": 1}, None),
                 (lambda *a, **k: ("b", a, k), (2, 3), {"y": 2}, {"d": 1})]
    st.p = functools.partial(*st.states[0][:2], **st.states[0][2])
    return st


def reinit_objects(st, i):
    st.sio.__init__("x" * (i % 50), newline=None if i % 2 else "")
    st.s.__init__("<q" if i % 2 else "<i8s")
    st.bz.__init__(9 if i % 2 else 1)
    st.p.__setstate__(st.states[i % 2])


def use_reinit_objects(st):
    st.sio.write("yy")
    st.sio.seek(0)
    st.sio.read()
    try:
        st.s.pack(1)
    except struct.error:
        pass
    st.bz.compress(b"abc" * 50)
    r = st.p(9)
    return (isinstance(r, tuple) and st.s.size in (4, 8, 12) and isinstance(st.p.args, tuple) and
            isinstance(st.p.keywords, dict))


def exception_notes():
    st = State()
    st.exc = RuntimeError("r")
    # One fresh exception per round: both writers add its first note at
    # about the same time.
    st.fresh = [ValueError(i) for i in range(OPS)]
    return st


def add_notes(st, i):
    st.exc.add_note(str(i))
    st.fresh[i].add_note("w")


def read_notes(st):
    return all(isinstance(n, str) for n in list(st.exc.__notes__ if hasattr(st.exc, "__notes__") else []))


def notes_conserved(st):
    # Every add_note of both writers is kept: none lost to a racing append.
    return (sorted(st.exc.__notes__) == sorted([str(i) for i in range(OPS)] * 2) and
            all(e.__notes__ == ["w", "w"] for e in st.fresh))


# ---- memoryview, weak references, descriptors, modules -----------------------------------------

def memoryviews():
    st = State()
    st.views = [memoryview(bytearray(b"abcdef"))]
    return st


def make_views(st, i):
    st.views[0] = memoryview(bytearray(b"abcdef"))


def release_views(st, i):
    st.views[0].release()


def read_view(st):
    m = st.views[0]
    return m[0] == 97 and m.tobytes() == b"abcdef" and bytes(m[1:3]) == b"bc" and len(m) == 6


def weak_callbacks():
    st = State()
    st.lock = threading.Lock()
    st.called = [0]
    st.slot = [None]
    st.refs = []
    st.made = [0]
    return st


class Target:
    pass


def make_and_drop(st, i):
    def cb(ref):
        with st.lock:
            st.called[0] += 1
    o = Target()
    r = weakref.ref(o, cb)
    with st.lock:
        st.made[0] += 1
    with st.lock:
        st.refs.append(r)  # a weak reference freed first would call nothing
    st.slot[0] = r
    del o


def read_weak(st):
    r = st.slot[0]
    if r is None:
        return True
    o = r()
    return o is None or type(o) is Target


def weak_final(st):
    return st.called[0] == st.made[0] == 2 * OPS


def descriptors():
    st = State()

    class P:
        @property
        def p(self):
            return 1

        @classmethod
        def c(cls):
            return 2

        @staticmethod
        def s():
            return 3
    st.cls = P
    st.obj = P()
    return st


def assign_descriptor_fields(st, i):
    d = st.cls.__dict__
    d["p"].__doc__ = "p%d" % i
    d["c"].__doc__ = "c%d" % i
    d["s"].__doc__ = "s%d" % i
    d["c"].__dict__["tag"] = i


def read_descriptors(st):
    d = st.cls.__dict__
    return (st.obj.p == 1 and st.obj.c() == 2 and st.obj.s() == 3 and d["p"].fget is not None and
            d["c"].__func__ is not None and d["s"].__func__ is not None and
            isinstance(d["p"].__doc__, (str, type(None))))


def module_entries():
    st = State()
    st.mod = types.ModuleType("shared_mod")
    exec("x = 0\ndef get():\n    return x\n", st.mod.__dict__)
    return st


def write_module(st, i):
    st.mod.x = i
    if i % 9 == 0:
        st.mod.__dict__["y%d" % (i % 4)] = i


def read_module(st):
    return isinstance(st.mod.x, int) and isinstance(st.mod.get(), int)


def settrace_all():
    st = State()
    st.events = [0]
    return st


def toggle_all_threads_trace(st, i):
    sys._setprofileallthreads((lambda *a: None) if i % 2 else None)
    sys.settrace(None)


def run_short_threads(st):
    t = threading.Thread(target=lambda: sum(range(10)))
    t.start()
    t.join()
    return True


def settrace_final(st):
    sys._setprofileallthreads(None)
    sys.setprofile(None)
    return True


# ---- native modules' mutable objects -----------------------------------------------------------

CHUNK = b"field races " * 8


def compressors():
    st = State()
    st.objs = [zlib.compressobj(), bz2.BZ2Compressor(), lzma.LZMACompressor()]
    st.done = [False]
    return st


def feed_compressors(st, i):
    for c in st.objs:
        c.compress(CHUNK)
    if i == OPS - 1 and not st.done[0]:
        st.done[0] = True
        for c in st.objs:
            c.flush()


def copy_compressor(st):
    c = st.objs[0].copy()
    return isinstance(c.compress(CHUNK), bytes)


def decompressors():
    st = State()
    st.data = {
        "zlib": zlib.compress(CHUNK * 50), "bz2": bz2.compress(CHUNK * 50), "lzma": lzma.compress(CHUNK * 50)}
    st.objs = [zlib.decompressobj(), bz2.BZ2Decompressor(), lzma.LZMADecompressor()]
    return st


def feed_decompressors(st, i):
    # Two threads feed the same stream in pieces: the output may be garbled
    # or refused, never a crash.
    k = i % 8
    for name, d in zip(("zlib", "bz2", "lzma"), st.objs):
        data = st.data[name]
        step = len(data) // 8 + 1
        d.decompress(data[k * step:(k + 1) * step], 64)
    if k == 7:
        st.objs = [zlib.decompressobj(), bz2.BZ2Decompressor(), lzma.LZMADecompressor()]


def read_decompressors(st):
    z, b, x = st.objs
    return (isinstance(z.unconsumed_tail, bytes) and isinstance(z.eof, bool) and isinstance(b.needs_input, bool)
            and isinstance(x.unused_data, bytes) and isinstance(z.copy().decompress(b""), bytes))


def hashes():
    st = State()
    st.objs = [hashlib.sha256(), hashlib.md5(), hashlib.blake2b(), hashlib.sha3_256()]
    return st


def update_hashes(st, i):
    for h in st.objs:
        h.update(CHUNK)


def read_hashes(st):
    return all(len(h.hexdigest()) == 2 * h.digest_size for h in st.objs) and len(st.objs[0].copy().digest()) == 32


def hashes_conserved(st):
    # update() is atomic: the digest is that of every chunk, none lost.
    whole = CHUNK * (2 * OPS)
    return all(h.digest() == hashlib.new(h.name, whole).digest() for h in st.objs)


class LineSource:
    # A csv reader's input that two threads pull from at once.
    def __init__(self, n):
        self.lock = threading.Lock()
        self.n = n
        self.i = 0

    def __iter__(self):
        return self

    def __next__(self):
        with self.lock:
            if self.i >= self.n:
                raise StopIteration
            self.i += 1
            return '%d,"a,b",x\n' % self.i


class Sink:
    def __init__(self):
        self.lock = threading.Lock()
        self.parts = []

    def write(self, s):
        with self.lock:
            self.parts.append(s)
        return len(s)


def csv_objects():
    st = State()
    st.reader = csv.reader(LineSource(2 * OPS))
    st.sink = Sink()
    st.writer = csv.writer(st.sink)
    st.rows = []
    st.lock = threading.Lock()
    return st


def csv_read_write(st, i):
    st.writer.writerow([i, "a,b", None])
    row = next(st.reader, None)
    if row is not None:
        with st.lock:
            st.rows.append(row)


def csv_inspect(st):
    return isinstance(st.reader.line_num, int) and st.reader.dialect.delimiter == "," and st.writer.dialect.quotechar == '"'


def csv_final(st):
    # A reader advanced by two threads at once refuses one of them with
    # csv.Error (the line it fetched is dropped); the rows it did return are
    # whole, and every writerow() wrote one whole line.
    good = all(len(r) == 3 and r[1] == "a,b" for r in st.rows)
    lines = "".join(st.sink.parts).splitlines()
    return (good and len(st.rows) <= st.reader.line_num <= 2 * OPS and len(lines) == 2 * OPS and
            all(line.endswith(',"a,b",') for line in lines))


def picklers():
    st = State()
    st.out = io.BytesIO()
    st.pickler = pickle.Pickler(st.out, protocol=4)
    payload = pickle.dumps([{"k": (1, 2.5, "s")}, b"x"] * 4)
    st.unpickler = pickle.Unpickler(io.BytesIO(payload * (4 * OPS)))
    st.shared = [1, "two", (3,)]
    return st


def pickle_dump_load(st, i):
    st.pickler.dump(st.shared)
    if i % 16 == 0:
        st.pickler.clear_memo()
    st.unpickler.load()


def pickle_inspect(st):
    m = st.pickler.memo
    st.pickler.fast = 0
    return isinstance(st.out.tell(), int) and m is not None


def string_streams():
    st = State()
    st.sio = io.StringIO()
    st.bio = io.BytesIO()
    return st


def write_streams(st, i):
    st.sio.write("abcd")
    st.bio.write(b"abcd")
    if i % 50 == 0:
        st.bio.seek(0, 2)
        st.sio.seek(0, 2)


def read_streams(st):
    v = st.sio.getvalue()
    b = st.bio.getbuffer()
    n = len(b)
    b.release()
    return len(v) % 4 == 0 and n % 4 == 0 and st.bio.getvalue().count(b"abcd") * 4 <= len(st.bio.getvalue())


def streams_final(st):
    # Each write() lands whole at the position it found: none lost or torn.
    # (A BytesIO write meeting a reader's getbuffer() export is refused;
    # once the readers are done, none is left.)
    st.bio.write(b"abcd")
    v = st.bio.getvalue()
    return st.sio.getvalue() == "abcd" * (2 * OPS) and v == b"abcd" * (len(v) // 4)


def file_streams():
    st = State()
    fd, st.path = tempfile.mkstemp()
    os.close(fd)
    st.buf = open(st.path, "wb")
    st.text = open(st.path + ".t", "w", encoding="utf-8")

    def cleanup():
        st.buf.close()
        st.text.close()
        os.remove(st.path)
        os.remove(st.path + ".t")
    st.cleanup = cleanup
    return st


def write_files(st, i):
    st.buf.write(b"0123456789")
    st.text.write("line %05d\n" % i)
    if i % 40 == 0:
        st.buf.flush()
        st.text.flush()


def read_files(st):
    return st.buf.tell() % 10 == 0 and isinstance(st.text.tell(), int) and st.text.encoding == "utf-8"


def files_final(st):
    st.buf.flush()
    st.text.flush()
    with open(st.path + ".t", encoding="utf-8") as f:
        lines = f.read().splitlines()
    return os.path.getsize(st.path) == 10 * 2 * OPS and len(lines) == 2 * OPS and all(len(x) == 10 for x in lines)


def arrays():
    st = State()
    st.arr = array.array("i")
    return st


def grow_array(st, i):
    st.arr.append(i)
    st.arr.extend((i, i))
    if i % 20 == 0:
        st.arr.count(i)
        st.arr.index(i)


def read_array(st):
    a = st.arr
    n = len(a)
    if n:
        a[n // 2]
    m = memoryview(a) if n % 3 == 0 else None
    if m is not None:
        m.release()
    return len(a.tobytes()) % 4 == 0 and sum(1 for _ in a) >= 0


def structs():
    st = State()
    st.s = struct.Struct("<i8sd")
    st.buf = bytearray(st.s.size * 4)
    return st


def pack_into_shared(st, i):
    st.s.pack_into(st.buf, st.s.size * (i % 4), i, b"abcdefgh", 1.5)


def unpack_shared(st):
    v = st.s.unpack_from(st.buf, 0)
    w = list(st.s.iter_unpack(bytes(st.buf)))
    return v[1] in (bytes(8), b"abcdefgh") and len(w) == 4 and st.s.format == "<i8sd"


def randoms():
    st = State()
    st.rng = random.Random(7)
    st.state = st.rng.getstate()
    return st


def reseed_random(st, i):
    r = st.rng
    r.random()
    r.getrandbits(70)
    if i % 10 == 0:
        r.seed(i)
    if i % 25 == 0:
        r.setstate(st.state)


def read_random(st):
    r = st.rng
    x = r.random()
    s = r.getstate()
    return 0.0 <= x < 1.0 and len(s[1]) == 625 and 0 <= r.randrange(10) < 10


def json_objects():
    st = State()
    st.dec = json.JSONDecoder(object_hook=lambda d: d)
    st.enc = json.JSONEncoder(sort_keys=True)
    st.doc = {"a": [1, 2.5, "x", None, True], "b": {"c": "\u00e9"}}
    return st


def json_round(st, i):
    s = st.enc.encode(st.doc)
    st.dec.decode(s)
    st.dec.object_hook = (lambda d: d) if i % 2 else None


def json_read(st):
    return st.dec.decode(st.enc.encode(st.doc)) == st.doc


def sockets():
    st = State()
    st.a, st.b = socket.socketpair()

    def cleanup():
        st.a.close()
        st.b.close()
    st.cleanup = cleanup
    return st


def socket_options(st, i):
    st.a.settimeout(None if i % 3 == 0 else 0.5 + i % 2)
    st.a.setblocking(True)
    st.a.sendall(b"x")
    st.b.recv(16)


def socket_inspect(st):
    return st.a.gettimeout() in (None, 0.5, 1.5) and st.a.fileno() >= 0 and st.a.family == socket.AF_UNIX


def pollers():
    st = State()
    st.r, st.w = os.pipe()
    st.p = select.poll()
    os.write(st.w, b"x")

    def cleanup():
        os.close(st.r)
        os.close(st.w)
    st.cleanup = cleanup
    return st


def register_poll(st, i):
    if i % 2:
        st.p.register(st.r, select.POLLIN)
    else:
        st.p.unregister(st.r)


def run_poll(st):
    events = st.p.poll(0)
    return all(fd == st.r for fd, _ in events)


def futures():
    import asyncio
    st = State()
    st.loop = asyncio.new_event_loop()
    st.futs = [st.loop.create_future() for _ in range(OPS)]
    st.lock = threading.Lock()
    st.called = [0]

    def cleanup():
        st.loop.close()
    st.cleanup = cleanup
    return st


def complete_futures(st, i):
    # Both writers add a callback to the same future and try to set its
    # result: one of them wins (InvalidStateError for the other).
    import asyncio

    def cb(f):
        with st.lock:
            st.called[0] += 1
    f = st.futs[i]
    f.add_done_callback(cb)
    try:
        f.set_result(i)
    except asyncio.InvalidStateError:
        pass


def read_futures(st):
    f = st.futs[random.randrange(OPS)]
    return not f.done() or (f.result() in range(OPS) and not f.cancelled())


def futures_final(st):
    # Callbacks are scheduled on the loop when the result is set: running it
    # once calls every one of them.
    st.loop.call_soon(st.loop.stop)
    st.loop.run_forever()
    return st.called[0] == 2 * OPS and all(f.result() == i for i, f in enumerate(st.futs))


def ssl_contexts():
    import ssl
    st = State()
    st.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    return st


def flip_ssl_context(st, i):
    import ssl
    c = st.ctx
    c.check_hostname = bool(i % 2)
    if i % 2 == 0:
        c.verify_mode = ssl.CERT_OPTIONAL
    c.minimum_version = ssl.TLSVersion.TLSv1_2 if i % 2 else ssl.TLSVersion.TLSv1_3
    c.set_ciphers("HIGH" if i % 2 else "DEFAULT")
    c.options |= ssl.OP_NO_COMPRESSION


def read_ssl_context(st):
    c = st.ctx
    return (isinstance(c.check_hostname, bool) and int(c.verify_mode) in (1, 2) and
            int(c.minimum_version) in (-2, 771, 772) and len(c.get_ciphers()) > 0 and int(c.options) != 0)


def lru_caches():
    import functools
    st = State()

    @functools.lru_cache(maxsize=8)
    def square(x):
        return x * x
    st.fn = square
    return st


def call_and_clear_lru(st, i):
    if i % 50 == 0:
        st.fn.cache_clear()
    st.fn(i % 20)


def read_lru(st):
    # Stores racing each other may each add an entry before either evicts:
    # the size passes the bound by at most one per thread, for a moment.
    k = random.randrange(13)
    v = st.fn(k)
    info = st.fn.cache_info()
    return v == k * k and info.currsize <= 8 + 4 and info.maxsize == 8


SQL_OPS = 200


def sqlite_connection():
    st = State()
    st.db = sqlite3.connect(":memory:", check_same_thread=False)
    st.db.execute("create table t (v integer)")

    def cleanup():
        st.db.close()
    st.cleanup = cleanup
    return st


def sqlite_insert(st, i):
    st.db.execute("insert into t values (?)", (i,))
    if i % 50 == 0:
        st.db.commit()


def sqlite_select(st):
    n = st.db.execute("select count(*) from t").fetchone()[0]
    return 0 <= n <= 2 * SQL_OPS and st.db.in_transaction in (True, False)


def sqlite_final(st):
    return st.db.execute("select count(*) from t").fetchone()[0] == 2 * SQL_OPS


# ---- the import system and tracing of all threads -----------------------------------------------

class TableFinder:
    # A meta-path finder serving small modules from source text.
    def __init__(self, prefix):
        self.prefix = prefix

    def find_spec(self, name, path=None, target=None):
        if not name.startswith(self.prefix):
            return None
        import importlib.util
        return importlib.util.spec_from_loader(name, self)

    def create_module(self, spec):
        return None

    def exec_module(self, module):
        module.value = module.__name__


def import_system():
    st = State()
    st.finder = TableFinder("race_mod_")
    sys.meta_path.append(st.finder)
    st.dirs = ["/nonexistent/race/%d" % k for k in range(4)]

    def cleanup():
        sys.meta_path.remove(st.finder)
        for k in range(8):
            sys.modules.pop("race_mod_%d" % k, None)
        for d in st.dirs:
            while d in sys.path:
                sys.path.remove(d)
    st.cleanup = cleanup
    return st


def churn_import_state(st, i):
    # Entries are added and removed at the ends only: an import walking the
    # lists meanwhile may see an added entry or not, but never skips one
    # that was there all along.
    d = st.dirs[i % 4]
    finder = TableFinder("unused_")
    sys.path.append(d)
    sys.meta_path.append(finder)
    sys.modules.pop("race_mod_%d" % (i % 8), None)
    sys.path.remove(d)
    sys.meta_path.remove(finder)


def finder_list():
    st = State()
    st.items = [TableFinder("fixed_%d" % k) for k in range(4)]
    return st


def add_remove_own_entry(st, i):
    # What registering and unregistering a finder or a path entry does.
    mine = TableFinder("w%d" % i)
    st.items.append(mine)
    st.items.remove(mine)


def scan_entries(st):
    return sum(1 for x in st.items if x.prefix.startswith("fixed_")) == 4


def import_fresh(st):
    # A module that another thread drops from sys.modules while this import
    # finishes may be missing when the import looks it up: KeyError.
    name = "race_mod_%d" % random.randrange(8)
    m = __import__(name)
    return m.value == name


def monitoring():
    st = State()
    st.tool = 4
    sys.monitoring.use_tool_id(st.tool, "field races")
    st.count = [0]

    def cleanup():
        sys.monitoring.set_events(st.tool, 0)
        sys.monitoring.register_callback(st.tool, sys.monitoring.events.CALL, None)
        sys.monitoring.free_tool_id(st.tool)
    st.cleanup = cleanup
    return st


def toggle_monitoring(st, i):
    E = sys.monitoring.events
    sys.monitoring.register_callback(st.tool, E.CALL, (lambda *a: None) if i % 2 else None)
    sys.monitoring.set_events(st.tool, E.CALL if i % 3 else 0)


def call_under_monitoring(st):
    return sum(map(abs, range(-3, 3))) == 9 and len([abs(x) for x in range(5)]) == 5


def settrace_threads():
    return State()


def toggle_all_threads_settrace(st, i):
    sys._settraceallthreads((lambda *a: None) if i % 2 else None)


def settrace_final2(st):
    sys._settraceallthreads(None)
    sys.settrace(None)
    return True


def view_of_resized():
    # A view over a bytearray that a writer releases and then resizes: a
    # reader that passed the released check must not read freed storage.
    st = State()
    st.ba = bytearray(b"abcdef" * 64)
    st.views = [memoryview(st.ba)]
    st.lock = threading.Lock()
    return st


def release_and_resize(st, i):
    with st.lock:
        st.views[0].release()
        if i % 2:
            st.ba.extend(b"abcdef" * 64)
        else:
            del st.ba[len(st.ba) // 2:]
            if len(st.ba) < 384:
                st.ba.extend(b"abcdef" * 64)
        st.views[0] = memoryview(st.ba)


def read_resized_view(st):
    m = st.views[0]
    whole = m.tobytes()
    if whole[:6] != b"abcdef":
        # Storage that no longer covers the whole view: the writer shrank it,
        # so it released this view first, and the copy found nothing to read
        # (a stale view, never freed storage).
        try:
            len(m)
        except ValueError:
            return whole == b""
        return False
    return bytes(m[0:6]) == b"abcdef" and m[1] == 98


ROWS = [
    Row("frame.f_trace", running_frame, [set_trace], [read_trace, read_trace], ops=3000),
    Row("frame.f_trace_opcodes/f_trace_lines", running_frame, [flip_trace_flags, flip_trace_flags],
        [read_trace_flags, read_trace_flags]),
    Row("frame.f_lineno of another thread", running_frame, [try_set_lineno], [read_frame_position],
        allowed=(ValueError,), ops=100),
    Row("frame.f_locals of another thread", running_frame, [set_trace], [read_running_locals],
        allowed=(RuntimeError,), ops=100),
    Row("frame.f_locals of an ended frame", ended_frame, [write_ended_locals, write_ended_locals],
        [read_ended_locals, read_ended_locals], allowed=(KeyError,)),
    Row("frame.clear() while read", ended_frame, [clear_ended_frame, write_ended_locals],
        [read_cleared_frame, read_cleared_frame], ops=200),
    Row("frame.clear() and reads of frames that end", finishing_frames, [end_frames, end_frames],
        [clear_frames, read_frames, read_frames], ops=300),
    Row("obj.__class__", class_swap, [assign_fresh_class, assign_fresh_class],
        [call_through_object, call_through_object, call_through_object], final=class_swap_final, ops=2000),
    Row("obj.__dict__", instance_dict, [assign_instance_dict, assign_instance_dict],
        [read_instance_dict, read_instance_dict], final=lambda st: 0 <= st.obj.v < OPS),
    Row("class names and doc", class_names, [assign_class_names, assign_class_names],
        [read_class_names, read_class_names], final=lambda st: st.cls.__name__.startswith("N")),
    Row("cls.__bases__", class_bases, [assign_bases, assign_bases_or_cycle], [read_bases, read_bases],
        final=lambda st: st.C.__bases__ in ((st.B1,), (st.B2,))),
    Row("class attribute slots", class_slots, [assign_class_slots, assign_class_slots],
        [read_class_slots, read_class_slots], final=lambda st: len(st.obj) in (1, 2)),
    Row("class attribute store/delete", class_attr_store_delete, [store_delete_class_attr, store_delete_class_attr],
        [read_class_attr, read_class_attr], allowed=(AttributeError,)),
    Row("__slots__ values", slot_values, [write_slot_values, write_slot_values], [read_slot_values, read_slot_values],
        allowed=(AttributeError,)),
    Row("function fields", function_fields, [assign_function_fields, assign_function_fields],
        [call_function, call_function], final=lambda st: st.f(0)[0] in ("one", "two")),
    Row("cell_contents", cell, [write_cell, write_cell], [read_cell, read_cell], allowed=(NameError, ValueError)),
    Row("exception fields", exception_fields, [assign_exception_fields, assign_exception_fields],
        [read_exception_fields, read_exception_fields]),
    Row("traceback.tb_next", traceback_links, [relink_tracebacks, relink_tracebacks],
        [walk_tracebacks, walk_tracebacks], allowed=(ValueError,), ops=2000),
    Row("exception subclass members", exception_members, [assign_exception_members, assign_exception_members],
        [read_exception_members, read_exception_members]),
    Row("__init__/__setstate__ again", native_reinit, [reinit_objects], [use_reinit_objects, use_reinit_objects],
        allowed=(ValueError,)),
    Row("exception notes", exception_notes, [add_notes, add_notes], [read_notes], final=notes_conserved),
    Row("memoryview.release", memoryviews, [make_views, release_views], [read_view, read_view],
        allowed=(ValueError, BufferError)),
    Row("weakref callbacks", weak_callbacks, [make_and_drop, make_and_drop], [read_weak, read_weak],
        final=weak_final),
    Row("property/classmethod/staticmethod", descriptors, [assign_descriptor_fields, assign_descriptor_fields],
        [read_descriptors, read_descriptors]),
    Row("module dict entries", module_entries, [write_module, write_module], [read_module, read_module],
        final=lambda st: 0 <= st.mod.get() < OPS),
    Row("profile of all threads", settrace_all, [toggle_all_threads_trace], [run_short_threads], final=settrace_final,
        ops=100),
    Row("memoryview over a resized bytearray", view_of_resized, [release_and_resize],
        [read_resized_view, read_resized_view], allowed=(ValueError, BufferError)),
    Row("trace of all threads", settrace_threads, [toggle_all_threads_settrace], [run_short_threads],
        final=settrace_final2, ops=100),
    Row("sys.monitoring", monitoring, [toggle_monitoring], [call_under_monitoring, call_under_monitoring]),
    Row("list entries added and removed by their owners", finder_list, [add_remove_own_entry, add_remove_own_entry],
        [scan_entries], final=lambda st: len(st.items) == 4, ops=2000),
    Row("sys.path/meta_path/modules during imports", import_system, [churn_import_state, churn_import_state],
        [import_fresh, import_fresh], allowed=(KeyError,), ops=200),
    Row("zlib/bz2/lzma compressors", compressors, [feed_compressors, feed_compressors], [copy_compressor],
        allowed=(ValueError, zlib.error), ops=100),
    Row("zlib/bz2/lzma decompressors", decompressors, [feed_decompressors, feed_decompressors],
        [read_decompressors], allowed=(ValueError, EOFError, OSError, zlib.error, lzma.LZMAError), ops=100),
    Row("hash objects", hashes, [update_hashes, update_hashes], [read_hashes], final=hashes_conserved),
    Row("_csv reader/writer", csv_objects, [csv_read_write, csv_read_write], [csv_inspect], allowed=(csv.Error,),
        final=csv_final),
    Row("_pickle Pickler/Unpickler", picklers, [pickle_dump_load, pickle_dump_load], [pickle_inspect],
        allowed=(pickle.UnpicklingError, EOFError, ValueError, RuntimeError), ops=200),
    Row("StringIO/BytesIO", string_streams, [write_streams, write_streams], [read_streams, read_streams],
        allowed=(BufferError,), final=streams_final),
    Row("buffered and text files", file_streams, [write_files, write_files], [read_files], final=files_final),
    Row("array", arrays, [grow_array, grow_array], [read_array, read_array], allowed=(BufferError, IndexError),
        final=lambda st: len(st.arr) <= 6 * OPS and all(0 <= v < OPS for v in st.arr)),
    Row("_struct.Struct", structs, [pack_into_shared, pack_into_shared], [unpack_shared]),
    Row("_random.Random", randoms, [reseed_random, reseed_random], [read_random, read_random]),
    Row("json encoder/decoder", json_objects, [json_round, json_round], [json_read]),
    Row("_socket options", sockets, [socket_options], [socket_inspect, socket_inspect], ops=200),
    Row("select.poll", pollers, [register_poll], [run_poll, run_poll], allowed=(KeyError, RuntimeError)),
    Row("functools.lru_cache", lru_caches, [call_and_clear_lru, call_and_clear_lru], [read_lru, read_lru],
        final=lambda st: st.fn(3) == 9),
    Row("sqlite3 connection", sqlite_connection, [sqlite_insert, sqlite_insert], [sqlite_select],
        allowed=(sqlite3.OperationalError,), final=sqlite_final, ops=SQL_OPS),
    Row("_asyncio.Future", futures, [complete_futures, complete_futures], [read_futures, read_futures],
        final=futures_final),
    Row("_ssl.SSLContext", ssl_contexts, [flip_ssl_context, flip_ssl_context], [read_ssl_context], ops=200),
]

for row in ROWS:
    run(row)
