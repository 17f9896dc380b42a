# warnings: filters and their order, actions, catch_warnings with record,
# showwarning/formatwarning replacements, argument checks, deprecated.
import io
import sys
import warnings


class W(UserWarning):
    pass


def f():
    warnings.warn("hello there", W)


def seen(log):
    return [(str(w.message), w.category.__name__) for w in log]


print(warnings.filters is not None, warnings.defaultaction, type(warnings.onceregistry).__name__)

with warnings.catch_warnings(record=True) as log:
    warnings.simplefilter("always")
    f()
    f()
    warnings.warn("other", DeprecationWarning)
print(seen(log), log[0].lineno == f.__code__.co_firstlineno + 1, log[0].filename == __file__ if "__file__" in dir() else True)
print(str(log[0]).startswith("{message : W('hello there'), category : 'W', filename : "))

# Message patterns match the start of the text, ignoring case; the newest
# filter wins.
with warnings.catch_warnings(record=True) as log:
    warnings.simplefilter("always")
    warnings.filterwarnings("ignore", "HELLO", W)
    f()
    warnings.warn("hello", UserWarning)
    warnings.warn("xhello", W)
print(seen(log))

with warnings.catch_warnings(record=True) as log:
    warnings.simplefilter("always")
    warnings.filterwarnings("error", "ab.*z$")
    try:
        warnings.warn("abxxz")
    except UserWarning as e:
        print("raised", repr(e))
    warnings.warn("abxxzq")
print(seen(log))

# once and default actions.
with warnings.catch_warnings(record=True) as log:
    warnings.simplefilter("once")
    for _ in range(3):
        warnings.warn("once only", W)
    warnings.warn("once only", UserWarning)
print(seen(log))
with warnings.catch_warnings(record=True) as log:
    warnings.simplefilter("default")
    for _ in range(3):
        f()
print(len(log))

# Filters entered inside catch_warnings are gone after it.
before = list(warnings.filters)
with warnings.catch_warnings(action="ignore", category=W):
    print(warnings.filters[0][:3] == ("ignore", None, W))
    f()
print(warnings.filters == before)

# A replaced showwarning is called (and put back on exit); the default one
# writes the standard format to sys.stderr.
stock_show = warnings.showwarning
with warnings.catch_warnings():
    warnings.simplefilter("always")
    warnings.showwarning = lambda msg, cat, fn, ln, file=None, line=None: print("custom:", msg, cat.__name__)
    f()
print(warnings.showwarning is stock_show)
with warnings.catch_warnings():
    warnings.simplefilter("always")
    saved, sys.stderr = sys.stderr, io.StringIO()
    warnings.warn_explicit("explicit", W, "file.py", 7)
    text, sys.stderr = sys.stderr.getvalue(), saved
print(repr(text))
print(repr(warnings.formatwarning("msg", W, "file.py", 3, "  x = 1  ")))
print(repr(warnings.formatwarning("msg", W, "file.py", 3, "")))

for args in [("bogus",), ("error", 1), ("error", "", int), ("error", "", Warning, 1), ("error", "", Warning, "", -1)]:
    try:
        warnings.filterwarnings(*args)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
try:
    warnings.simplefilter("nope")
except ValueError as e:
    print(type(e).__name__, e)

# A filter added again moves to the front instead of appearing twice;
# appending one that is present changes nothing.
n = len(warnings.filters)
warnings.simplefilter("ignore", W)
warnings.simplefilter("error", W)
warnings.simplefilter("ignore", W)
print(len(warnings.filters) - n, warnings.filters[0][:3] == ("ignore", None, W))
warnings.simplefilter("ignore", W, append=True)
print(len(warnings.filters) - n)


@warnings.deprecated("use g")
def old(x):
    return x * 2


@warnings.deprecated("old class")
class C:
    def __init__(self, a):
        self.a = a


with warnings.catch_warnings(record=True) as log:
    warnings.simplefilter("always")
    print(old(4), old.__deprecated__, old.__name__, C(5).a, C.__deprecated__)

    class D(C):
        pass

    D(1)
print(seen(log))
try:
    warnings.deprecated(3)
except TypeError as e:
    print(e)

with warnings.catch_warnings():
    warnings.resetwarnings()
    print(warnings.filters)
    try:
        with warnings.catch_warnings(record=True) as log:
            warnings.simplefilter("error")
            warnings.warn("as error")
    except UserWarning as e:
        print("error action:", e)

# Module patterns match the module the warning is charged to.
with warnings.catch_warnings(record=True) as log:
    warnings.simplefilter("always")
    warnings.filterwarnings("ignore", module="__ma")
    warnings.warn("hidden")
    warnings.filterwarnings("ignore", module="other")
    warnings.warn("still hidden")
print(seen(log))


# -W options (sys.warnoptions) are read when the module is imported: their
# message and module are plain text, the module must match the whole name,
# and a bad option is reported on stderr and skipped.
def import_with_options(options):
    import _warnings
    saved_filters = list(_warnings.filters)
    saved_err, sys.stderr = sys.stderr, io.StringIO()
    sys.warnoptions[:] = options
    del sys.modules["warnings"]
    try:
        import warnings as fresh
        return list(fresh.filters), sys.stderr.getvalue()
    finally:
        sys.stderr = saved_err
        sys.warnoptions.clear()
        sys.modules["warnings"] = warnings
        _warnings.filters[:] = saved_filters
        _warnings._filters_mutated_lock_held()


def warn_under(filter_list, text):
    with warnings.catch_warnings(record=True) as log:
        warnings.filters[:] = filter_list
        warnings.warn(text)
    return seen(log)


kept = list(warnings.filters)
added, errors = import_with_options(
    ["always", "ignore::UserWarning:__ma", "bogus", "error:msg:NoSuchWarning", "error:::x:-1",
     "error:::x:abc", "a:b:c:d:e:f", "error::no_such_module.W", "error::warnings.NoSuch", "error::int",
     # a relative module name is refused like any other that cannot be imported
     "error::.Foo", "error::..Foo"])
print(errors, end="")
print(added[0][0], added[0][3].pattern, added[1][:3], warn_under(added, "shown: -W module names match whole"))
added, errors = import_with_options(["i::UserWarning:__main__", " e : a.b* : builtins.RuntimeWarning :: 7 "])
first = added[1]
print(repr(errors), first[0], first[3].match("__main__") is not None, first[3].match("__main__x"))
print(added[0][:3] == ("error", added[0][1], RuntimeWarning), added[0][1].pattern, added[0][4])
print(added[0][1].match("A.B* more") is not None, added[0][1].match("axb") is None)
print(warn_under(added, "hidden by -W"), warnings.filters == kept)
