# Choosing the start method of the package's default context, and the
# exception classes every context offers.
import multiprocessing as mp


def attempt(method, force=False):
    try:
        mp.set_start_method(method, force=force)
    except (RuntimeError, ValueError) as exc:
        return "%s: %s" % (type(exc).__name__, exc)
    return "ok"


# (method, force) -> outcome, then the choice seen afterwards
steps = [
    (None, False),          # nothing chosen yet: the default is chosen
    ("spawn", False),       # a choice exists already
    ("spawn", True),
    (None, True),           # back to no choice at all
    ("bogus", True),        # an unknown method changes nothing
    ("forkserver", False),
    ("fork", True),
]
print(mp.get_start_method(allow_none=True))
for method, force in steps:
    print(method, force, attempt(method, force), mp.get_start_method(allow_none=True))

# Without a choice, asking for the method (or the context) makes the
# default the choice.
attempt(None, True)
print(mp.get_context().get_start_method(), mp.get_start_method(allow_none=True))
print(attempt("spawn"))

names = ["ProcessError", "BufferTooShort", "AuthenticationError", "TimeoutError"]
for name in names:
    cls = getattr(mp, name)
    print(name, cls.__module__, issubclass(cls, mp.ProcessError),
          all(getattr(mp.get_context(m), name) is cls
              for m in mp.get_all_start_methods()))
print(issubclass(mp.TimeoutError, TimeoutError), mp.TimeoutError is TimeoutError)
