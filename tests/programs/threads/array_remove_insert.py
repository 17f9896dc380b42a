# One thread removes 0 .. N-1 from an array, in order, while another keeps
# inserting -1 at its front and popping it again. Each remove must take out
# exactly the value it names: every pop(0) gets back the -1 just inserted,
# and at the end the array is empty.
import threading
from array import array

N = 20000

for code in 'i', 'd':
    a = array(code, range(N))
    start = threading.Barrier(2)
    done = threading.Event()
    errors = []
    wrong_pops = []

    def remover():
        start.wait()
        try:
            for v in range(N):
                a.remove(v)
        except Exception as e:
            errors.append(repr(e))
        finally:
            done.set()

    def inserter():
        start.wait()
        while not done.is_set():
            a.insert(0, -1)
            x = a.pop(0)
            if x != -1:
                wrong_pops.append(x)

    threads = [threading.Thread(target=remover), threading.Thread(target=inserter)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(code, len(a), errors, wrong_pops[:3])
