# One worker's rounds of str/bytes work, on one thread or on N threads at
# once (GC_THREADS_MODE one|threads, GC_THREADS_ROUNDS, GC_THREADS_WORKERS).
import os, threading

MODE = os.environ.get("GC_THREADS_MODE", "one")
ROUNDS = int(os.environ.get("GC_THREADS_ROUNDS", "40000"))
WORKERS = int(os.environ.get("GC_THREADS_WORKERS", "8"))


def work(k, out):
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
