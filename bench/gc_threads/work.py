# One worker's rounds of str/bytes work, on one thread or on N threads at
# once (GC_THREADS_MODE one|threads, GC_THREADS_ROUNDS, GC_THREADS_WORKERS).
# GC_THREADS_KERNEL: text (str/bytes split, join, encode, decode; the
# default) or containers (lists and dicts made and dropped, nothing else).
import os, threading

MODE = os.environ.get("GC_THREADS_MODE", "one")
ROUNDS = int(os.environ.get("GC_THREADS_ROUNDS", "40000"))
WORKERS = int(os.environ.get("GC_THREADS_WORKERS", "8"))


KERNEL = os.environ.get("GC_THREADS_KERNEL", "text")


def work_text(k, out):
    line = f"alpha beta gamma delta {k} epsilon zeta eta theta"
    total = 0
    for i in range(ROUNDS):
        words = line.split()
        joined = "-".join(words)
        data = joined.encode("utf-8")
        parts = data.split(b"-")
        back = b",".join(parts).decode("ascii")
        total += len(back) + len(parts)
    out[k] = total


def work_containers(k, out):
    # Only containers made and dropped: the tracking itself.
    total = 0
    for i in range(ROUNDS):
        a = [i, k]
        b = {"a": a}
        c = [a, b]
        total += len(c)
    out[k] = total


work = work_containers if KERNEL == "containers" else work_text
out = [0] * WORKERS
if MODE == "threads":
    ts = [threading.Thread(target=work, args=(k, out)) for k in range(WORKERS)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
else:
    work(0, out)
print(out[0])
