# fork and subprocess from a process with running threads: the fork child
# is left with the forking thread only, as its main thread, and can stop
# the world again (starting threads there is in posix/fork_threaded.py:
# the thread sanitizer refuses it); preexec_fn runs on a repaired
# interpreter even while other threads keep running in the parent.
import gc, os, subprocess, sys, threading, warnings

stop = threading.Event()
ready = threading.Barrier(3)
held = threading.Lock()

def spin():
    ready.wait()
    n = 0
    while not stop.is_set():
        n += 1
        [n] * 3  # allocates: the collector has work

def hold():
    with held:
        ready.wait()
        stop.wait()

threads = [threading.Thread(target=spin), threading.Thread(target=hold)]
for t in threads:
    t.start()
ready.wait()

sys.stdout.flush()
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    pid = os.fork()
    if pid == 0:
        print("child:", threading.active_count(), threading.current_thread() is threading.main_thread(),
              flush=True)
        # A Python lock taken by a thread that does not exist here stays taken.
        print("lock held:", held.locked(), flush=True)
        gc.collect()
        os._exit(0)
_, status = os.waitpid(pid, 0)
print("child status:", status)
print([str(w.message).replace("pid=%d" % os.getpid(), "pid=PID") for w in caught])
print([w.category.__name__ for w in caught])

# preexec_fn with other threads running: it can collect and allocate.
def pre():
    gc.collect()
    os.write(1, b"preexec ran\n")
r = subprocess.run(["echo", "program ran"], preexec_fn=pre, capture_output=True)
print(r.returncode, r.stdout)

# Many children at once from several threads.
results = []
def starter(i):
    results.append(subprocess.run(["sh", "-c", "exit %d" % i]).returncode)
starters = [threading.Thread(target=starter, args=(i,)) for i in range(4)]
for t in starters:
    t.start()
for t in starters:
    t.join()
print(sorted(results))

# Forked from a thread that is not the main one: the child's only thread
# becomes its main thread and runs the Python signal handlers.
import _signal
got = []
_signal.signal(_signal.SIGUSR1, lambda signum, frame: got.append(signum))
statuses = []
def forker():
    sys.stdout.flush()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        pid = os.fork()
    if pid == 0:
        os.kill(os.getpid(), _signal.SIGUSR1)
        print("child of a thread:", got == [_signal.SIGUSR1],
              threading.current_thread() is threading.main_thread(), flush=True)
        os._exit(0)
    statuses.append(os.waitpid(pid, 0)[1])
t = threading.Thread(target=forker)
t.start()
t.join()
print(statuses)

stop.set()
for t in threads:
    t.join()

# A fork stops the threads of every interpreter, not only those of the
# forking one: a sub-interpreter counts the stop (no collection runs here
# meanwhile to stop it as well).
import _interpreters
gc.disable()
sub = _interpreters.create()
_interpreters.exec(sub, "import _thread; _thread._stop_the_world_reset_stats()")
pid = os.fork()
if pid == 0:
    os._exit(0)
os.waitpid(pid, 0)
r, w = os.pipe()
_interpreters.exec(sub, "import os, _thread\n"
                        f"os.write({w}, b'%d' % _thread._stop_the_world_stats()['stop_calls'])")
os.close(w)
print("sub-interpreter stops:", os.read(r, 10))
os.close(r)
_interpreters.destroy(sub)
gc.enable()
