# The traceback module: extracting, formatting and printing tracebacks,
# stacks and exceptions.
import sys, traceback
from builtins import compile

def fail(n):
    if n == 0:
        raise ValueError("bottom")
    fail(n - 1)

try:
    fail(2)
except ValueError as e:
    exc = e

tb = exc.__traceback__
summary = traceback.extract_tb(tb)
print(type(summary).__name__, len(summary))
for fs in summary:
    print(fs.filename, fs.lineno, fs.name, repr(fs.line), len(fs), tuple(fs)[:3])
print(summary[0] == ("<stdin>", 12, "<module>", ""), repr(summary[1]))
print(traceback.extract_tb(tb, limit=1)[0].name, [f.name for f in traceback.extract_tb(tb, limit=-2)])
print(traceback.format_tb(tb, limit=2))
print(traceback.format_exception_only(exc))
print(traceback.format_exception_only(None))
print(traceback.format_exception_only(ValueError, ValueError("explicit value")))
print("".join(traceback.format_exception(exc)), end="")
print(traceback.format_exception(exc, limit=1, chain=False))

# Notes and chains.
try:
    try:
        {}["k"]
    except KeyError as inner:
        inner.add_note("first note")
        raise RuntimeError("outer") from inner
except RuntimeError as e:
    chained = e
print("".join(traceback.format_exception(chained)), end="")
print(traceback.format_exception_only(chained.__cause__))

# print_exception / print_tb / print_exc write to the file given.
class Sink:
    def __init__(self): self.text = ""
    def write(self, s): self.text += s
sink = Sink()
traceback.print_tb(tb, limit=1, file=sink)
traceback.print_exception(exc, file=sink, limit=0)
print(sink.text, end="")
try:
    1 / 0
except ZeroDivisionError:
    text = traceback.format_exc()
    sink = Sink()
    traceback.print_exc(file=sink)
print(text == sink.text, text.splitlines()[-1])
print(repr(traceback.format_exc()))

# Stacks.
def where():
    return traceback.extract_stack(), traceback.format_stack()
stack, lines = where()
print([f.name for f in stack][-2:], lines[-1])
sink = Sink()
def show():
    traceback.print_stack(file=sink)
show()
print(sink.text.splitlines()[-1])
print(traceback.format_list([("f.py", 3, "func", "x = 1"), ("g.py", 4, "gunc", None)]))

# Long runs of one repeated line are shortened.
def recurse(n):
    if n:
        return recurse(n - 1)
    raise IndexError("deep")
try:
    recurse(10)
except IndexError as e:
    lines = traceback.format_tb(e.__traceback__)
print(len(lines), lines[-2])

# TracebackException.
te = traceback.TracebackException.from_exception(chained)
print(te.exc_type is RuntimeError, te.exc_type_str, str(te), te.__cause__.exc_type_str, te.__cause__.__notes__)
print(list(te.format_exception_only()))
print(len(list(te.format(chain=False))), te.stack[0].name)
try:
    traceback.format_exception(5)
except TypeError as e:
    print("TypeError:", e)
try:
    traceback.format_exception(ValueError, ValueError())
except ValueError as e:
    print("ValueError:", e)

# Syntax errors show the line and a caret.
try:
    compile("a = (1 +", "src.py", "exec")
except SyntaxError as e:
    print("".join(traceback.format_exception_only(e)), end="")

# Where the carets go: from offset to end_offset in the text shown (its
# indentation left out), to the end of the text when the error runs on to
# a later line, at least one wide, never past the end (an empty text
# included); a missing end, or an end line that is not given, marks one
# character; line ends closing the text are dropped, \r included; an
# offset that is not a number shows the text without carets; without a
# line number the file name follows the message.
for details in [("f.py", 1, 5, "x = 1 2\n", 1, 8),
                ("f.py", 2, 9, "    y = )\n", 2, 10),
                ("f.py", 1, 3, "ab\n", 1, 50),
                ("f.py", 1, 2, "abcd\n", 3, 1),
                ("f.py", 1, 3, "abcd\n", 1, 2),
                ("f.py", None, 1, "x", None, 2),
                ("f.py", 1, 5, "", 1, 7),
                ("f.py", 1, 3, "abcd\n"),
                ("f.py", 1, 3, "abcd\r\n", 1, 5),
                ("f.py", 1, "3", "abcd\n", 1, 4)]:
    print("".join(traceback.format_exception_only(SyntaxError("bad", details))), end="")

# A lone continuation backslash ending the input has nothing to point at:
# no caret row, the same report the interpreter's own printer gives.
import io
try:
    compile("\\", "src.py", "exec")
except SyntaxError as e:
    shown = "".join(traceback.format_exception_only(e))
    print(shown, end="")
    saved, sys.stderr = sys.stderr, io.StringIO()
    try:
        sys.excepthook(SyntaxError, e.with_traceback(None), None)
    finally:
        saved, sys.stderr = sys.stderr, saved
    print(saved.getvalue() == shown)
