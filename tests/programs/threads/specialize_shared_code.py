# Several threads run the same functions while their instructions specialise
# for different operand types, while another thread resizes a shared list
# and others change the class and the globals the cached forms guard on.
# Every answer stays the generic one.
import threading

def spin(n, one):
    acc = one - one if not isinstance(one, (str, list)) else one[:0]
    i = 0
    while i < n:
        acc = acc + one
        i += 1
    return acc

class Box:
    unit = 1
    def __init__(self, v):
        self.v = v
    def get(self):
        return self.v

G = 1
shared = list(range(10))
stop = threading.Event()
results = {}

def reader(name, one, box):
    total = 0
    reads = 0
    for k in range(3000):
        total += shared[k % 10]
        reads += box.get() + box.v + Box.unit + G
    results[name] = (spin(2000, one), total, reads)

def resizer():
    while not stop.is_set():
        for _ in range(50):
            shared.append(99)
        for _ in range(50):
            shared.pop()

def changer():
    global G, tmp
    k = 0
    while not stop.is_set():
        Box.unit = 1
        Box.tag = k
        G = 1
        tmp = k
        del tmp
        k += 1

helpers = [threading.Thread(target=resizer), threading.Thread(target=changer)]
readers = [threading.Thread(target=reader, args=(name, one, Box(2)))
           for name, one in (("int", 1), ("float", 1.0), ("str", "a"), ("list", [1]))]
for t in helpers + readers:
    t.start()
for t in readers:
    t.join()
stop.set()
for t in helpers:
    t.join()
for name in ("int", "float", "str", "list"):
    acc, total, reads = results[name]
    size = acc if isinstance(acc, (int, float)) else len(acc)
    print(name, size, total, reads)
print(len(shared), shared[:3])
