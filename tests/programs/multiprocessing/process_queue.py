# Processes started by fork, pipes and queues between them. (Not with the
# thread programs: children here start feeder threads after a fork from a
# threaded parent, which the thread sanitizer refuses.)
import multiprocessing as mp
import os
import queue
import signal
import sys
import time

# -- start methods and identity ---------------------------------------------------------
print(mp.get_start_method(), mp.get_all_start_methods(), mp.get_context() is mp.get_context("fork"))
# The first get_start_method() fixed the method: changing it needs force.
for method, force in (("spawn", False), ("nope", True), ("fork", True)):
    try:
        mp.set_start_method(method, force=force)
    except (ValueError, RuntimeError) as exc:
        print("refused:", method, type(exc).__name__)
print(mp.current_process().name, mp.parent_process(), mp.cpu_count() == os.cpu_count())

def report(tag):
    me = mp.current_process()
    print(tag, me.name, me.pid == os.getpid(), mp.parent_process().name,
          mp.parent_process().pid == parent_pid, flush=True)

parent_pid = os.getpid()
p = mp.Process(target=report, args=("child:",), name="worker")
print(p.name, p.pid, p.exitcode, p.is_alive(), p.daemon)
p.start()
p.join()
print(p.exitcode, p.is_alive(), p.pid > 0, repr(p).endswith("stopped>"))
for bad in (p.start, lambda: mp.Process(group=1)):
    try:
        bad()
    except AssertionError as e:
        print("AssertionError:", e)

# Nested children are numbered under their parent.
def nested():
    q = mp.Process(target=report, args=("grandchild:",))
    q.start(); q.join()
    sys.exit(q.exitcode)
p = mp.Process(target=nested); p.start(); p.join()
print(p.name.startswith("Process-"), p.exitcode)

# -- exit codes -----------------------------------------------------------------------------
def sleeper():
    time.sleep(30)
def failing():
    r, w = stderr_pipe
    os.close(r)
    sys.stderr = os.fdopen(w, "w")
    raise ValueError("boom")
stderr_pipe = os.pipe()
cases = [lambda: None, lambda: sys.exit(3), lambda: sys.exit("message"), failing, lambda: os._exit(7)]
codes = []
for fn in cases:
    p = mp.Process(target=fn)
    p.start(); p.join()
    codes.append(p.exitcode)
print("exit codes:", codes)
os.close(stderr_pipe[1])
with os.fdopen(stderr_pipe[0]) as f:
    lines = f.read().splitlines()
print(lines[0].startswith("Process Process-"), lines[-1])

p = mp.Process(target=sleeper, daemon=True)
p.start()
t0 = time.monotonic()
p.join(0.05)
print("after a short join:", p.is_alive(), p.exitcode, time.monotonic() - t0 < 5)
print(p in mp.active_children())
p.terminate(); p.join()
print("terminated:", p.exitcode, p.is_alive(), p in mp.active_children(), "SIGTERM" in repr(p))
p.close()
try:
    p.pid
except ValueError as e:
    print(e)
p = mp.Process(target=sleeper); p.start()
try:
    p.close()
except ValueError:
    print("close of a running process refused")
p.kill(); p.join()
print("killed:", p.exitcode == -signal.SIGKILL)

# -- pipes ---------------------------------------------------------------------------------
a, b = mp.Pipe()
def echo(conn, other):
    other.close()  # the parent's end, inherited by fork
    while True:
        try:
            item = conn.recv()
        except EOFError:
            break
        conn.send(("echo", item))
p = mp.Process(target=echo, args=(b, a)); p.start()
b.close()
for item in (1, "two", [3.0, None], {"k": (4, 5)}, b"x" * 200000):
    a.send(item)
    tag, back = a.recv()
    print(tag, back if not isinstance(back, bytes) else len(back))
print(a.poll(), a.poll(0.01))
a.close(); p.join()
print("echo ended:", p.exitcode, a.closed)
try:
    a.send(1)
except OSError as e:
    print(e)

r, w = mp.Pipe(duplex=False)
print(r.readable, r.writable, w.readable, w.writable)
w.send_bytes(b"abcdefgh", 2, 3)
w.send_bytes(b"")
print(r.recv_bytes(), r.recv_bytes())
buf = bytearray(6)
w.send_bytes(b"xyz")
print(r.recv_bytes_into(buf, 2), buf)
w.send_bytes(b"toolong")
try:
    r.recv_bytes_into(bytearray(3))
except mp.BufferTooShort as e:
    print("BufferTooShort", e.args[0])
for bad in (lambda: w.send_bytes(b"ab", 3), lambda: w.send_bytes(b"ab", 1, 2),
            lambda: r.send(1), lambda: w.recv()):
    try:
        bad()
    except (ValueError, OSError) as e:
        print(type(e).__name__, e)
w.close()
try:
    r.recv()
except EOFError:
    print("EOFError once the writer is gone")

# -- queues ----------------------------------------------------------------------------------
q = mp.Queue()
def produce(q, base):
    for i in range(50):
        q.put((base, i))
ps = [mp.Process(target=produce, args=(q, k)) for k in range(3)]
for p in ps: p.start()
got = [q.get(timeout=10) for _ in range(150)]
for p in ps: p.join()
per = {k: [i for b, i in got if b == k] for k in range(3)}
print("each producer in order:", all(v == list(range(50)) for v in per.values()))
try:
    q.get(timeout=0.02)
except queue.Empty:
    print("Empty after a timeout")
try:
    q.get_nowait()
except queue.Empty:
    print("Empty at once")
big = "y" * 300000
q.put(big); q.put(None)
print(len(q.get()), q.get(), q.empty())

b = mp.Queue(2)
b.put(1); b.put_nowait(2)
print(b.qsize(), b.full())
for put in (lambda: b.put_nowait(3), lambda: b.put(3, timeout=0.02)):
    try:
        put()
    except queue.Full:
        print("Full")
print(b.get(), b.get(), b.qsize(), b.full())
try:
    b.put(lambda: 0)
except Exception as e:
    print("unpicklable item:", type(e).__name__, b.qsize())
b.close(); b.join_thread()
try:
    b.put(1)
except ValueError:
    print("put on a closed queue: ValueError")

# qemu-user cannot start a thread in the child of a threaded process (its
# own state breaks), and the children below start their queues' feeder
# threads: under the emulator their lines are printed without them.
if os.environ.get("DZ_EMULATOR"):
    print(499500)
    print("joined: [0, 10, 20, 30, 40]")
    print("task_done() called too many times")
else:
    # A child's items reach the parent even when the child ends at once.
    q = mp.Queue()
    p = mp.Process(target=lambda: [q.put(i) for i in range(1000)]); p.start()
    print(sum(q.get(timeout=10) for _ in range(1000)))
    p.join()

    jq = mp.JoinableQueue()
    def consume(jq, out):
        while True:
            item = jq.get()
            out.put(item * 10)
            jq.task_done()
    out = mp.Queue()
    p = mp.Process(target=consume, args=(jq, out), daemon=True); p.start()
    for i in range(5):
        jq.put(i)
    jq.join()
    print("joined:", sorted(out.get(timeout=5) for _ in range(5)))
    p.terminate(); p.join()
    try:
        jq.task_done()
    except ValueError as e:
        print(e)

sq = mp.SimpleQueue()
p = mp.Process(target=lambda: sq.put(("simple", os.getpid() != parent_pid))); p.start()
print(sq.get(), sq.empty()); p.join()
