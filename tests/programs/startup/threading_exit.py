# A non-daemon threading.Thread still running when the program ends is
# waited for before the atexit callbacks run.
import atexit
import threading

go = threading.Event()


def work():
    go.wait()
    print("worker finished", flush=True)


atexit.register(print, "atexit callback")
threading.Thread(target=work).start()
print("main done", flush=True)
go.set()
