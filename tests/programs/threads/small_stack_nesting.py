# Deeply nested containers handled on a thread with a small native stack:
# repr, comparison and hashing end in RecursionError, not in a crash.
import _thread

_thread.stack_size(512 * 1024)
results = []

def work():
    x, y, t = [], [], ()
    for i in range(5000):
        x, y, t = [x], [y], (t,)
    for name, step in (("repr", lambda: repr(x)), ("eq", lambda: x == y), ("hash", lambda: hash(t))):
        try:
            step()
            results.append((name, "no error"))
        except RecursionError as e:
            results.append((name, str(e)))
    results.append(("afterwards", [[1]] == [[1]], repr([[2]])))

_thread.start_joinable_thread(work).join()
for r in results:
    print(*r)
