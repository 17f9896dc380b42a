# FrameSummary, StackSummary and TracebackException as objects, the
# messages of exceptions that resist being shown, notes, suggestions and
# the smaller module functions.
import sys, traceback, warnings
from traceback import FrameSummary, StackSummary, TracebackException

fs = FrameSummary("f.py", 3, "fn", line="  y = 2  ")
print(fs == ("f.py", 3, "fn", "y = 2"), fs[2], list(fs), len(fs), repr(fs))
print(fs.end_lineno, fs.colno, fs.end_colno, fs.locals, fs.__hash__)
print(fs == FrameSummary("f.py", 3, "fn", line="y = 2"), FrameSummary("f.py", None, "fn").line)

class Skip(StackSummary):
    def format_frame_summary(self, fs):
        return None if fs.name == "hidden" else super().format_frame_summary(fs)
print(Skip.from_list([("a.py", 1, "hidden", None), ("b.py", 2, "shown", None)]).format())

def deep(n):
    if n:
        deep(n - 1)
    a, b = 1, "x"
    raise ValueError(n)
try:
    deep(2)
except ValueError as e:
    tb = e.__traceback__
    last_err = e
print([f.name for f in StackSummary.extract(traceback.walk_tb(tb), limit=-1)],
      [f.name for f in StackSummary.extract(traceback.walk_tb(tb), limit=2)])
sys.tracebacklimit = 1
print([f.name for f in traceback.extract_tb(tb)])
sys.tracebacklimit = -3
print(traceback.extract_tb(tb), traceback.format_exception(last_err))
del sys.tracebacklimit

te = TracebackException.from_exception(last_err, capture_locals=True)
print(te.stack[-1].locals, type(te.stack[0].locals).__name__)
print(te.stack.format()[-1].splitlines()[1:])
class NoRepr:
    def __repr__(self): raise RuntimeError
print(FrameSummary("f.py", 1, "f", locals={"v": NoRepr()}, line="").locals)

# Messages that cannot be had, and notes of every kind.
class NoStr(Exception):
    def __str__(self): raise RuntimeError
class NotesFail(Exception):
    @property
    def __notes__(self): raise ValueError("no")
n = ValueError("with notes")
n.add_note("one\ntwo")
n.__notes__.append(NoStr())
print(traceback.format_exception_only(NoStr()), traceback.format_exception_only(NotesFail("m")))
print(traceback.format_exception_only(n))
# A string or bytes value is one odd note, not a sequence of notes.
for notes in ("ab", b"ab", ("x", "y")):
    n.__notes__ = notes
    print(traceback.format_exception_only(n))
n.__notes__ = None
print(traceback.format_exception_only(n), traceback.format_exception_only(ValueError("")))

# The class as shown, the deprecated exc_type, compact capture.
Mod = type("Err", (Exception,), {"__module__": "pkg.mod", "__qualname__": "Outer.Err"})
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    te = TracebackException(Mod, Mod("m"), None)
    print(te.exc_type is Mod, te.exc_type_str, str(te), caught[0].category.__name__, caught[0].message)
    print(TracebackException(Mod, Mod(), None, save_exc_type=False).exc_type)
try:
    try:
        raise KeyError(1)
    except KeyError:
        raise ValueError(2) from TypeError(3)
except ValueError as v:
    full = TracebackException.from_exception(v)
    small = TracebackException.from_exception(v, compact=True)
    again = TracebackException.from_exception(v)
print(full.__cause__.exc_type_str, full.__context__.exc_type_str, small.__context__,
      full.__suppress_context__, full == again)
print(len(full.format_exception_only.__doc__) > 0, list(full.format(chain=False))[-1].strip())

# Suggestions.
class K:
    def __init__(self):
        self.size = 1
        self._hidden = 2
    def method(self):
        return size
def forgot():
    return zlib
for call in (lambda: K().method(), forgot, lambda: K().siz, lambda: K().hiden,
             lambda: K()._hiden):
    try:
        call()
    except Exception as err:
        print(traceback.format_exception(err)[-1], end="")

# print_last, clear_frames, walk_stack, the legacy argument forms.
class Sink:
    def __init__(self): self.text = ""
    def write(self, s): self.text += s
sink = Sink()
sys.last_exc = KeyError("last")
traceback.print_last(file=sink)
traceback.print_exception(ValueError, ValueError("legacy"), None, file=sink)
print(sink.text, end="")
del sys.last_exc
try:
    traceback.print_last()
except ValueError as err:
    print("ValueError:", err)
def keeper():
    big = [1]
    raise ValueError
try:
    keeper()
except ValueError as err:
    traceback.clear_frames(err.__traceback__)
    print(err.__traceback__.tb_next.tb_frame.f_locals)
def inner():
    return [f.f_code.co_name for f, _ in traceback.walk_stack(None)][:2]
def outer():
    return inner()
print(outer())
