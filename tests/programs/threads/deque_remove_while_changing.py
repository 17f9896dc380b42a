# deque.remove while other threads change the deque. The comparison runs
# Python code with no lock held, so the deque may change between the search
# and the removal: the element removed is always the one the search found,
# and nothing else is lost or duplicated.
import collections
import threading


class Wanted:
    """Equal to one string; the first time it matches, it lets another
    thread change the deque and waits until that change is done."""

    def __init__(self, text, change):
        self.text = text
        self.change = change
        self.fired = False

    def __eq__(self, other):
        if other != self.text:
            return False
        if not self.fired:
            self.fired = True
            go, done = threading.Event(), threading.Event()

            def run():
                go.wait()
                self.change()
                done.set()

            t = threading.Thread(target=run)
            t.start()
            go.set()
            done.wait()
            t.join()
        return True


def remove_during(change_name, change):
    d = collections.deque("abcd")
    w = Wanted("c", lambda: change(d))
    try:
        got = d.remove(w)
    except (ValueError, IndexError) as e:
        got = "%s: %s" % (type(e).__name__, e)
    print("%s: removed %r, left %r" % (change_name, got, "".join(d)))


# Changes that leave the mutation counter alone (so no "mutated" error),
# then two that move it.
remove_during("del d[0]", lambda d: d.__delitem__(0))
remove_during("reverse", lambda d: d.reverse())
remove_during("extendleft", lambda d: d.extendleft("z"))
remove_during("d *= 2", lambda d: d.__imul__(2))
remove_during("d[2] = 'x'", lambda d: d.__setitem__(2, "x"))
remove_during("popleft", lambda d: d.popleft())
remove_during("append", lambda d: d.append("e"))

# Removers and poppers at both ends together: every item ends up exactly once
# either removed, popped or still in the deque, and remove returns the item
# asked for.
d = collections.deque(range(-40, 0))
ROUNDS = 3000
N = 6
start = threading.Barrier(N)
taken = [[] for _ in range(N)]
wrong = []


def remover(t):
    start.wait()
    for i in range(ROUNDS):
        y = t * 1000000 + i
        (d.append if i % 2 else d.appendleft)(y)
        while True:
            try:
                r = d.remove(y)
            except IndexError:
                continue  # changed during the search: try again
            except ValueError:
                break  # a popper took it
            if r != y:
                wrong.append((r, y))
            taken[t].append(r)
            break


def popper(t):
    start.wait()
    for i in range(ROUNDS):
        (d.append if i % 2 else d.appendleft)(t * 1000000 + i)
        taken[t].append(d.pop() if i % 3 else d.popleft())


threads = [threading.Thread(target=remover if t % 2 else popper, args=(t,)) for t in range(N)]
for t in threads:
    t.start()
for t in threads:
    t.join()
everything = [x for part in taken for x in part] + list(d)
print("items accounted for:", len(everything) == N * ROUNDS + 40)
print("none twice:", len(set(everything)) == len(everything))
print("remove returned another item:", wrong)

# A deque extended by itself (or another deque) while other threads append
# and pop: the argument is copied in one hold of its lock, so nothing raises.
bounded = collections.deque(range(50), maxlen=200)
other = collections.deque(range(50))
stop = threading.Event()
errors = []


def churn():
    i = 0
    while not stop.is_set():
        bounded.append(i)
        other.appendleft(i)
        bounded.popleft()
        other.pop()
        i += 1


def grow():
    for i in range(300):
        try:
            bounded.extend(bounded)
            bounded.extendleft(other)
            bounded.__iadd__(other)
            collections.deque(other)
        except RuntimeError as e:
            errors.append(str(e))


threads = [threading.Thread(target=churn), threading.Thread(target=grow)]
for t in threads:
    t.start()
threads[1].join()
stop.set()
threads[0].join()
print("extend errors:", errors[:1], len(bounded) <= 200)
