# register: a report each time the signal arrives, the program going on;
# a second register moves the reports to its file; unregister answers
# whether a handler was registered; chain=True passes the signal on to the
# disposition it replaced (here the default one, which ends the process).
import _thread
import faulthandler
import os
import signal

base = "/tmp/dz_faulthandler_register_%d_" % os.getpid()
me = _thread.get_ident() & 0xFFFFFFFF

def take(path):
    with open(path) as r:
        text = r.read()
    with open(path, "w"):
        pass
    for line in text.split("\n")[:-1]:
        at = line.find(" 0x")
        if at >= 0:
            line = line[:at] + (" <main>" if int(line[at + 3:at + 11], 16) == me else " <unknown>") + line[at + 11:]
        print(line)
    print("--")

def poke():
    os.kill(os.getpid(), signal.SIGUSR1)

a = open(base + "a", "a")  # appends: take() empties the file
b = open(base + "b", "a")  # appends: take() empties the file
faulthandler.register(signal.SIGUSR1, file=a, chain=False)
poke()
print("goes on")
take(base + "a")

# The same signal again: the reports go to the new file, with the short
# header when all_threads is false.
faulthandler.register(signal.SIGUSR1, b.fileno(), False)
poke()
take(base + "a")
take(base + "b")

print(faulthandler.unregister(signal.SIGUSR1), faulthandler.unregister(signal.SIGUSR1))
print(faulthandler.unregister(signal.SIGUSR2))

# After unregister the signal has its old disposition back: ignored here.
old = signal.signal(signal.SIGUSR2, signal.SIG_IGN)
faulthandler.register(signal.SIGUSR2, file=a)
print(faulthandler.unregister(signal.SIGUSR2))
os.kill(os.getpid(), signal.SIGUSR2)
take(base + "a")
signal.signal(signal.SIGUSR2, old)

pid = os.fork()
if pid == 0:
    faulthandler.register(signal.SIGUSR1, file=a, chain=True)
    poke()
    os._exit(3)
_, status = os.waitpid(pid, 0)
print(os.WIFSIGNALED(status), os.WTERMSIG(status) == signal.SIGUSR1)
take(base + "a")

a.close()
b.close()
os.unlink(base + "a")
os.unlink(base + "b")
