# The context a thread's run() sees: the one passed as Thread(context=...),
# else one made when start() is called: an empty context, or, with
# sys.flags.thread_inherit_context set, a copy of the context of the thread
# calling start() as it is at that moment.
import contextvars
import sys
import threading

var = contextvars.ContextVar("var", default="unset")
real_flags = sys.flags


class InheritingFlags:
    # sys.flags as a -X thread_inherit_context=1 run would have them.
    thread_inherit_context = True

    def __getattr__(self, name):
        return getattr(real_flags, name)


def seen_by(thread_factory, starter=None):
    # What var reads inside the thread, which then changes it in its own
    # context; start() is called by starter (a function given the thread)
    # or by this thread.
    seen = []

    def read():
        seen.append(var.get())
        var.set("changed inside")

    t = thread_factory(read)
    var.set("at start")
    if starter is None:
        t.start()
    else:
        starter(t)
    t.join()
    return seen[0]


def start_from_helper(t):
    # Another thread, whose own context holds a different value, starts t.
    def helper():
        var.set("helper's")
        t.start()
    h = threading.Thread(target=helper)
    h.start()
    h.join()


var.set("made")
before = contextvars.copy_context()
cases = [
    ("default, flag clear", False, lambda f: threading.Thread(target=f), None),
    ("default, flag set", True, lambda f: threading.Thread(target=f), None),
    ("default, flag set, started elsewhere", True,
     lambda f: threading.Thread(target=f), start_from_helper),
    ("explicit empty, flag set", True,
     lambda f: threading.Thread(target=f, context=contextvars.Context()), None),
    ("explicit copy", False, lambda f: threading.Thread(target=f, context=before), None),
]
for label, inherit, factory, starter in cases:
    var.set("made")
    sys.flags = InheritingFlags() if inherit else real_flags
    try:
        print(label + ":", seen_by(factory, starter), "| caller keeps", var.get())
    finally:
        sys.flags = real_flags
