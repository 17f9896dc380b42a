# code: InteractiveConsole.push(), error reports, and interact().
import builtins
import contextlib
import io
import sys
from code import InteractiveConsole, InteractiveInterpreter, interact, compile_command
import codeop

print(compile_command is codeop.compile_command)
print(InteractiveInterpreter().locals)


class Recorder(InteractiveConsole):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.log = []

    def write(self, data):
        self.log.append(data)

    def flush_log(self):
        print("".join(self.log), end="")
        self.log.clear()


ns = {}
con = Recorder(ns)
print(con.filename, con.buffer)
for line in ["x = 6", "x * 7", "def f(n):", "    return 1 / n", "", "f(2)", "f(0)"]:
    print("push", repr(line), "->", con.push(line))
    con.flush_log()
print(sorted(k for k in ns if not k.startswith("__")))

print(con.push("a b"))
con.flush_log()
print(type(sys.last_exc).__name__, sys.last_type is SyntaxError)

print(con.push("raise KeyError('k')"))
con.flush_log()
print(type(sys.last_exc).__name__, sys.last_value is sys.last_exc,
      sys.last_traceback.tb_frame.f_code.co_name)

# An unfinished command stays in the buffer; resetbuffer() forgets it.
print(con.push("for i in range(2):"), con.buffer)
con.resetbuffer()
print(con.buffer)
print(con.push("i = 9"), ns["i"], con.buffer)

# runsource(): its own filename; True only for unfinished input.
print(con.runsource("a b", "other.py"), con.runsource("(", "other.py"))
con.flush_log()

# SystemExit is not caught.
try:
    con.push("raise SystemExit(3)")
except SystemExit as e:
    print("SystemExit", e.code)
con.resetbuffer()

# A replaced sys.excepthook gets the exception instead of write().
def hook(kind, value, tb):
    print("hook:", kind.__name__, tb.tb_frame.f_code.co_name if tb else None)
sys.excepthook = hook
con.push("1/0")
con.push("1 1")
sys.excepthook = sys.__excepthook__
print(con.log)

# write() of the base class goes to sys.stderr.
err = io.StringIO()
with contextlib.redirect_stderr(err):
    InteractiveInterpreter().runsource("int('x')")
print(err.getvalue(), end="")


def feeder(items):
    prompts = []
    def read(prompt):
        prompts.append(prompt)
        if not items:
            raise EOFError
        item = items.pop(0)
        if isinstance(item, BaseException):
            raise item
        return item
    return read, prompts


# Without sys.ps1 and sys.ps2 the loop supplies ">>> " and "... " and takes
# them away again afterwards.
del sys.ps1, sys.ps2
read, prompts = feeder(["a = 1", "if a:", "    print('yes')", "", "if 1:",
                        KeyboardInterrupt(), "a + 1", "a +"])
err = io.StringIO()
with contextlib.redirect_stderr(err):
    interact(banner="hello", readfunc=read, local={}, exitmsg="")
print(prompts)
print(repr(err.getvalue()))
print(hasattr(sys, "ps1"), hasattr(sys, "ps2"))

# Default banner and exit message.
read, prompts = feeder([])
err = io.StringIO()
with contextlib.redirect_stderr(err):
    interact(readfunc=read)
text = err.getvalue().split("\n")
print(text[0] == "Python %s on %s" % (sys.version, sys.platform))
print(text[1:])

sys.ps1 = "in> "
# With local_exit, exit() ends interact() only; without it, the program.
read, prompts = feeder(["exit()", "never read"])
original = builtins.exit
err = io.StringIO()
with contextlib.redirect_stderr(err):
    interact(banner="", readfunc=read, exitmsg="done", local_exit=True)
print(prompts, repr(err.getvalue()), builtins.exit is original)
read, prompts = feeder(["exit(5)", "never read"])
try:
    interact(banner="", readfunc=read, exitmsg="")
except SystemExit as e:
    print("SystemExit", e.code, prompts)
print(sys.ps1)
