# _remote_debugging: the record classes are struct sequences; RemoteUnwinder
# cannot be made.
import _remote_debugging as rd
import pickle

names = ["FrameInfo", "TaskInfo", "CoroInfo", "ThreadInfo", "AwaitedInfo", "RemoteUnwinder"]
print([getattr(rd, n).__module__ for n in names])
f = rd.FrameInfo(("a.py", 3, "f"))
print(f)
print(f.filename, f.lineno, f.funcname, f[-1], f[0:2], type(f[0:2]).__name__, len(f))
print(rd.FrameInfo.__match_args__, rd.FrameInfo.n_fields, rd.FrameInfo.n_sequence_fields,
      rd.FrameInfo.n_unnamed_fields)
t = rd.TaskInfo([1, "t", [], []])
print(t.task_id, t.task_name, t.coroutine_stack, t.awaited_by)
for bad in ((1, "t", []), "ab"):
    try:
        rd.TaskInfo(bad)
    except TypeError as e:
        print("TypeError")
try:
    f[3]
except IndexError as e:
    print("IndexError", e)
g = f.__replace__(lineno=4)
print(g, type(g) is rd.FrameInfo, f.__replace__() == f)
for args, kw in (((1,), {}), ((), {"nope": 1, "bad": 2})):
    try:
        f.__replace__(*args, **kw)
    except TypeError as e:
        print("TypeError", e)
print(f.__reduce__())
print(pickle.loads(pickle.dumps(f)) == f)
match f:
    case rd.FrameInfo(file, line, func):
        print(file, line, func)
print(rd.RemoteUnwinder.__doc__)
for args in ((), (1234,), ("x",)):
    try:
        rd.RemoteUnwinder(*args)
    except NotImplementedError as e:
        print("NotImplementedError", e)
