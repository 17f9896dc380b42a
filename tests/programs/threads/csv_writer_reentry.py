# A csv writer's row lock: the thread writing a row that re-enters the same
# writer (from a field's __str__ or from the write callable) gets a
# RuntimeError at once; another thread that writes meanwhile waits for the
# row in progress and then writes its own.
import csv
import io
import threading
import time

f = io.StringIO()
w = csv.writer(f)
inside = threading.Event()
results = []


class Field:
    def __str__(self):
        inside.set()
        time.sleep(0.2)  # the other thread reaches the lock meanwhile
        try:
            w.writerow(["inner"])
        except RuntimeError:
            results.append("re-entry refused")
        return "x"


def other():
    inside.wait()
    results.append(("other wrote", w.writerow(["b"])))


t = threading.Thread(target=other)
t.start()
w.writerow([Field(), "y"])
t.join()
print(results)
print(repr(f.getvalue()))


def echo(line):
    try:
        w2.writerow(["again"])
    except RuntimeError as e:
        print("RuntimeError:", e)
    print(repr(line))


w2 = csv.writer(echo)
w2.writerow(["a"])
w2.writerow(["c"])
