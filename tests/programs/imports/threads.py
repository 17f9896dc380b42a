# Imports from several threads: a module being initialised by one thread
# is handed to another only once it is complete, its code runs once, and
# two threads importing each other's modules in a cycle both finish.
import posix
import sys
import threading

Gate = type(sys)("gate")
Gate.runs = 0
Gate.entered = threading.Lock()
Gate.proceed = threading.Lock()
Gate.a_in = threading.Lock()
Gate.b_in = threading.Lock()
for lock in (Gate.entered, Gate.proceed, Gate.a_in, Gate.b_in):
    lock.acquire()
sys.modules["gate"] = Gate

root = f"/tmp/dz_imports_thr_{posix.getpid()}"
files = {
    "slowmod.py": "import gate\ngate.runs += 1\ngate.entered.release()\ngate.proceed.acquire()\nDONE = True\n",
    "da.py": "import gate\ngate.a_in.release()\ngate.b_in.acquire()\nimport db\nFROM_A = 'a'\n",
    "db.py": "import gate\ngate.b_in.release()\ngate.a_in.acquire()\nimport da\nFROM_B = 'b'\n",
}
posix.mkdir(root)
for rel, text in files.items():
    with open(f"{root}/{rel}", "w") as f:
        f.write(text)
sys.path.insert(0, root)
results = {}
def run(key, name):
    try:
        module = __import__(name)
        results[key] = module
    except BaseException as e:
        results[key] = e

try:
    first = threading.Thread(target=run, args=("first", "slowmod"))
    first.start()
    Gate.entered.acquire()
    second = threading.Thread(target=run, args=("second", "slowmod"))
    second.start()
    # Give the second thread time to reach the module lock.
    threading.Event().wait(0.2)
    Gate.proceed.release()
    first.join()
    second.join()
    print(results["first"] is results["second"], getattr(results["second"], "DONE", None), Gate.runs)

    ta = threading.Thread(target=run, args=("a", "da"))
    tb = threading.Thread(target=run, args=("b", "db"))
    ta.start()
    tb.start()
    ta.join()
    tb.join()
    print(results["a"].__name__, results["b"].__name__, sys.modules["da"].FROM_A, sys.modules["db"].FROM_B)
finally:
    sys.path.remove(root)
    for rel in files:
        posix.unlink(f"{root}/{rel}")
    for name in posix.listdir(root):
        for f in posix.listdir(f"{root}/{name}"):
            posix.unlink(f"{root}/{name}/{f}")
        posix.rmdir(f"{root}/{name}")
    posix.rmdir(root)
