# dump_traceback_later: one report after the timeout (exit=False: the
# program goes on), a second call replaces the first, cancel stops it, and
# repeat=True reports until cancelled. Timing is only waited for, never
# measured.
import _thread
import faulthandler
import os
import time

base = "/tmp/dz_faulthandler_later_%d_" % os.getpid()
me = _thread.get_ident() & 0xFFFFFFFF

def read(f):
    with open(f.name) as r:
        return r.read()

def wait_for(f, count):
    # Polls until the file holds `count` reports (at most about 60 s).
    for _ in range(600):
        if read(f).count("Timeout (") >= count:
            return True
        time.sleep(0.1)
    return False

def show(text):
    for line in text.split("\n")[:-1]:
        at = line.find(" 0x")
        if at >= 0:
            line = line[:at] + (" <main>" if int(line[at + 3:at + 11], 16) == me else " <unknown>") + line[at + 11:]
        print(line)

# The report through a pipe: the program waits in a read of the pipe, so
# its stack at the time of the report is known.
r, w = os.pipe()
def wait_for_report():
    return os.read(r, 65536)
faulthandler.dump_traceback_later(0.25, file=w)
text = wait_for_report().decode()
show(text)
# exit=False: the program goes on, and no second report comes.
time.sleep(0.5)
os.set_blocking(r, False)
try:
    print(os.read(r, 100))
except BlockingIOError:
    print("no second report")
os.close(r)
os.close(w)

f = open(base + "a", "w+")
g = open(base + "b", "w+")

# The second call replaces the first: only its file gets a report.
f.seek(0)
f.truncate()
faulthandler.dump_traceback_later(0.3, file=f)
faulthandler.dump_traceback_later(0.2, repeat=False, file=g.fileno())
print(wait_for(g, 1))
time.sleep(0.5)
print(repr(read(f)), read(g).count("Timeout ("), read(g).split("\n")[0])

# Cancelled before its time: nothing is written.
g.seek(0)
g.truncate()
faulthandler.dump_traceback_later(0.3, file=g)
faulthandler.cancel_dump_traceback_later()
faulthandler.cancel_dump_traceback_later()
time.sleep(0.6)
print(repr(read(g)))

# repeat=True: reports keep coming until cancelled, then none starts.
faulthandler.dump_traceback_later(0.1, repeat=True, file=g)
print(wait_for(g, 3))
faulthandler.cancel_dump_traceback_later()
time.sleep(0.3)
settled = read(g)
time.sleep(0.5)
print(read(g) == settled, settled.split("\n")[0])

f.close()
g.close()
os.unlink(base + "a")
os.unlink(base + "b")
