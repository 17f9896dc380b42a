# A Thread's life (made, running, ended) and what each stage refuses, for
# threads made here, a subclass that skipped Thread.__init__, and the
# stand-in for a thread this module did not start.
import _thread
import threading


class Skipped(threading.Thread):
    def __init__(self):
        pass


def attempt(f):
    try:
        return f()
    except RuntimeError as e:
        return "RuntimeError: %s" % e


def set_daemon(t, value=True):
    t.daemon = value


release = threading.Event()
made = threading.Thread(target=release.wait)
running = threading.Thread(target=release.wait)
running.start()
ended = threading.Thread(target=lambda: None)
ended.start()
ended.join()
skipped = Skipped()

cases = [
    ("made", made, "join", made.join),
    ("made", made, "is_alive", made.is_alive),
    ("made", made, "set daemon", lambda: (set_daemon(made), made.daemon)),
    ("running", running, "start", running.start),
    ("running", running, "set daemon", lambda: set_daemon(running, False)),
    ("running", running, "is_alive", running.is_alive),
    ("ended", ended, "start", ended.start),
    ("ended", ended, "set daemon", lambda: set_daemon(ended)),
    ("ended", ended, "join again", ended.join),
    ("ended", ended, "is_alive", ended.is_alive),
    ("skipped", skipped, "start", skipped.start),
    ("skipped", skipped, "join", skipped.join),
    ("skipped", skipped, "is_alive", skipped.is_alive),
    ("skipped", skipped, "name", lambda: skipped.name),
    ("skipped", skipped, "set daemon", lambda: set_daemon(skipped)),
]
for stage, t, action, act in cases:
    print(stage, action, "->", attempt(act))

# repr names the stage.
print([repr(t).split(", ")[1].split()[0] for t in (made, running, ended)], repr(skipped))

# join() with a time-out at or below zero only looks.
for timeout in (0, -1, -0.5):
    running.join(timeout)
print("still running:", running.is_alive())

# No thread joins itself.
inside = []
me = threading.Thread(target=lambda: inside.append(attempt(me.join)))
me.start()
me.join()
print(inside, attempt(threading.main_thread().join))
release.set()
running.join()
print("after join:", running.is_alive(), running.join(5))

# The stand-in of a thread started through _thread: a daemon, and it cannot
# be joined, given a daemon status or started.
answers = []
done = threading.Event()


def foreign():
    me = threading.current_thread()
    answers.extend([me.daemon, attempt(me.join), attempt(lambda: set_daemon(me)),
                    attempt(me.start), me.is_alive()])
    done.set()


_thread.start_new_thread(foreign, ())
done.wait()
for answer in answers:
    print("stand-in:", answer)
