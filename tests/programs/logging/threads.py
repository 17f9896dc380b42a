import logging, threading, io

# Records from many threads: each one whole on its own line, none lost,
# and the thread name recorded.
out = io.StringIO()
h = logging.StreamHandler(out)
h.setFormatter(logging.Formatter("%(threadName)s %(message)s"))
log = logging.getLogger("threads")
log.propagate = False
log.addHandler(h)
log.setLevel(logging.INFO)

def work(n):
    for i in range(200):
        log.info("item %d of worker %d", i, n)
        if i % 50 == 0:
            # Loggers created concurrently end up in one tree.
            logging.getLogger("threads.child%d" % (i % 3)).info("child")

threads = [threading.Thread(target=work, args=(n,), name="w%d" % n) for n in range(6)]
for t in threads:
    t.start()
for t in threads:
    t.join()
lines = out.getvalue().splitlines()
print(len(lines))
ok = all(l.split(" ", 1)[0] == "w" + l.rsplit(" ", 1)[1] for l in lines if l.endswith(tuple("012345")) and "item" in l)
print(ok, sum("child" in l for l in lines))
print(sorted(l.name for l in log.getChildren()))
for n in range(6):
    mine = [int(l.split()[2]) for l in lines if l.startswith("w%d item" % n)]
    print(mine == list(range(200)), end=" ")
print()
