# threading's view of threads it did not start, Barrier rounds and abort,
# and the registry in a forked child.
import _thread
import os
import threading
import time
import warnings

seen = []
stand_ins = []
done = threading.Event()


def foreign():
    me = threading.current_thread()
    stand_ins.append(me)
    seen.append((me.name.startswith("Dummy-"), me.daemon, me.is_alive(), me in threading.enumerate()))
    try:
        me.join()
    except RuntimeError as e:
        seen.append(str(e))
    done.set()


_thread.start_new_thread(foreign, ())
done.wait()
while threading.active_count() > 1:
    time.sleep(0.001)
print(seen, threading.active_count())
# Once its thread has ended, the stand-in is no longer alive nor listed.
print(stand_ins[0].is_alive(), stand_ins[0] in threading.enumerate())

# Three rounds through one barrier, the action once per round.
rounds = []
b = threading.Barrier(2, action=lambda: rounds.append(1))
t = threading.Thread(target=lambda: [b.wait() for _ in range(3)])
t.start()
indexes = [b.wait() for _ in range(3)]
t.join()
print(len(rounds), set(indexes) <= {0, 1}, b.n_waiting, b.broken)

# abort() wakes a waiter with BrokenBarrierError; reset() mends it.
out = []
b = threading.Barrier(2)


def waiter():
    try:
        b.wait()
    except threading.BrokenBarrierError:
        out.append("broken")


t = threading.Thread(target=waiter)
t.start()
while b.n_waiting == 0:
    time.sleep(0.001)
b.abort()
t.join()
print(out, b.broken)
b.reset()
print(b.broken)

# In a forked child the forking thread is the only one left.
warnings.simplefilter("ignore", DeprecationWarning)
hold = threading.Event()
other = threading.Thread(target=hold.wait)
other.start()
r, w = os.pipe()
pid = os.fork()
if pid == 0:
    me = threading.current_thread()
    os.write(w, ("%s %s %d %s" % (me is threading.main_thread(), me.is_alive(),
                                  threading.active_count(), other.is_alive())).encode())
    os._exit(0)
os.waitpid(pid, 0)
print(os.read(r, 100).decode())
hold.set()
other.join()

# A fork from a thread this module did not start: in the child that
# thread's stand-in is the main thread and the only one listed.
forked = []


def fork_from_foreign():
    me = threading.current_thread()
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        c = threading.current_thread()
        os.write(w, ("%s %s %s" % (c is me, c is threading.main_thread(),
                                   threading.enumerate() == [c])).encode())
        os._exit(0)
    os.waitpid(pid, 0)
    forked.append(os.read(r, 100).decode())
    done.set()


done.clear()
_thread.start_new_thread(fork_from_foreign, ())
done.wait()
print(forked)
