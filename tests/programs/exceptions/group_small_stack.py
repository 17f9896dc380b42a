# Deeply nested exception groups walked on a thread with a small native
# stack: split, subgroup and a split by predicate end in RecursionError, not
# in a crash, and the thread goes on afterwards.
import _thread

_thread.stack_size(512 * 1024)
results = []

def work():
    deep = ValueError("leaf")
    for i in range(3000):
        deep = ExceptionGroup("g", [deep])
    steps = (("split", lambda: deep.split(TypeError)),
             ("subgroup", lambda: deep.subgroup(ValueError)),
             ("predicate", lambda: deep.split(lambda e: False)))
    for name, step in steps:
        try:
            step()
            results.append((name, "no error"))
        except RecursionError as e:
            results.append((name, type(e).__name__, str(e).startswith("maximum recursion depth exceeded")))
    shallow = ExceptionGroup("g", [ExceptionGroup("h", [ValueError(1), TypeError(2)])])
    match, rest = shallow.split(TypeError)
    results.append(("afterwards", repr(match), repr(rest)))

_thread.start_joinable_thread(work).join()
for r in results:
    print(*r)
