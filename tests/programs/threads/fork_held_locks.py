# Locks of the runtime's own Python code that other threads hold when a
# thread forks: in the child those threads do not exist, so the import
# machinery's table guard and a module's import lock they held, and the
# threading module's own locks, must not stay taken there. A plain
# threading.Lock that another thread waits for stays usable by the child.
import os, sys, tempfile, threading, warnings
import _frozen_importlib as bootstrap

entered = threading.Event()  # the importing thread is inside the module's code
holding = threading.Event()  # the holding thread has the two locks
finish = threading.Event()

folder = tempfile.mkdtemp()
with open(os.path.join(folder, "halfway.py"), "w") as f:
    f.write("import __main__\n"
            "first = 1\n"
            "__main__.entered.set()\n"
            "__main__.finish.wait()\n"
            "second = 2\n")
sys.path.insert(0, folder)
sys.dont_write_bytecode = True


def import_halfway():
    import halfway


def hold_locks():
    with bootstrap._registry_guard, threading._name_lock:
        holding.set()
        finish.wait()


plain = threading.Lock()
plain.acquire()
waiting = threading.Event()


def wait_for_plain():
    waiting.set()
    with plain:
        pass


importer = threading.Thread(target=import_halfway)
importer.start()
entered.wait()
holder = threading.Thread(target=hold_locks)
holder.start()
holding.wait()
waiter = threading.Thread(target=wait_for_plain, name="waiter")  # naming needs no lock
waiter.start()
waiting.wait()

sys.stdout.flush()
with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    pid = os.fork()
if pid == 0:
    try:
        print("guard held:", bootstrap._registry_guard.locked(), flush=True)
        print("thread-name lock held:", threading._name_lock.locked(), flush=True)
        import halfway  # the vanished thread's partial module
        print("halfway:", halfway.first, hasattr(halfway, "second"), flush=True)
        import colorsys
        print("new import:", colorsys.hsv_to_rgb(0.0, 0.0, 1.0), flush=True)
        print("new thread named:", threading.Thread(target=print).name.startswith("Thread-"), flush=True)
        plain.release()
        print("plain lock:", plain.acquire(False), flush=True)
        plain.release()
    finally:
        os._exit(0)
_, status = os.waitpid(pid, 0)
print("child status:", status)
finish.set()
plain.release()
for t in (importer, holder, waiter):
    t.join()
import halfway
print("parent halfway:", halfway.first, halfway.second)
os.remove(os.path.join(folder, "halfway.py"))
os.rmdir(folder)
