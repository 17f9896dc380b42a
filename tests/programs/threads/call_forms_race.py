# Threads run call, subscript and attribute sites that have rewritten into
# their forms for a class's Python __init__, __getitem__ and
# __getattribute__, while another thread keeps replacing those functions on
# the class. Every result comes from one of the functions the class held
# during that call, never from a freed or half-published one.
import threading

def init_a(self, v):
    self.v = ("a", v)
def init_b(self, v):
    self.v = ("b", v)
def get_a(self, i):
    return ("a", i)
def get_b(self, i):
    return ("b", i)
def ga_a(self, name):
    if name == "v":
        return object.__getattribute__(self, name)
    return ("a", name)
def ga_b(self, name):
    if name == "v":
        return object.__getattribute__(self, name)
    return ("b", name)

class C:
    __init__ = init_a
    __getitem__ = get_a
    __getattribute__ = ga_a

def kw(a, *, k):
    return a + k

def work(i):
    o = C(i)
    return o.v, o[i], o.color, kw(i, k=1), str(i), tuple((i,))

WORKERS = 4
ROUNDS = 3000
stop = threading.Event()
results = []
lock = threading.Lock()

def flipper():
    n = 0
    while not stop.is_set():
        n += 1
        pick = n % 2
        C.__init__ = (init_a, init_b)[pick]
        C.__getitem__ = (get_a, get_b)[pick]
        C.__getattribute__ = (ga_a, ga_b)[pick]

def worker(w):
    good = True
    for i in range(ROUNDS):
        v, item, color, s, text, t = work(i)
        if (v[0] not in "ab" or v[1] != i or item[0] not in "ab" or item[1] != i or
                color[0] not in "ab" or color[1] != "color" or s != i + 1 or text != str(i) or t != (i,)):
            good = False
    with lock:
        results.append(good)

# The sites specialise before the flipping starts.
for i in range(10):
    work(i)
f = threading.Thread(target=flipper)
f.start()
threads = [threading.Thread(target=worker, args=(w,)) for w in range(WORKERS)]
for t in threads:
    t.start()
for t in threads:
    t.join()
stop.set()
f.join()
print(len(results), all(results))
