# Several threads store, delete and read attributes of shared instances
# while their dicts grow past their first room and get rebuilt. Every
# writer stores the value k under its key k, so a reader that ever sees
# another value, or a missing base attribute, has seen a torn entry.
import threading

WRITERS = 4
READERS = 4
KEYS = 30
ROUNDS = 20


class Box:
    pass


boxes = [Box() for _ in range(6)]
for b in boxes:
    b.base = 0
start = threading.Barrier(WRITERS + READERS)
done = threading.Event()
bad = []


def writer(w):
    start.wait()
    for r in range(ROUNDS):
        for b in boxes:
            for k in range(KEYS):
                setattr(b, f"w{w}_{k}", k)
            for k in range(0, KEYS, 2):
                delattr(b, f"w{w}_{k}")
            for k in range(0, KEYS, 2):
                setattr(b, f"w{w}_{k}", k)
            b.base = r


def reader():
    start.wait()
    seen = 0
    while not done.is_set() or seen == 0:
        for b in boxes:
            if not isinstance(b.base, int):
                bad.append(("base", b.base))
            for key, value in vars(b).copy().items():
                if key != "base" and value != int(key.split("_")[1]):
                    bad.append((key, value))
            v = getattr(b, "w0_3", 3)
            if v != 3:
                bad.append(("w0_3", v))
            seen += 1


writers = [threading.Thread(target=writer, args=(w,)) for w in range(WRITERS)]
readers = [threading.Thread(target=reader) for _ in range(READERS)]
for t in writers + readers:
    t.start()
for t in writers:
    t.join()
done.set()
for t in readers:
    t.join()

print("bad", bad)
print(sorted({len(vars(b)) for b in boxes}))
# One writer's keys keep that writer's order: odd keys, then even ones.
print(all([k for k in vars(b) if k.startswith(f"w{w}_")] ==
          [f"w{w}_{k}" for k in list(range(1, KEYS, 2)) + list(range(0, KEYS, 2))]
          for b in boxes for w in range(WRITERS)))
print(all(b.base == ROUNDS - 1 for b in boxes))
