# A Pickler busy in one thread refuses a second dump or __init__ from
# another thread at once ("called recursively") instead of waiting; its
# memo stays usable from the other thread meanwhile, and the first dump
# finishes unharmed. Many threads pickling with their own picklers (and
# dumps) at once get exact streams.
import _thread
import io
import pickle

entered = _thread.allocate_lock()
entered.acquire()
go_on = _thread.allocate_lock()
go_on.acquire()
finished = _thread.allocate_lock()
finished.acquire()

class Slow(pickle.Pickler):
    def persistent_id(self, obj):
        if obj == "wait":
            entered.release()
            go_on.acquire()
        return None

f = io.BytesIO()
p = Slow(f, 2)

def worker():
    p.dump(["wait", 1])
    finished.release()

_thread.start_new_thread(worker, ())
entered.acquire()
for call in (lambda: p.dump(2), lambda: p.__init__(io.BytesIO())):
    try:
        call()
    except RuntimeError as e:
        print("RuntimeError:", e)
print("memo while busy:", sorted(i for i, _ in p.memo.copy().values()))
go_on.release()
finished.acquire()
print(f.getvalue())

# Independent picklers in parallel.
want = pickle.dumps([{"k": list(range(50))}, "s" * 10, (1.5, None)] * 20, 4)
results = []
left = [8]
def many():
    for _ in range(50):
        b = io.BytesIO()
        pickle.Pickler(b, 4).dump([{"k": list(range(50))}, "s" * 10, (1.5, None)] * 20)
        ok = b.getvalue() == want and pickle.dumps([{"k": list(range(50))}, "s" * 10, (1.5, None)] * 20, 4) == want
        results.append(ok)
    done_one()
count_lock = _thread.allocate_lock()
all_done = _thread.allocate_lock()
all_done.acquire()
def done_one():
    with count_lock:
        left[0] -= 1
        if left[0] == 0:
            all_done.release()
for _ in range(8):
    _thread.start_new_thread(many, ())
all_done.acquire()
print(len(results), all(results))
