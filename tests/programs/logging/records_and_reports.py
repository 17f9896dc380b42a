import asyncio, io, logging, sys, warnings

# Where a record says it came from: a path gives filename and module;
# anything else is kept as the filename, with 'Unknown module'.
for path in ("/src/pkg/tool.py", "notes.txt", ".hidden", "", None, 42):
    r = logging.LogRecord("n", 20, path, 1, "m", (), None)
    print(repr(r.filename), repr(r.module))

# Who logged: the task name inside an asyncio task, None outside one;
# each log* switch turned off leaves its attributes None.
async def in_task():
    return logging.makeLogRecord({}).taskName
print(asyncio.run(in_task()) is not None,
      logging.makeLogRecord({}).taskName)
task_record = None
async def named():
    global task_record
    task_record = logging.LogRecord("n", 20, "p", 1, "m", (), None)
async def start():
    await asyncio.create_task(named(), name="worker-7")
asyncio.run(start())
print(task_record.taskName)
logging.logThreads = logging.logProcesses = False
logging.logMultiprocessing = logging.logAsyncioTasks = False
r = logging.LogRecord("n", 20, "p", 1, "m", (), None)
print(r.thread, r.threadName, r.process, r.processName, r.taskName)
logging.logThreads = logging.logProcesses = True
logging.logMultiprocessing = logging.logAsyncioTasks = True
print(logging.LogRecord("n", 20, "p", 1, "m", (), None).processName)

# The tree: names seen only as prefixes hold a PlaceHolder; a logger made
# later for such a name takes over the loggers below it, but not those
# that already hang from a logger in between.
deep = logging.getLogger("t1.mid.low.leaf")
side = logging.getLogger("t1.side")
low = logging.getLogger("t1.mid.low")
print(type(logging.root.manager.loggerDict["t1"]).__name__,
      type(logging.root.manager.loggerDict["t1.mid"]).__name__,
      deep.parent is low, low.parent is logging.root)
top = logging.getLogger("t1")
print(low.parent is top, side.parent is top, deep.parent is low,
      sorted(l.name for l in top.getChildren()))
mid = logging.getLogger("t1.mid")
print(low.parent is mid, mid.parent is top, deep.parent is low)
# Empty name parts: a leading dot starts no prefix, doubled dots make
# prefixes that end in a dot.
odd = logging.getLogger("t2..x")
print(sorted(k for k in logging.root.manager.loggerDict if k.startswith("t2")),
      odd.parent is logging.root)
print(".lead" in logging.root.manager.loggerDict, logging.getLogger(".lead").parent is logging.root,
      "" in logging.root.manager.loggerDict)
# A Manager of one's own makes loggers that point back at it.
own = logging.Manager(logging.RootLogger(logging.INFO))
made = own.getLogger("mine.one")
print(made.manager is own, made.parent is own.root, own.getLogger("mine.one") is made,
      "mine.one" in logging.root.manager.loggerDict)

# With no handler anywhere, a record at WARNING or above goes to the
# last resort, which writes its message to sys.stderr as it is now.
lone = logging.getLogger("lonely")
lone.propagate = False
sys.stderr = caught = io.StringIO()
lone.info("not shown")
lone.warning("shown %s", "here")
lone.error("and this")
sys.stderr = sys.__stderr__
print(repr(caught.getvalue()), isinstance(logging.lastResort, logging.Handler),
      logging.getLevelName(logging.lastResort.level))

# handleError: the call stack shown starts at the program's own code; with
# no exception traceback the record's file and line stand in for it; a
# message that cannot be shown is said to be so.
class BadRepr:
    def __repr__(self):
        raise RuntimeError("no repr")
    def __str__(self):
        return "%d"
shower = logging.getLogger("shower")
shower.propagate = False
shower.addHandler(logging.StreamHandler(io.StringIO()))
def log_from_here():
    shower.warning(BadRepr(), "not a number")
sys.stderr = caught = io.StringIO()
log_from_here()
rec = logging.makeLogRecord({"msg": "plain", "filename": "f.py", "lineno": 12})
shower.handlers[0].handleError(rec)
sys.stderr = sys.__stderr__
text = caught.getvalue()
stack = text[text.index("Call stack:"):text.index("Unable")]
print(text.count("--- Logging error ---"), "in log_from_here" in stack,
      "logging" + "/__init__" in stack, stack.count("\n") > 2)
print(text[text.index("Unable"):text.index("--- Logging error ---", 10)], end="")
print(text[text.index("--- Logging error ---", 10):], end="")

