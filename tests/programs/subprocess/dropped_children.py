# Popen objects dropped before their children were collected, some of the
# children still running and some already ended: none of them stays a
# zombie once it has ended and another child has been started, while a
# child the program still holds a Popen for, and a child of its own from
# os.fork(), keep their exit statuses for the program to collect.
import gc
import os
import subprocess as sp
import time

def state(pid):
    # The state letter of process pid ("Z": a zombie), None once it is gone.
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            stat = f.read()
    except FileNotFoundError:
        return None
    return stat[stat.rindex(b")") + 2:][:1].decode()

fds_before = len(os.listdir("/proc/self/fd"))
held = sp.Popen(["sh", "-c", "exit 7"])
own = os.fork()
if own == 0:
    os._exit(5)

# More running children than there are watched ones, dropped at once, and
# children dropped after they ended.
dropped = [sp.Popen(["sleep", "0.3"]).pid for _ in range(40)]
for _ in range(5):
    p = sp.Popen(["true"])
    while state(p.pid) != "Z":
        time.sleep(0.01)
    dropped.append(p.pid)
    del p
gc.collect()

# Once every dropped child has ended, starting another child leaves none
# of them behind.
limit = time.monotonic() + 20
while any(state(pid) not in (None, "Z") for pid in dropped):
    if time.monotonic() > limit:
        break
    time.sleep(0.05)
sp.run(["true"])
print("left:", sum(state(pid) is not None for pid in dropped))

# The others were not touched.
print("held:", held.wait())
print("own:", os.waitstatus_to_exitcode(os.waitpid(own, 0)[1]))
print("descriptors kept:", len(os.listdir("/proc/self/fd")) - fds_before)
