# One module-level loop (LOAD_NAME / STORE_NAME on its globals, which
# remember where each name was found) run by several threads at once, each
# in a namespace of its own with its names at other places, while another
# thread adds and removes keys in one of those namespaces and rebinds a
# name that the loop reads.
import builtins
import threading

code = builtins.compile(
    "for i in range(rounds):\n"
    "    acc = acc + 1\n"
    "    seen = shared\n"
    "    if seen != 'x' and seen != 'y':\n"
    "        bad = bad + 1\n"
    "    width = len(seen)\n",
    "<loop>", "exec")

ROUNDS = 20000
THREADS = 4
spaces = []
for t in range(THREADS):
    ns = {}
    for p in range(t * 3):
        ns["pad%d" % p] = p
    ns.update(rounds=ROUNDS, acc=0, bad=0, shared="x")
    spaces.append(ns)

start = threading.Barrier(THREADS + 1)
done = threading.Event()

def run(ns):
    start.wait()
    builtins.exec(code, ns)

def churn(ns):
    start.wait()
    k = 0
    while not done.is_set():
        ns["churn%d" % k] = k
        if k >= 5:
            del ns["churn%d" % (k - 5)]
        ns["shared"] = "y" if k % 2 else "x"
        k += 1

workers = [threading.Thread(target=run, args=(ns,)) for ns in spaces[:-1]]
changer = threading.Thread(target=churn, args=(spaces[0],))
for w in workers:
    w.start()
changer.start()
run(spaces[-1])
for w in workers:
    w.join()
done.set()
changer.join()
print([ns["acc"] for ns in spaces])
print([ns["bad"] for ns in spaces])
print([ns["width"] for ns in spaces])

# A reader that holds the ints a module-level loop keeps updating: an int
# once read never changes its value (the loop may update its int in place
# only while the namespace alone holds it).
counter_code = builtins.compile(
    "for i in range(1000, 1000 + rounds):\n"
    "    count = count + 1\n", "<counter>", "exec")
ns = {"rounds": ROUNDS, "count": 1000}
changed = []
stop = threading.Event()

def reader():
    while not stop.is_set():
        held = ns["count"]
        loop_var = ns.get("i", 0)
        text, var_text = str(held), str(loop_var)
        for _ in range(20):
            pass
        if str(held) != text or str(loop_var) != var_text:
            changed.append((text, held))

r = threading.Thread(target=reader)
r.start()
builtins.exec(counter_code, ns)
stop.set()
r.join()
print(ns["count"], ns["i"], changed)
