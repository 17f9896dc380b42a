# Thread names: any str is a name a thread can start, run and be joined
# under; the operating system's label of a thread follows its name at start
# and when the thread renames itself; the deprecated name and daemon
# accessors warn.
import os
import threading
import warnings

# Names the system label cannot hold as they are (lone surrogates, a NUL,
# more than the system keeps) still name a thread that runs.
odd_names = ["\ud800", "a\udfffb", "\udc80", "x\x00y", "naïve-名前", "n" * 40]
for name in odd_names:
    seen = []
    t = threading.Thread(target=lambda: seen.append(threading.current_thread().name),
                         name=name)
    t.start()
    t.join()
    print(ascii(name[:6]), seen == [name], t.name == name, t.is_alive(),
          t in threading.enumerate())
print("threads left:", threading.active_count())

# A thread renaming itself to such a name goes on running.
renamed = []


def rename_self():
    me = threading.current_thread()
    for name in ("\ud800", "", "plain"):
        me.name = name
        renamed.append(me.name == name)


t = threading.Thread(target=rename_self)
t.start()
t.join()
print("self renames:", renamed)


# The label, as /proc shows it for a thread (Linux keeps 15 bytes of it).
def label(thread):
    path = "/proc/self/task/%d/comm" % thread.native_id
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read().rstrip("\n")


if label(threading.main_thread()) is None:
    print("labels: no /proc thread names here")
else:
    go_on = threading.Event()
    renamed_inside = threading.Event()
    labels_inside = []

    def labelled():
        go_on.wait()
        me = threading.current_thread()
        me.name = "self-named"
        labels_inside.append(label(me))
        renamed_inside.set()
        go_on.wait()

    t = threading.Thread(target=labelled, name="worker-label")
    t.start()
    print("at start:", label(t))
    # Renamed from another thread: the label stays.
    t.name = "from-outside"
    print("renamed by main:", t.name, label(t))
    go_on.set()
    renamed_inside.wait()
    print("renamed by itself:", labels_inside)
    t.join()

    hold = threading.Event()
    t = threading.Thread(target=hold.wait, name="abcdefghijklmnopqrstuvwxyz")
    t.start()
    print("long:", label(t))
    hold.set()
    t.join()

# The deprecated aliases: what they answer and the warning each gives,
# reported against the line that called them.
t = threading.Thread(name="old-style")
cond = threading.Condition()
cond.acquire()
calls = [
    ("getName", lambda: t.getName()),
    ("setName", lambda: t.setName("renamed")),
    ("isDaemon", lambda: t.isDaemon()),
    ("setDaemon", lambda: t.setDaemon(True)),
    ("currentThread", lambda: threading.currentThread() is threading.main_thread()),
    ("activeCount", lambda: threading.activeCount()),
    ("notifyAll", lambda: cond.notifyAll()),
    ("isSet", lambda: threading.Event().isSet()),
]
for what, call in calls:
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    w, = caught
    print(what, result, w.category.__name__, str(w.message),
          (w.filename, w.lineno) == (call.__code__.co_filename, call.__code__.co_firstlineno))
print(t.name, t.daemon)
