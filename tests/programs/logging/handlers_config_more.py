import logging, logging.handlers, logging.config, os, sys

base = "/tmp/dz_logmore_%d" % os.getpid()
os.mkdir(base)
P = lambda name: os.path.join(base, name)
lg = logging.getLogger("more")
lg.propagate = False

# After close(), a FileHandler in mode 'a' reopens its file for the next
# record; one in mode 'w' does not (that would empty the file again).
for mode in "aw":
    fh = logging.FileHandler(P("mode_" + mode), mode=mode)
    lg.addHandler(fh)
    lg.warning("one"); fh.close(); lg.warning("two"); fh.close()
    lg.removeHandler(fh)
    with open(P("mode_" + mode)) as f:
        print(mode, repr(f.read()))

# A MemoryHandler with flushOnClose=False drops nothing into its target
# when closed; the records stay in the buffer.
target = logging.StreamHandler(sys.stdout)
mh = logging.handlers.MemoryHandler(10, target=target, flushOnClose=False)
lg.addHandler(mh)
lg.warning("held back")
mh.close()
lg.removeHandler(mh)
print(len(mh.buffer), mh.target)

# An existing file's modification time starts the clock: 1700000000 is
# Tuesday 2023-11-14 22:13:20 UTC.
path = P("weekly.log")
open(path, "w").close()
os.utime(path, (1700000000, 1700000000))
class At:
    hour, minute, second = 6, 30, 0
for when, kw in [("W1", {}), ("W0", {}), ("W1", {"atTime": At()}), ("D", {"interval": 3}), ("m", {}),
                 ("W1", {"interval": 2}), ("W3", {"interval": 3}), ("midnight", {"interval": 2}),
                 ("midnight", {"atTime": At()})]:
    h = logging.handlers.TimedRotatingFileHandler(path, when=when, utc=True, delay=True, **kw)
    print(when, h.rolloverAt - 1700000000, h.interval)

# getFilesToDelete finds the backups through the namer; other files that
# merely look alike are left alone.
for name in ["app.2023-11-10.gz", "app.2023-11-11.gz", "app.2023-11-12.gz",
             "app.log.2023-11-09", "app.2023-11-13.txt"]:
    open(P(name), "w").close()
h = logging.handlers.TimedRotatingFileHandler(P("app.log"), when="D", backupCount=1, delay=True)
h.namer = lambda default: default.replace(".log.", ".") + ".gz"
print([os.path.basename(p) for p in h.getFilesToDelete()])
h.namer = None
print(h.getFilesToDelete())

# dictConfig: cfg:// paths with [index] and [key] steps, a formatter
# factory taking 'fmt' given 'format', a filter given as an object, and
# handlers whose targets name each other.
class Prefixed(logging.Formatter):
    def __init__(self, fmt=None, prefix=""):
        super().__init__(fmt)
        self.prefix = prefix
    def format(self, record):
        return self.prefix + super().format(record)
logging.config.dictConfig({
    "version": 1,
    "levels": ["DEBUG", {"chosen": "ERROR"}],
    "formatters": {"p": {"()": Prefixed, "format": "%(name)s %(message)s", "prefix": ">> "}},
    "handlers": {"out": {"()": "logging.StreamHandler", "stream": "ext://sys.stdout",
                         "formatter": "p", "level": "cfg://levels[0]",
                         "filters": [lambda r: "secret" not in r.msg]}},
    "loggers": {"cfg": {"handlers": ["out"], "level": "cfg://levels[1][chosen]", "propagate": False}},
})
c = logging.getLogger("cfg")
print(c.level, logging.getHandlerByName("out").level)
c.error("shown"); c.error("secret")
for bad in [{"version": 1, "handlers": {
                "a": {"class": "logging.handlers.MemoryHandler", "capacity": 1, "target": "b"},
                "b": {"class": "logging.handlers.MemoryHandler", "capacity": 1, "target": "a"}}},
            {"version": 1, "handlers": {"h": {"class": "logging.StreamHandler", "bad-key": 1}}},
            {"version": 1, "incremental": True, "handlers": {"ghost": {"level": "INFO"}}}]:
    try:
        logging.config.dictConfig(bad)
    except ValueError as e:
        print("ValueError:", e)

# A QueueListener answers task_done() for every item it takes, the stop
# marker included, on queues that count unfinished work; a SimpleQueue,
# which does not, works as well.
import queue
for q in (queue.Queue(), queue.SimpleQueue()):
    got = []
    class Collect(logging.Handler):
        def emit(self, record):
            got.append(record.msg)
    listener = logging.handlers.QueueListener(q, Collect())
    listener.start()
    q.put(logging.makeLogRecord({"msg": "a"}))
    q.put(logging.makeLogRecord({"msg": "b"}))
    listener.stop()
    print(type(q).__name__, got, getattr(q, "unfinished_tasks", None))

for name in os.listdir(base):
    os.remove(P(name))
os.rmdir(base)
