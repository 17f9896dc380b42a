import os, time, logging, logging.handlers

base = "/tmp/dz_rotedge_%d" % os.getpid()
os.mkdir(base)
P = lambda name: os.path.join(base, name)
def read(name):
    with open(P(name)) as f:
        return f.read()
log = logging.getLogger("edges")
log.propagate = False

# A delayed handler over a file already past maxBytes rolls it over at
# the first record; backups shift up and the oldest falls off.
with open(P("big.log"), "w") as f:
    f.write("x" * 20 + "\n")
h = logging.handlers.RotatingFileHandler(P("big.log"), maxBytes=10, backupCount=2, delay=True)
print(h.stream is None, h.mode)
log.addHandler(h)
for word in ["aaaa", "bbbb", "cccc"]:
    log.warning(word)
h.close(); log.removeHandler(h)
print(sorted(n for n in os.listdir(base) if n.startswith("big")))
print(repr(read("big.log")), repr(read("big.log.1")), repr(read("big.log.2")))
# The mode is the caller's: 'w' empties the log when the handler starts.
# With backupCount 0 the file never rolls over, so nothing is lost.
for limit in [0, 5]:
    h = logging.handlers.RotatingFileHandler(P("mode.log"), mode="w", maxBytes=limit, delay=True)
    print(limit, h.mode)
with open(P("fresh.log"), "w") as f:
    f.write("old run\n")
h = logging.handlers.RotatingFileHandler(P("fresh.log"), mode="w", maxBytes=5)
log.addHandler(h)
log.warning("first"); log.warning("second")
h.close(); log.removeHandler(h)
print(repr(read("fresh.log")), os.path.exists(P("fresh.log.1")))

# Special files never roll over: a device, also before it is opened, and
# a pipe (which has no size to ask for).
rec = logging.makeLogRecord({"msg": "m" * 50})
h = logging.handlers.RotatingFileHandler(os.devnull, maxBytes=1, backupCount=1)
h.emit(rec); h.emit(rec)
print("devnull size", h.shouldRollover(rec))
h.close()
h = logging.handlers.RotatingFileHandler(os.devnull, maxBytes=1, backupCount=1, delay=True)
print("devnull delayed", h.shouldRollover(rec))
r, w = os.pipe()
h = logging.handlers.RotatingFileHandler("/dev/fd/%d" % w, maxBytes=1, backupCount=1)
h.emit(rec); h.emit(rec)
print("pipe", h.shouldRollover(rec), len(os.read(r, 1000)))
h.close(); os.close(w); os.close(r)
t = logging.handlers.TimedRotatingFileHandler(os.devnull, when="S")
t.rolloverAt = 0
print("devnull timed", t.shouldRollover(rec))
t.close()

# WatchedFileHandler: a deleted file, and a file put in its place, are
# both noticed; an unchanged one keeps the same stream.
w = logging.handlers.WatchedFileHandler(P("w.log"))
log.addHandler(w)
log.warning("first")
first_stream = w.stream
log.warning("second")
print(w.stream is first_stream)
os.remove(P("w.log"))
log.warning("after delete")
print(w.stream is first_stream, first_stream.closed, repr(read("w.log")))
os.rename(P("w.log"), P("w.old"))
with open(P("w.log"), "w") as f:
    f.write("new file\n")
log.warning("after replace")
print(repr(read("w.old")), repr(read("w.log")))
w.close(); log.removeHandler(w)
d = logging.handlers.WatchedFileHandler(P("wd.log"), delay=True)
d.reopenIfNeeded()
print(d.stream, os.path.exists(P("wd.log")))

# Local time: midnight and weekly moments fall on local midnight, on the
# chosen weekday, within one interval of now.
now = time.time()
DAY = 86400
for when, interval, weekday, unit in [("midnight", 1, None, DAY), ("midnight", 3, None, DAY),
                                      ("W2", 1, 3, 7 * DAY), ("W5", 2, 6, 7 * DAY)]:
    t = logging.handlers.TimedRotatingFileHandler(P("local.log"), when=when, interval=interval, delay=True)
    parts = time.localtime(t.rolloverAt)
    ok_day = weekday is None or parts.tm_wday == weekday
    print(when, interval, parts[3:6], ok_day,
          t.interval - unit - 3600 < t.rolloverAt - now <= t.interval + 3600)
# The backup of a local midnight handler is named with the day the
# period began: today.
t = logging.handlers.TimedRotatingFileHandler(P("day.log"), when="midnight", delay=True)
log.addHandler(t)
log.warning("today")
today = time.strftime("%Y-%m-%d")
t.doRollover()
log.warning("tomorrow")
t.close(); log.removeHandler(t)
print(repr(read("day.log." + today)), repr(read("day.log")))

# A timed rollover moves nothing when another process has rolled the log
# over already (the path names the newer file it started: writing joins
# that file), nor onto a backup that exists.
t = logging.handlers.TimedRotatingFileHandler(P("shared.log"), when="midnight", delay=True)
log.addHandler(t)
log.warning("mine")
os.rename(P("shared.log"), P("shared.other"))
with open(P("shared.log"), "w") as f:
    f.write("theirs\n")
t.doRollover()
log.warning("joined")
print(repr(read("shared.other")), repr(read("shared.log")), os.path.exists(P("shared.log." + today)))
with open(P("shared.log." + today), "w") as f:
    f.write("earlier\n")
t.doRollover()
log.warning("carried on")
t.close(); log.removeHandler(t)
print(repr(read("shared.log." + today)), repr(read("shared.log")))

for name in os.listdir(base):
    os.remove(P(name))
os.rmdir(base)
