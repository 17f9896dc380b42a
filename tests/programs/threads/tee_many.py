# Many threads, each advancing its own tee of one shared buffer. Reading
# values already in the buffer never conflicts with the other tees, so no
# thread sees a RuntimeError there. At the end of the buffer every tee asks
# the source again (an end is not remembered), so those calls may refuse
# like any other fetch and are asked again. Tees fetching fresh values from the
# source at the same moment may refuse (RuntimeError, as documented) and
# are asked again. Every tee yields every value once, in order.
import itertools
import threading

THREADS = 48

def run_all(target):
    threads = [threading.Thread(target=target, args=(k,)) for k in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

# The whole source is buffered before the threads start.
N = 20000
first, *tees = itertools.tee(range(N), THREADS + 1)
print(sum(first))
sums = [None] * THREADS
errors = []

def read_buffered(k):
    t = tees[k]
    total = read = 0
    while True:
        try:
            v = next(t)
        except StopIteration:
            break
        except RuntimeError as e:
            if read < N:
                errors.append(str(e))
            continue
        total += v
        read += 1
    sums[k] = total

run_all(read_buffered)
print(sums == [N * (N - 1) // 2] * THREADS, errors[:1])

# The threads pull the source through the buffer themselves.
N = 4000
tees = itertools.tee(iter(range(N)), THREADS)
in_order = [None] * THREADS

def read_fetching(k):
    t = tees[k]
    expected = 0
    ok = True
    while True:
        try:
            v = next(t)
        except StopIteration:
            break
        except RuntimeError:
            continue
        ok = ok and v == expected
        expected += 1
    in_order[k] = ok and expected == N

run_all(read_fetching)
print(all(in_order))
