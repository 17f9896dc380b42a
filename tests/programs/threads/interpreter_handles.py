# concurrent.interpreters handles: one object per id, id checks, the text of
# ExecutionFailed, and a created interpreter living as long as its object.
import gc
import pickle
from concurrent import interpreters as ci

for bad in ("1", 1.0, -1):
    try:
        ci.Interpreter(bad)
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)

interp = ci.create()
iid = interp.id
print(pickle.loads(pickle.dumps(interp)) is interp, ci.Interpreter(iid) is interp,
      [i for i in ci.list_all() if i.id == iid][0] is interp)
try:
    ci.Interpreter(iid + 1000)
except ci.InterpreterNotFoundError:
    print("no such interpreter")

try:
    interp.exec("raise KeyError('k')")
except ci.ExecutionFailed as e:
    parts = str(e).split("\n\n")
    print(parts[:2], "KeyError: 'k'" in parts[2])

# Dropping the only object of a created interpreter destroys it.
del interp
gc.collect()
print(iid in [i.id for i in ci.list_all()])

# A closed interpreter's object can still be dropped quietly.
other = ci.create()
oid = other.id
other.close()
del other
gc.collect()
print(oid in [i.id for i in ci.list_all()], len(ci.list_all()))
