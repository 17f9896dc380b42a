# Starting threads: start_new_thread and start_joinable_thread, their
# argument errors, handles, join, is_done, _count and idents. Threads run
# Python code in parallel: shared state is only changed under a lock.
import _thread

def err(f):
    try:
        f()
    except Exception as e:
        return type(e).__name__ + ": " + str(e)
    return "no error"

# Plain threads with positional and keyword arguments; the main thread
# waits on a lock per thread.
results = {}
guard = _thread.allocate_lock()
def plain(n, *, scale=1, done):
    with guard:
        results[n] = n * scale
    done.release()
locks = []
for n in range(5):
    done = _thread.allocate_lock()
    done.acquire()
    locks.append(done)
    ident = _thread.start_new_thread(plain, (n,), {"scale": 10, "done": done})
    assert isinstance(ident, int) and ident > 0
for done in locks:
    done.acquire()
print(sorted(results.items()))

# Many threads increment one counter under a lock.
counter = [0]
def bump():
    for _ in range(2000):
        with guard:
            counter[0] += 1
handles = [_thread.start_joinable_thread(bump) for _ in range(8)]
for h in handles:
    h.join()
print(counter[0], [h.is_done() for h in handles] == [True] * 8)

# Each thread reports its own ident; the handle knows it too.
seen = {}
def report(key):
    seen[key] = (_thread.get_ident(), _thread.get_native_id())
hs = {k: _thread.start_joinable_thread(lambda k=k: report(k)) for k in "abc"}
for k, h in hs.items():
    h.join()
    print(k, seen[k][0] == h.ident, seen[k][0] != _thread.get_ident(), seen[k][1] != seen[k][0])
print(repr(hs["a"]) == "<_thread._ThreadHandle object: ident=%d>" % hs["a"].ident)

# _count counts running threads; a thread blocked on a lock is running.
gate = _thread.allocate_lock()
gate.acquire()
before = _thread._count()
h = _thread.start_joinable_thread(lambda: (gate.acquire(), gate.release()))
while _thread._count() == before:
    pass
print("running", _thread._count() - before, h.is_done())
h.join(0.01)
print("after a timed join", h.is_done())
gate.release()
h.join()
print("ended", _thread._count() - before, h.is_done())

# A handle made first, then started; it cannot be started twice.
handle = _thread._ThreadHandle()
print(handle.ident, err(handle.join), handle.is_done())
print(_thread.start_joinable_thread(lambda: None, handle) is handle)
handle.join()
print(err(lambda: _thread.start_joinable_thread(lambda: None, handle=handle)))
handle.join()

# SystemExit ends a thread silently.
_thread.start_joinable_thread(_thread.exit).join()
_thread.start_joinable_thread(lambda: exec("raise SystemExit(3)")).join()
print("after exits")

# Joining oneself is refused.
out = []
def self_join():
    out.append(err(me[0].join))
me = []
gate.acquire()
me.append(_thread.start_joinable_thread(lambda: (gate.acquire(), self_join())))
gate.release()
me[0].join()
print(out)

for label, call in [
    ("not callable", lambda: _thread.start_new_thread(1, ())),
    ("args list", lambda: _thread.start_new_thread(print, [])),
    ("kwargs None", lambda: _thread.start_new_thread(print, (), None)),
    ("int key", lambda: _thread.start_new_thread(print, (), {1: 2})),
    ("keywords", lambda: _thread.start_new_thread(print, (), x=1)),
    ("bad handle", lambda: _thread.start_joinable_thread(print, handle=1)),
    ("join keyword", lambda: handle.join(timeout=1)),
    ("join two", lambda: handle.join(1, 2)),
    ("join str", lambda: handle.join("1")),
    ("join nan", lambda: handle.join(float("nan"))),
    ("join huge", lambda: handle.join(1e300)),
    ("join huge int", lambda: handle.join(10 ** 10)),
    ("is_done arg", lambda: handle.is_done(1)),
    ("_set_done keyword", lambda: handle._set_done(x=1)),
    ("joinable four", lambda: _thread.start_joinable_thread(print, None, True, 4)),
    ("function twice", lambda: _thread.start_joinable_thread(print, function=print)),
    ("handle twice", lambda: _thread.start_joinable_thread(print, None, handle=None)),
    ("no function", lambda: _thread.start_joinable_thread(daemon=True)),
    ("misspelt", lambda: _thread.start_joinable_thread(print, deamon=True)),
    ("far keyword", lambda: _thread.start_joinable_thread(print, handle=None, zzzzzzzzz=1)),
    ("not callable joinable", lambda: _thread.start_joinable_thread(1)),
    ("new one arg", lambda: _thread.start_new_thread(print)),
]:
    print(label, "->", err(call))
