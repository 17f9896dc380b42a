# A catastrophic backtracking match can be interrupted: the matcher runs the
# signal handlers while it works, and a handler's exception ends the match.
import _signal
import _thread
import os
import re
import time

class Stop(Exception):
    pass

def on_alarm(signum, frame):
    raise Stop("alarm")

_signal.signal(_signal.SIGALRM, on_alarm)
_signal.setitimer(_signal.ITIMER_REAL, 0.2)
try:
    re.match(r"(a+)+b", "a" * 40)
    print("finished")
except Stop as e:
    print("interrupted by", e)

# SIGINT from another thread: the default handler raises KeyboardInterrupt
# out of the running findall.
def interrupt():
    time.sleep(0.2)
    os.kill(os.getpid(), _signal.SIGINT)

_thread.start_new_thread(interrupt, ())
try:
    re.findall(r"(x+x+)+y", "x" * 40)
    print("finished")
except KeyboardInterrupt:
    print("KeyboardInterrupt")

# The pattern still works afterwards.
print(re.match(r"(a+)+b", "aab").span())
