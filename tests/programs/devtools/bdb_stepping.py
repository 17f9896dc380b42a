# A scripted Bdb subclass: each stop prints where it is and takes the next
# command from a list.
import bdb
from builtins import compile, exec
import os
import sys
import tempfile


class Scripted(bdb.Bdb):
    def __init__(self, commands, **kw):
        super().__init__(**kw)
        self.commands = list(commands)
        self.at_break = False

    def break_here(self, frame):
        self.at_break = super().break_here(frame)
        return self.at_break

    def where(self, frame):
        return "%s:%d" % (frame.f_code.co_name, frame.f_lineno)

    def act(self, frame):
        cmd = self.commands.pop(0) if self.commands else "continue"
        if cmd == "step":
            self.set_step()
        elif cmd == "next":
            self.set_next(frame)
        elif cmd == "return":
            self.set_return(frame)
        elif cmd == "until":
            self.set_until(frame)
        elif cmd == "continue":
            self.set_continue()
        elif cmd == "quit":
            self.set_quit()

    def user_call(self, frame, args):
        print("call", self.where(frame))
        self.act(frame)

    def user_line(self, frame):
        print("line", self.where(frame), "bp" if self.at_break else "")
        self.at_break = False
        self.act(frame)

    def user_return(self, frame, value):
        print("return", self.where(frame), repr(value))
        self.act(frame)

    def user_exception(self, frame, info):
        print("exception", self.where(frame), info[0].__name__)
        self.act(frame)

    def do_clear(self, arg):
        print("clear temporary", arg)
        self.clear_bpbynumber(arg)


source = '''\
def inner(n):
    total = 0
    for i in range(n):
        total += i
    return total

def outer():
    a = inner(3)
    b = a + 1
    return b

result = outer()
done = True
'''

tmp = tempfile.mkdtemp()
path = os.path.join(tmp, "prog.py")
with open(path, "w") as f:
    f.write(source)
code = compile(source, path, "exec")


def session(title, commands, breaks=(), name="__main__", **kw):
    print("--", title)
    dbg = Scripted(commands, **kw)
    for args in breaks:
        err = dbg.set_break(path, *args)
        if err:
            print("error:", err.replace(tmp, "TMP"))
    ns = {"__name__": name}
    dbg.run(code, ns)
    print("result", ns.get("result"), "quitting", dbg.quitting)
    return dbg


# Stops: line 1, 7, 12, the call of outer, then over inner's call.
session("step into, next over", ["step"] * 3 + ["next"] * 4)
# Into inner, out of it with return; next then stops back in outer.
session("return", ["step"] * 5 + ["return", "next", "continue"])
# Inside inner's loop, until runs on to the first line past it.
session("until", ["step"] * 8 + ["until", "continue"])
session("quit", ["step", "quit"])
session("skip", ["step"], name="progmod", skip=["prog*"])

d = session("breakpoints", [], breaks=[(4,), (9, True), (99,)])
print(d.get_file_breaks(path), d.get_break(path, 9), d.get_break(path, 4))
for bp in bdb.Breakpoint.bpbynumber:
    if bp:
        print(bp.bpformat().replace(tmp, "TMP"))
print(d.clear_all_breaks(), d.clear_all_breaks(), d.get_all_breaks())

# A breakpoint by function name sits on the def line and stops at the
# function's first line that runs.
d = session("function breakpoint", [], breaks=[(1, False, None, "inner")])
d.clear_all_breaks()

d = session("condition and ignore count", [],
            breaks=[(4, False, "i >= 1"), (8,)])
print(d.get_all_breaks() == {d.canonic(path): [4, 8]})
print(d.get_breaks(path, 4)[0].bpformat().replace(tmp, "TMP"))
d.clear_all_breaks()
d = Scripted([])
d.set_break(path, 4)
bdb.Breakpoint.bpbynumber[-1].ignore = 2
d.set_break(path, 8)
bdb.Breakpoint.bpbynumber[-1].disable()
bdb.Breakpoint.bpbynumber[-1].ignore = 1
d.run(code, {})
for bp in d.get_breaks(path, 4) + d.get_breaks(path, 8):
    print(str(bp).replace(tmp, "TMP"))
    print(bp.bpformat().replace(tmp, "TMP"))
d.clear_all_breaks()

# A disabled breakpoint on the body's first line does not hide the
# function breakpoint filed under the def line.
d = Scripted([])
d.set_break(path, 2)
d.get_breaks(path, 2)[0].disable()
d.set_break(path, 1, funcname="inner")
d.run(code, {})
print([bp.hits for bp in d.get_breaks(path, 2) + d.get_breaks(path, 1)])
d.clear_all_breaks()

extra_src = '''\
def add(x, y):
    z = x + y
    return z

def boom():
    raise KeyError("k")

def catcher():
    try:
        boom()
    except KeyError:
        return "caught"

def traced(dbg):
    dbg.set_trace()
    a = 1
    return a + 1
'''
extra = {"__name__": "extra"}
exec(compile(extra_src, "<extra>", "exec"), extra)

