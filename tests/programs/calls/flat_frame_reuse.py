# Frames of plain calls reuse the same memory one after another: a local the
# callee has not bound yet is unbound whatever an earlier frame left there,
# closures get their own cells in every call, and a value released when a
# frame ends may run code (a __del__ that calls functions itself) before
# the caller goes on.
def wide(a, b, c, d):
    e = a + b
    f = c + d
    g = e * f
    return g

def maybe(flag):
    if flag:
        late = "bound"
    return late

def probe():
    for n in range(40):
        # Every call of maybe follows a call of another size at the same
        # depth, so its area is never the clean one it left itself.
        wide(n, n, n, n)
        try:
            maybe(n % 2)
        except UnboundLocalError as e:
            if n == 0:
                print(type(e).__name__, e)
        else:
            if n == 1:
                print(maybe(1))
    return "probed"

print(probe())

# The loop above three calls deep, so the same happens on other addresses.
def nest(k):
    return nest(k - 1) if k else probe()

print(nest(3))

def make_counter(start):
    count = start
    def step(by):
        nonlocal count
        count += by
        return count
    return step

counters = [make_counter(s) for s in (0, 100, 1000)]
for _ in range(3):
    print([c(1) for c in counters])

def fold(k, acc):
    # A closure made in every frame of a recursion: each sees its own k.
    def here():
        return k
    return acc if k == 0 else fold(k - 1, acc + [here()])

print(fold(6, []))

log = []

def leaf(tag):
    log.append(tag)
    return len(tag)

def depth(n):
    return 0 if n == 0 else 1 + depth(n - 1)

class Noisy:
    def __init__(self, name):
        self.name = name
    def __del__(self):
        # Runs while the frame that held the last reference ends.
        log.append("del " + self.name + " " + str(depth(5) + leaf("x")))

def holder(name):
    keep = Noisy(name)
    log.append("in " + name)
    return leaf(name)

def caller():
    total = 0
    for name in ("a", "bb"):
        total += holder(name)
        log.append("after " + name)
    return total

print(caller())
print(log)
