# json.dumps of a dict and a list that other threads change at the same
# time: the encoder reads the dict's items in one hold of its lock and the
# list item by item, so every result is valid JSON made of entries that
# existed, and no value is freed while it is being written.
import json
import threading

shared = {"k%d" % i: [i, "v%d" % i] for i in range(64)}
items = [{"n": i} for i in range(32)]
doc = {"map": shared, "list": items}
stop = threading.Event()
bad = []


def writer(seed):
    i = seed
    while not stop.is_set():
        key = "k%d" % (i % 96)
        if i % 3:
            shared[key] = [i, "v%d" % i]
        else:
            shared.pop(key, None)
        if i % 2:
            items.append({"n": i})
        elif len(items) > 8:
            items.pop(0)
        i += 7


def reader():
    for _ in range(300):
        back = json.loads(json.dumps(doc))
        for key, value in back["map"].items():
            if not (key.startswith("k") and value[1] == "v%d" % value[0]):
                bad.append((key, value))
        if any(set(entry) != {"n"} for entry in back["list"]):
            bad.append("list")


writers = [threading.Thread(target=writer, args=(s,)) for s in range(3)]
readers = [threading.Thread(target=reader) for _ in range(4)]
for t in writers + readers:
    t.start()
for t in readers:
    t.join()
stop.set()
for t in writers:
    t.join()
print("bad entries:", len(bad))
