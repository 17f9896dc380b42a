# With context-aware warnings, catch_warnings keeps its filters and its
# record list in the current context: other threads and contexts keep the
# module-wide filters. (The flag is off in a plain run; the module reads it
# once at import, and this test switches its private copy on.)
import sys
import threading
import warnings
import _warnings
from contextvars import Context

print(sys.flags.context_aware_warnings, warnings._per_context)
print(type(_warnings._warnings_context).__name__, _warnings._warnings_context.name)
warnings._per_context = True
warnings.simplefilter("ignore")
before = list(warnings.filters)

with warnings.catch_warnings(record=True) as log:
    warnings.simplefilter("always")
    warnings.warn("main one")
    seen = []
    def other():
        with warnings.catch_warnings(record=True) as mine:
            warnings.simplefilter("always")
            warnings.warn("thread one")
        seen.append([str(m.message) for m in mine])
        warnings.warn("thread, module filters")   # ignored: no output
    th = threading.Thread(target=other)
    th.start()
    th.join()
    Context().run(warnings.warn, "other context")    # ignored as well
    warnings.warn("main two")
    print([str(m.message) for m in log], seen)
    print(warnings.filters == before)
print(warnings.filters == before, _warnings._warnings_context.get("unset"))

with warnings.catch_warnings(action="error"):
    try:
        warnings.warn("raised")
    except UserWarning as e:
        print("UserWarning", e)
warnings.warn("back to ignore")