print("-- runcall and runeval")
print(Scripted(["next", "next", "continue"]).runcall(extra["add"], 2, 3))
print(Scripted(["quit"]).runcall(extra["add"], 2, 3))
print(Scripted([]).runeval("1 + 2", {}))
# Stepping on past the program's last event does not stop in the code that
# closes the session.
print(Scripted(["step"] * 20).runcall(extra["add"], 4, 5))
# Text is compiled as "<string>"; both namespaces default to __main__'s.
class Where(bdb.Bdb):
    def user_line(self, frame):
        print(frame.f_code.co_filename, frame.f_globals is globals())
        self.set_continue()
Where().run("made_in_main = 7")
print(made_in_main, Where().runeval("made_in_main * 2"))
print("-- exception")
print(Scripted(["step"] * 4 + ["continue"]).runcall(extra["catcher"]))


# Stack entries: the frames from the run's code down to the stop, with
# their source lines; a frame stopped at its return shows the value, its
# caller does not.
class Stacker(bdb.Bdb):
    def user_line(self, frame):
        if frame.f_code.co_name == "inner":
            stack, index = self.get_stack(frame, None)
            print(index, [f.f_code.co_name for f, _ in stack])
            for entry in stack[1:]:
                print(self.format_stack_entry(entry).replace(tmp, "TMP"))
            self.set_return(frame)
        else:
            self.set_step()

    def user_return(self, frame, value):
        for shown in (frame, frame.f_back):
            print(self.format_stack_entry((shown, shown.f_lineno), " | ")
                  .replace(tmp, "TMP"))
        self.set_continue()

print("-- stack")
Stacker().run(code, {})

# A traceback's entries follow the frames; the index stays on the frame,
# or on the newest entry when there is no frame.
class PostMortem(bdb.Bdb):
    pass

def grab():
    try:
        extra["boom"]()
    except KeyError as e:
        return e.__traceback__
tb = grab()
pm = PostMortem()
stack, index = pm.get_stack(sys._getframe(), tb)
print(index, [f.f_code.co_name for f, _ in stack])
stack, index = pm.get_stack(None, tb)
print(index, [f.f_code.co_name for f, _ in stack])

# At an exception stop the traceback begins at the frame: the stack holds
# its callers, then the frame at the line the exception passed through, then
# the frames the exception came from.
class AtException(bdb.Bdb):
    def user_exception(self, frame, info):
        stack, index = self.get_stack(frame, info[2])
        print(index, stack[0][0].f_code.co_name,
              [(f.f_code.co_name, n) for f, n in stack[1:]])
        self.set_step()

AtException().runcall(extra["catcher"])

print("-- managing breakpoints")
b = bdb.Bdb()
print(b.canonic("<stdin>"), b.canonic(path) == os.path.abspath(path))
print(b.set_break(path, 2), b.set_break(path, 2, cond="n"), b.set_break(path, 3))
first = bdb.Breakpoint.bpbynumber[-3].number
for arg in ("", None, "x", "9999", "0", "-1", str(first), first):
    try:
        print(b.get_bpbynumber(arg).line)
    except ValueError as e:
        print("ValueError:", e)
print(len(b.get_breaks(path, 2)), b.get_breaks(path, 5))
print(b.clear_bpbynumber(str(first)), b.clear_bpbynumber(str(first)))
print(b.get_file_breaks(path))
print(b.clear_break(path, 2), b.get_file_breaks(path))
print(b.clear_break(path, 2).replace(tmp, "TMP"))
print(b.clear_all_file_breaks(path), b.get_file_breaks(path))
print(b.clear_all_file_breaks(path).replace(tmp, "TMP"))
print(b.clear_break("nowhere.py", 1).endswith("nowhere.py"))
# A file that changed since it was read is checked as it is now.
grown = os.path.join(tmp, "grown.py")
with open(grown, "w") as f:
    f.write("a = 1\n")
print(b.set_break(grown, 1), b.set_break(grown, 3) is not None)
with open(grown, "w") as f:
    f.write("a = 1\nb = 2\nc = 3\n")
print(b.set_break(grown, 3), b.get_file_breaks(grown))
b.clear_all_breaks()
print(bdb.Bdb(skip=["y"]).is_skipped_module("x"), bdb.Bdb(skip=["a.*"]).is_skipped_module("a.b"))
try:
    bdb.Bdb().do_clear("1")
except NotImplementedError as e:
    print("NotImplementedError:", e)

print("-- set_trace")
print(extra["traced"](Scripted(["next", "continue"])))
# A frame that was already running when set_trace() gave it a trace
# function still reports its return; stepping on from there stops in its
# caller.
print(extra["traced"](Scripted(["next", "next", "next"])))
print("after")
