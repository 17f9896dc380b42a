# DEBUG_SAVEALL keeps the dead objects of explicit and automatic
# collections in gc.garbage (their weak references are still cleared);
# DEBUG_STATS and DEBUG_COLLECTABLE write their lines to the process's
# standard error (captured here through a pipe).
import gc
import posix
from _weakref import ref

gc.disable()
gc.collect()


class Node:
    def __init__(self, tag):
        self.tag = tag
        self.me = self


def saved(tag):
    return [o for o in gc.garbage if isinstance(o, Node) and o.tag == tag]


gc.set_debug(gc.DEBUG_SAVEALL)
w = ref(Node("first"))
print("saveall collect:", gc.collect(), w(), len(saved("first")), saved("first")[0].me is saved("first")[0])
print("still saved after another collection:", gc.collect(), len(saved("first")))
gc.garbage.clear()

# An automatic collection saves what it finds; gc.garbage receives it at the
# next gc.collect().
gc.set_threshold(50)
before = gc.get_stats()[0]["collections"]
gc.enable()
Node("auto")
junk = [[i] for i in range(500)]
gc.disable()
print("automatic collections ran:", gc.get_stats()[0]["collections"] > before)
print("not yet in garbage:", len(saved("auto")))
gc.collect()
print("moved by collect:", len(saved("auto")))
gc.set_threshold(2000)
gc.set_debug(0)
gc.garbage.clear()
print("freed once released:", gc.collect() > 0, gc.garbage)


def captured_stderr(action):
    r, wfd = posix.pipe()
    saved = posix.dup(2)
    posix.dup2(wfd, 2)
    try:
        action()
    finally:
        posix.dup2(saved, 2)
        posix.close(saved)
        posix.close(wfd)
    chunks = []
    while True:
        chunk = posix.read(r, 65536)
        if not chunk:
            break
        chunks.append(chunk)
    posix.close(r)
    return b"".join(chunks).decode().splitlines()


def collect_one_list():
    l = []
    l.append(l)
    del l
    gc.set_debug(gc.DEBUG_STATS | gc.DEBUG_COLLECTABLE)
    result.append(gc.collect())
    gc.set_debug(0)


result = []
lines = captured_stderr(collect_one_list)
print("collected:", result)
words = [line.split() for line in lines]
print(lines[0].startswith("gc: collecting "), lines[0].endswith(" objects from generations 0..=2"))
print(words[1][0], words[1][2:], words[1][1].isdigit())
print(lines[2])
print(lines[3].startswith("gc: collectable <list 0x"), lines[3].endswith(">"), len(lines))
int(lines[3][len("gc: collectable <list 0x"):-1], 16)

# With no flags nothing is written.
print(captured_stderr(lambda: gc.collect()))
