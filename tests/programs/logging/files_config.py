import logging, logging.handlers, logging.config, os, sys, io, queue, warnings

base = "/tmp/dz_logging_%d" % os.getpid()
os.mkdir(base)
def read(name):
    with open(os.path.join(base, name)) as f:
        return f.read()

# basicConfig: a file with a format and a level; a second call does
# nothing unless force is given; bad combinations are refused.
path = os.path.join(base, "basic.log")
logging.basicConfig(filename=path, filemode="w", level=logging.INFO,
                    format="%(levelname)s|%(message)s")
logging.info("first")
logging.debug("below the level")
logging.basicConfig(filename=path + ".unused", format="ignored")
logging.warning("second")
print(repr(read("basic.log")), logging.root.level, os.path.exists(path + ".unused"))
h0 = logging.root.handlers[0]
print(type(h0).__name__, h0.baseFilename == path, h0.mode)
logging.basicConfig(stream=sys.stdout, format="{levelname}:{message}", style="{", force=True)
print(h0.stream is None)
logging.warning("now on stdout")
for kw in [dict(stream=sys.stdout, filename="x"), dict(handlers=[], stream=sys.stdout),
           dict(style="?"), dict(bogus=1, other=2)]:
    kw["force"] = True
    try:
        logging.basicConfig(**kw)
    except ValueError as e:
        print("ValueError:", e)
logging.basicConfig(force=True, handlers=[logging.StreamHandler(sys.stdout)])
logging.error("basic format by default")

# A FileHandler with delay opens its file at the first record.
fh = logging.FileHandler(os.path.join(base, "delayed.log"), delay=True)
print(fh.stream, os.path.exists(os.path.join(base, "delayed.log")))
lg = logging.getLogger("files")
lg.propagate = False
lg.addHandler(fh)
lg.warning("one")
fh.close()
print(repr(read("delayed.log")))
lg.removeHandler(fh)

# RotatingFileHandler keeps backupCount old files of about maxBytes.
rh = logging.handlers.RotatingFileHandler(os.path.join(base, "rot.log"), maxBytes=12, backupCount=2)
lg.addHandler(rh)
for i in range(5):
    lg.warning("line%d", i)
rh.close()
lg.removeHandler(rh)
print(sorted(n for n in os.listdir(base) if n.startswith("rot")))
print(repr(read("rot.log")), repr(read("rot.log.1")), repr(read("rot.log.2")))
nr = logging.handlers.RotatingFileHandler(os.path.join(base, "norot.log"), maxBytes=5)
lg.addHandler(nr)
lg.warning("long enough to pass maxBytes"); lg.warning("again")
nr.close(); lg.removeHandler(nr)
print(repr(read("norot.log")))
# namer and rotator replace the naming and the moving.
rh = logging.handlers.RotatingFileHandler(os.path.join(base, "named.log"), maxBytes=4, backupCount=1)
rh.namer = lambda name: name + ".old"
rh.rotator = lambda src, dst: (os.rename(src, dst), print("rotate", os.path.basename(src), os.path.basename(dst)))
lg.addHandler(rh)
lg.warning("aaaa"); lg.warning("bbbb")
rh.close(); lg.removeHandler(rh)
print(repr(read("named.log")), repr(read("named.log.1.old")))

# WatchedFileHandler reopens a file moved away under it.
wh = logging.handlers.WatchedFileHandler(os.path.join(base, "watched.log"))
lg.addHandler(wh)
lg.warning("before")
os.rename(os.path.join(base, "watched.log"), os.path.join(base, "watched.moved"))
lg.warning("after")
wh.close(); lg.removeHandler(wh)
print(repr(read("watched.moved")), repr(read("watched.log")))

# MemoryHandler: buffered until capacity or flushLevel, then to the target.
target = logging.StreamHandler(sys.stdout)
target.setFormatter(logging.Formatter("target: %(message)s"))
mh = logging.handlers.MemoryHandler(3, flushLevel=logging.ERROR, target=target)
lg.addHandler(mh)
lg.warning("m1"); lg.warning("m2")
print("buffered", len(mh.buffer))
lg.error("m3 flushes at ERROR")
lg.warning("m4"); lg.warning("m5"); lg.warning("m6 fills it")
lg.warning("m7 left for close")
mh.close()
lg.removeHandler(mh)
print(mh.target, mh.buffer)

# QueueHandler prepares records; QueueListener hands them to handlers.
q = queue.Queue()
qh = logging.handlers.QueueHandler(q)
qh.setFormatter(logging.Formatter("%(levelname)s:%(message)s"))
lg.addHandler(qh)
lg.warning("queued %s", "arg")
rec = q.get_nowait()
print(rec.msg, rec.message, rec.args, rec.exc_info, rec.levelname)
try:
    1 / 0
except ZeroDivisionError:
    lg.exception("with exc")
rec = q.get_nowait()
print(rec.msg.splitlines()[0], rec.msg.splitlines()[-1], rec.exc_info, rec.exc_text)
lg.removeHandler(qh)
q2 = queue.Queue()
lg.addHandler(logging.handlers.QueueHandler(q2))
picky = logging.StreamHandler(sys.stdout)
picky.setLevel(logging.ERROR)
picky.setFormatter(logging.Formatter("listener: %(message)s"))
with logging.handlers.QueueListener(q2, picky, respect_handler_level=True) as ql:
    lg.warning("filtered by the handler's level")
    lg.error("through the listener")
    try:
        ql.start()
    except RuntimeError as e:
        again = e
print("RuntimeError:", again)
ql.start()  # stopped when the block ended, so it may start again
ql.stop()
print("started again")

# handleError reports a failing emit on stderr, and the program goes on.
sys.stderr = err = io.StringIO()
eh = logging.StreamHandler(sys.stdout)
lg.handlers[:] = [eh]
lg.warning("%d", "not a number")
print("still running")
lines = err.getvalue().splitlines()
print(lines[0], lines[1], "Call stack:" in lines)
print("\n".join(l for l in lines if "TypeError" in l or l.startswith(("Message", "Arguments"))))
err.seek(0); err.truncate()
logging.raiseExceptions = False
lg.warning("%d", "silent")
logging.raiseExceptions = True
sys.stderr = sys.__stderr__
print(repr(err.getvalue()))

# captureWarnings sends warnings to the 'py.warnings' logger.
wl = logging.getLogger("py.warnings")
wl.propagate = False
wh2 = logging.StreamHandler(sys.stdout)
wh2.setFormatter(logging.Formatter("%(name)s %(levelname)s %(message)s"))
wl.addHandler(wh2)
logging.captureWarnings(True)
warnings.warn_explicit("captured", UserWarning, "file.py", 3)
logging.captureWarnings(False)
print(warnings.showwarning.__module__)

for n in sorted(os.listdir(base)):
    os.remove(os.path.join(base, n))
os.rmdir(base)
