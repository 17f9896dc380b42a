import sys, types, os, logging, logging.handlers

# A clock under the program's control, put in place of the time module:
# every time stays on 2023-11-14 (UTC), 1700000000 being 22:13:20.
MIDNIGHT = 1699920000
now = [1700000000]
fake = types.ModuleType("time")
fake.time = lambda: now[0]
def gmtime(t=None):
    t = int(now[0] if t is None else t)
    s = t - MIDNIGHT
    return (2023, 11, 14, s // 3600, s // 60 % 60, s % 60, 1, 318, 0)
fake.gmtime = fake.localtime = gmtime
def strftime(fmt, tup):
    for code, value in (("%Y", "%04d" % tup[0]), ("%m", "%02d" % tup[1]), ("%d", "%02d" % tup[2]),
                        ("%H", "%02d" % tup[3]), ("%M", "%02d" % tup[4]), ("%S", "%02d" % tup[5])):
        fmt = fmt.replace(code, value)
    return fmt
fake.strftime = strftime
real_time = sys.modules.get("time")
sys.modules["time"] = fake

base = "/tmp/dz_timed_%d" % os.getpid()
os.mkdir(base)
path = os.path.join(base, "app.log")
h = logging.handlers.TimedRotatingFileHandler(path, when="S", interval=10, backupCount=2, utc=True, delay=True)
print(h.rolloverAt - 1700000000, h.suffix)
log = logging.getLogger("timed")
log.propagate = False
log.addHandler(h)
for t, msg in [(1700000000, "one"), (1700000012, "two"), (1700000025, "three"), (1700000040, "four")]:
    now[0] = t
    log.warning(msg)
h.close()
for name in sorted(os.listdir(base)):
    with open(os.path.join(base, name)) as f:
        print(name, repr(f.read()))

# Daily rotation at midnight, or at a given time of day.
now[0] = 1700000000
h2 = logging.handlers.TimedRotatingFileHandler(os.path.join(base, "daily.log"), when="midnight", utc=True, delay=True)
print(h2.rolloverAt == MIDNIGHT + 86400, h2.interval)
class At:
    hour, minute, second = 23, 0, 0
h3 = logging.handlers.TimedRotatingFileHandler(os.path.join(base, "at.log"), when="midnight", utc=True,
                                               atTime=At(), delay=True)
print(h3.rolloverAt - 1700000000)
h4 = logging.handlers.TimedRotatingFileHandler(os.path.join(base, "h.log"), when="h", interval=2, delay=True)
print(h4.rolloverAt - 1700000000, h4.suffix)
for bad in ["X", "W7", "W"]:
    try:
        logging.handlers.TimedRotatingFileHandler(os.path.join(base, "bad.log"), when=bad, delay=True)
    except ValueError as e:
        print("ValueError:", e)

for name in os.listdir(base):
    os.remove(os.path.join(base, name))
os.rmdir(base)
if real_time is not None:
    sys.modules["time"] = real_time
else:
    del sys.modules["time"]
