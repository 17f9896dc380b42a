# Threads start together on fresh code and run its instructions for the
# first time at the same moment with operands of different types, so their
# specialising attempts race on the same code units. Every result is the
# generic one and the code keeps showing base opcodes in co_code.
import builtins
import threading

SOURCE = """
class Pt:
    def __init__(self, x):
        self.x = x
    def get(self):
        return self.x

def f(a, b, box):
    r = a + b
    if a < b:
        r = r + b
    s = box.x
    t = box.get()
    return r, s, t, type(b) in {int: 1, float: 1, str: 1, list: 1, tuple: 1, bool: 1}, bool(a)
"""

CASES = [
    (3, 4, (11,)),
    (1.5, 2.5, (6.5,)),
    ("a", "b", ("abb",)),
    ([1], [2], ([1, 2, 2],)),
    ((1,), (2,), ((1, 2, 2),)),
    (-2, 7, (12,)),
    (2**70, 2**71, (2**70 + 2**71 + 2**71,)),
    (True, False, (1,)),
]

rounds = 10
ok = []
lock = threading.Lock()

for round_no in range(rounds):
    ns = {}
    builtins.exec(builtins.compile(SOURCE, "<race>", "exec"), ns)
    f, Pt = ns["f"], ns["Pt"]
    base = f.__code__.co_code
    barrier = threading.Barrier(len(CASES))

    def worker(a, b, want):
        box = Pt(5)
        barrier.wait()
        good = True
        for _ in range(300):
            r, s, t, inside, truth = f(a, b, box)
            if r != want[0] or s != 5 or t != 5 or inside is not True or truth != bool(a):
                good = False
        with lock:
            ok.append(good and f.__code__.co_code == base)

    threads = [threading.Thread(target=worker, args=case) for case in CASES]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

print(len(ok), all(ok))
