# deque under several threads: concurrent appends and pops lose and duplicate
# nothing; iterating while another thread appends raises or finishes, never crashes.
import threading
from _collections import deque

N, WRITERS = 5000, 4
d = deque()
taken = []
taken_lock = threading.Lock()


def writer(k):
    for i in range(N):
        if i % 2:
            d.append((k, i))
        else:
            d.appendleft((k, i))


def reader():
    got = []
    while len(got) < N:
        try:
            got.append(d.popleft() if len(got) % 2 else d.pop())
        except IndexError:
            pass
    with taken_lock:
        taken.extend(got)


threads = [threading.Thread(target=writer, args=(k,)) for k in range(WRITERS)]
threads += [threading.Thread(target=reader) for _ in range(WRITERS)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(len(taken), len(set(taken)), len(d), sorted(taken) == [(k, i) for k in range(WRITERS) for i in range(N)])

# a bounded deque never holds more than maxlen items whatever the interleaving
b = deque(maxlen=50)


def fill(k):
    for i in range(N):
        b.append(i)
        b.extendleft((i, i))
        if len(b) > 50:
            print('too long')


threads = [threading.Thread(target=fill, args=(k,)) for k in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(len(b))

# iteration, search and comparison while another thread changes the deque
shared = deque(range(100))
stop = threading.Event()
outcomes = set()


def churn():
    while not stop.is_set():
        shared.append(1)
        shared.popleft()
        shared.rotate(3)


def look():
    for _ in range(300):
        try:
            sum(1 for _ in shared)
            outcomes.add('done')
        except RuntimeError as e:
            outcomes.add(str(e))
        try:
            shared.index(99)
            shared.count(1)
            shared == deque(range(100))
            repr(shared)
        except RuntimeError as e:
            outcomes.add(str(e))
        except ValueError:
            pass


t = threading.Thread(target=churn)
t.start()
lookers = [threading.Thread(target=look) for _ in range(2)]
for x in lookers:
    x.start()
for x in lookers:
    x.join()
stop.set()
t.join()
print(outcomes <= {'done', 'deque mutated during iteration'}, len(shared))
