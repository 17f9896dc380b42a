# Threads call bound native functions of shared receivers (a module, a
# list, a dict) while another thread keeps replacing the bound methods they
# read: the receivers' counts must come back to where they started, and
# every value stored must be there.
import sys, math, threading

shared = []
table = {i: i for i in range(64)}
base = (sys.getrefcount(math), sys.getrefcount(table), sys.getrefcount(shared))
holder = {"get": table.get, "append": shared.append}
N, ROUNDS = 6, 3000
start = threading.Barrier(N + 1)

def worker(k):
    start.wait()
    total = 0
    for i in range(ROUNDS):
        total += math.gcd(i, 12)
        total += holder["get"](i % 64, 0)
        holder["append"](k)
    results[k] = total

def churn():
    start.wait()
    for _ in range(ROUNDS):
        holder["get"] = table.get
        holder["append"] = shared.append

results = [None] * N
threads = [threading.Thread(target=worker, args=(k,)) for k in range(N)]
threads.append(threading.Thread(target=churn))
for t in threads:
    t.start()
for t in threads:
    t.join()
holder.clear()
expect = sum(math.gcd(i, 12) + i % 64 for i in range(ROUNDS))
print(all(r == expect for r in results))
print(len(shared) == N * ROUNDS, sorted(set(shared)) == list(range(N)))
print((sys.getrefcount(math), sys.getrefcount(table), sys.getrefcount(shared)) == base)