# A FileHandler's close still closes the stream and retires the handler
# when flushing fails, then raises what flushing raised.
class Stubborn:
    closed = False
    def write(self, text):
        pass
    def flush(self):
        raise OSError("disk gone")
    def close(self):
        self.closed = True
fh = logging.FileHandler("unused.log", delay=True)
fh.name = "stubborn"
fh.stream = stub = Stubborn()
try:
    fh.close()
except OSError as e:
    print("OSError:", e)
print(stub.closed, fh.stream, logging.getHandlerByName("stubborn"))

# basicConfig: keywords that do not fit are refused before anything
# changes ('filemode' has no file to open beside ready-made handlers),
# also when the root is set up already; a bad level or format is refused
# before the root's handlers are closed.
logging.basicConfig(force=True, stream=sys.stdout, format="cfg:%(message)s")
installed = logging.root.handlers[:]
for kw in [dict(handlers=[logging.NullHandler()], filemode="w"),
           dict(stream=sys.stdout, bogus=1, format="other:%(message)s"),
           dict(force=True, level="LOUD"),
           dict(force=True, format="{message}")]:
    try:
        logging.basicConfig(**kw)
    except ValueError as e:
        print("ValueError:", e)
print(logging.root.handlers == installed, installed[0].stream is sys.stdout)
logging.warning("root %s", "works")

# captureWarnings: the formatted warning text is the record's message,
# with no arguments; a warning sent to an explicit file still goes there;
# capturing twice and releasing once restores the original function.
seen = []
class Keep(logging.Handler):
    def emit(self, record):
        seen.append(record)
catcher = logging.getLogger("py.warnings")
catcher.propagate = False
catcher.addHandler(Keep())
original = warnings.showwarning
logging.captureWarnings(True)
logging.captureWarnings(True)
warnings.warn_explicit("100% sure", UserWarning, "w.py", 9)
out = io.StringIO()
warnings.showwarning("to a file", UserWarning, "f.py", 2, file=out)
logging.captureWarnings(False)
print(repr(seen[0].msg), seen[0].args, seen[0].getMessage() == seen[0].msg, len(seen))
print(repr(out.getvalue()), warnings.showwarning is original)
# Capture is on while warnings.showwarning is the logging one: once
# catch_warnings() has put the old function back, capturing again works;
# releasing leaves alone a function someone else has put in place since.
seen.clear()
with warnings.catch_warnings():
    logging.captureWarnings(True)
    warnings.warn_explicit("inside", UserWarning, "w.py", 1)
print(warnings.showwarning is original, len(seen))
logging.captureWarnings(True)
warnings.warn_explicit("again", UserWarning, "w.py", 2)
print(len(seen), seen[-1].msg, end="")
def elsewhere(*args, **kwargs):
    pass
warnings.showwarning = elsewhere
logging.captureWarnings(False)
print(warnings.showwarning is elsewhere)
warnings.showwarning = original
# With no handler anywhere on the way, a captured warning is dropped:
# the last-resort handler does not show it.
catcher.handlers.clear()
logging.captureWarnings(True)
sys.stderr = caught = io.StringIO()
warnings.warn_explicit("unconfigured", UserWarning, "u.py", 4)
sys.stderr = sys.__stderr__
logging.captureWarnings(False)
print(repr(caught.getvalue()))

# handleError with no stderr at all, or with a closed one, reports
# nothing and lets the program go on.
closed = io.StringIO()
closed.close()
for sink in (None, closed):
    sys.stderr = sink
    shower.warning("%d", "not a number")
sys.stderr = sys.__stderr__
print("went on")

# Format checks reach into widths, precisions and field lookups.
for fmt, style in [("{a.b[0]:{w}.{p}f}", "{"), ("{x:<>}", "{"), ("{x[]}", "{"),
                   ("{x:10.3q}", "{"), ("%(n)-*.*f", "%"), ("%(n)", "%"),
                   ("$_x1 $$", "$"), ("$1x", "$"), ("${x", "$")]:
    try:
        logging.Formatter(fmt, style=style)
        print("accepted", fmt)
    except ValueError as e:
        print("ValueError:", e)
print([logging.Formatter(fmt, style=style).usesTime() for fmt, style in
       [("%(asctime)-20s", "%"), ("{asctime:>30}", "{"), ("$asctime", "$"),
        ("${asctime}", "$"), ("%(message)s", "%")]])
