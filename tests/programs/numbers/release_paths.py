# Releasing ints and floats: subclass instances keep their finalisers and
# weak-reference callbacks, and a released number never stays in use.
import threading
import weakref


class F(float):
    def __del__(self):
        print("F released", float(self))


class I(int):
    def __del__(self):
        print("I released", int(self))


def scaled():
    x = F(2.5)
    y = x * 2
    print(type(y).__name__, y)


scaled()

a = I(300)
b = a + 1
del a
print(type(b).__name__, b)

w = F(7.0)
r = weakref.ref(w, lambda ref: print("callback", ref() is None))
del w
print("ref cleared", r() is None)

# Many results made and released: every kept value is its own object.
floats = []
for k in range(1000):
    t = k * 0.5
    t = t + 0.25
    floats.append(t)
    del t
print(len(set(map(id, floats))), floats[0], floats[999], sum(floats))

ints = []
for k in range(1000):
    n = k * 1000
    n = n + 7
    ints.append(n)
print(len(set(map(id, ints))), ints[0], ints[999])

# Numbers made on one thread and released on others, and threads that make
# and drop their own while they run.
shared = [float(k) + 0.5 for k in range(5000)]
results = []
lock = threading.Lock()


def work(base):
    acc = []
    for k in range(2000):
        acc.append(base + k * 1.5)
    with lock:
        results.append(sum(acc))


def drop_shared():
    shared.clear()


threads = [threading.Thread(target=work, args=(float(b),)) for b in range(4)]
threads.append(threading.Thread(target=drop_shared))
for t in threads:
    t.start()
for t in threads:
    t.join()
print(sorted(results), len(shared))
print(sum(float(k) + 0.5 for k in range(5000)))
