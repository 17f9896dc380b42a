# A daemon thread still running when the program ends does not see the
# modules emptied under it: its next lines run with the globals intact, and
# the process ends with the main thread's status.
import _thread
import sys

started = _thread.allocate_lock()
started.acquire()


def spin():
    started.release()
    while True:
        if sys.modules is None or len is None:
            print("torn down under a running thread", flush=True)
            break


_thread.start_new_thread(spin, ())
started.acquire()
print("main done")
