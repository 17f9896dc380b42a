# Fields that Python code can replace while other threads read them. Each
# row of the table names a shared object, what the writers do to it and what
# the readers do with it; writer and reader threads each run a fixed number
# of operations, all released together by one barrier. A reader may see the
# value before or after any write (or one of the errors the row allows), and
# nothing else: no other exception, no crash, no value that was never
# written. Once the threads are done, the row's final check looks at the
# field (a value one of the writers stored, counts conserved).
import sys
import threading
import types
import weakref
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
    Row("obj.__class__", class_swap, [assign_fresh_class, assign_fresh_class],
        [call_through_object, call_through_object, call_through_object], final=class_swap_final, ops=2000),
    Row("obj.__dict__", instance_dict, [assign_instance_dict, assign_instance_dict],
        [read_instance_dict, read_instance_dict], final=lambda st: 0 <= st.obj.v < OPS),
    Row("class names and doc", class_names, [assign_class_names, assign_class_names],
        [read_class_names, read_class_names], final=lambda st: st.cls.__name__.startswith("N")),
    Row("cls.__bases__", class_bases, [assign_bases, assign_bases], [read_bases, read_bases],
        final=lambda st: st.C.__bases__ in ((st.B1,), (st.B2,))),
    Row("class attribute slots", class_slots, [assign_class_slots, assign_class_slots],
        [read_class_slots, read_class_slots], final=lambda st: len(st.obj) in (1, 2)),
    Row("class attribute store/delete", class_attr_store_delete, [store_delete_class_attr, store_delete_class_attr],
        [read_class_attr, read_class_attr], allowed=(AttributeError,)),
    Row("function fields", function_fields, [assign_function_fields, assign_function_fields],
        [call_function, call_function], final=lambda st: st.f(0)[0] in ("one", "two")),
    Row("cell_contents", cell, [write_cell, write_cell], [read_cell, read_cell], allowed=(NameError, ValueError)),
    Row("exception fields", exception_fields, [assign_exception_fields, assign_exception_fields],
        [read_exception_fields, read_exception_fields]),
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
]

for row in ROWS:
    run(row)
