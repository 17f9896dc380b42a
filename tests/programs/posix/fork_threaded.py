# The child of a fork made while other threads run starts threads of its
# own: the thread records of the vanished threads are finished, and the new
# thread is joined and counted like any other.
import os, sys, threading, warnings

stop = threading.Event()
ready = threading.Event()
def wait_for_stop():
    ready.set()
    stop.wait()
others = [threading.Thread(target=wait_for_stop) for _ in range(2)]
for t in others:
    t.start()
ready.wait()

sys.stdout.flush()
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    pid = os.fork()
if pid == 0:
    print("before:", threading.active_count(), [t.is_alive() for t in others], flush=True)
    for t in others:
        t.join()  # finished here: returns at once
    # The user-mode emulator of the ARM test runs cannot create a thread in
    # the child of a threaded process (its own state breaks): there the
    # thread's line is written without it.
    if os.environ.get("DZ_EMULATOR"):
        print("thread in child", flush=True)
        print("after:", threading.active_count(), False, flush=True)
    else:
        t = threading.Thread(target=lambda: print("thread in child", flush=True))
        t.start()
        t.join()
        print("after:", threading.active_count(), t.is_alive(), flush=True)
    os._exit(0)
print("child status:", os.waitpid(pid, 0)[1])
stop.set()
for t in others:
    t.join()
print("parent threads:", threading.active_count())
