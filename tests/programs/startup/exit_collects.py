# Finalisation collects the cycles the program left after the atexit
# callbacks have run and before the modules are emptied: a finaliser in a
# cycle runs with its module's globals intact. A daemon thread still
# running is shut out first and never sees the modules emptied.
import atexit
import _thread
import sys

started = _thread.allocate_lock()
started.acquire()


def spin():
    started.release()
    while True:
        if sys.modules is None or atexit is None:
            print("torn down under a running thread", flush=True)
            break


class Node:
    def __init__(self, name):
        self.name = name
        self.me = self

    def __del__(self):
        print("finalised", self.name, atexit is not None)


Node("cycle")
_thread.start_new_thread(spin, ())
started.acquire()
atexit.register(print, "atexit callback")
print("main done")
