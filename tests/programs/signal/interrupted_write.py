# A write of the main thread blocked on a full pipe is interrupted by a
# signal that another thread receives: the handler runs, and its exception
# ends the write (nothing of it reached the full pipe; a flush keeps its
# bytes for the next flush); a handler that returns lets the write go on to
# its end. A read blocked on an empty pipe is interrupted the same way. The
# signal is raised on a helper thread, again and again while the main thread
# sleeps in the system, until the main thread says it is done; should the
# call never be interrupted, the helper gives up and unblocks it, which then
# prints a wrong outcome instead of hanging.
import os
import signal
import threading


class Interrupted(Exception):
    pass


armed = False


def raising(signum, frame):
    global armed
    if armed:
        armed = False
        raise Interrupted(signum)


ran = 0


def counting(signum, frame):
    global ran
    ran += 1


MAIN_TID = threading.get_native_id()


def main_sleeping():
    try:
        with open(f"/proc/self/task/{MAIN_TID}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return True
    return stat[stat.rindex(b")") + 2:][:1] == b"S"


def pester(until, then):
    # Raises SIGUSR1 on this helper thread while the main thread sleeps,
    # until until() holds; then (or after 100 signals) calls then().
    def run():
        pause = threading.Event()
        sent = 0
        for _ in range(3000):
            if main_sleeping():
                signal.raise_signal(signal.SIGUSR1)
                sent += 1
            if until() or sent == 100:
                break
            pause.wait(0.01)
        then()
    t = threading.Thread(target=run)
    t.start()
    return t


def full_pipe():
    # A pipe whose writing end cannot take one more byte.
    r, w = os.pipe()
    os.set_blocking(w, False)
    filled = 0
    for size in (65536, 4096, 512, 1):
        while True:
            try:
                filled += os.write(w, b"p" * size)
            except BlockingIOError:
                break
    os.set_blocking(w, True)
    return r, w, filled


def take_all(r):
    # Everything the pipe holds now.
    os.set_blocking(r, False)
    chunks = []
    while True:
        try:
            chunk = os.read(r, 65536)
        except BlockingIOError:
            break
        if not chunk:
            break
        chunks.append(chunk)
    os.set_blocking(r, True)
    return b"".join(chunks)


BIG = b"x" * 300000  # more than a buffered writer keeps


# Each case: (name, make) where make(w) gives (blocking_call, next_step):
# blocking_call() blocks on the full pipe; next_step() writes (or flushes)
# what should reach the pipe once it has room again.
def buffered_write(w):
    f = os.fdopen(w, "wb", closefd=False)
    return (lambda: f.write(BIG)), (lambda: (f.write(b"after"), f.flush()))


def buffered_flush(w):
    f = os.fdopen(w, "wb", closefd=False)
    f.write(b"y" * 1000)  # only buffered
    # The failed flush kept its bytes: the next flush sends them.
    return f.flush, f.flush


def fileio_write(w):
    f = os.fdopen(w, "wb", buffering=0, closefd=False)
    return (lambda: f.write(BIG)), (lambda: f.write(b"after"))


def os_write(w):
    return (lambda: os.write(w, BIG)), (lambda: os.write(w, b"after"))


CASES = [
    ("BufferedWriter.write", buffered_write),
    ("BufferedWriter.flush", buffered_flush),
    ("FileIO.write", fileio_write),
    ("os.write", os_write),
]

signal.signal(signal.SIGUSR1, raising)
for name, make in CASES:
    r, w, filled = full_pipe()
    blocking_call, next_step = make(w)
    done = threading.Event()
    # Giving up closes the reading end: the write then fails with EPIPE.
    helper = pester(done.is_set, lambda: os.close(r) if not done.is_set() else None)
    armed = True
    try:
        outcome = f"completed with {blocking_call()!r}"
    except Interrupted as e:
        outcome = f"Interrupted({e.args[0] == signal.SIGUSR1})"
    armed = False
    done.set()
    helper.join()
    held = take_all(r)
    next_step()
    after = take_all(r)
    print(f"{name}: {outcome}; pipe held only its filling {held == b'p' * filled}; "
          f"then {after[:8]!r} ({len(after)} bytes)")
    os.close(r)
    os.close(w)

# A read of an empty pipe.
r, w = os.pipe()
done = threading.Event()
helper = pester(done.is_set, lambda: os.write(w, b"late") if not done.is_set() else None)
armed = True
try:
    outcome = f"read {os.fdopen(r, 'rb', closefd=False).read(4)!r}"
except Interrupted as e:
    outcome = f"Interrupted({e.args[0] == signal.SIGUSR1})"
armed = False
done.set()
helper.join()
print("BufferedReader.read:", outcome)
os.close(r)
os.close(w)

# A handler that returns: the write resumes and completes once a reader
# takes the filling away.
signal.signal(signal.SIGUSR1, counting)
r, w, filled = full_pipe()
f = os.fdopen(w, "wb")
received = []


def reader():
    with os.fdopen(r, "rb") as src:
        received.append(src.read())


reading = threading.Thread(target=reader)
helper = pester(lambda: ran > 0, reading.start)
written = f.write(BIG)
f.close()
helper.join()
reading.join()
data = received[0]
print("handler returns:", written, ran > 0, data == b"p" * filled + BIG)
