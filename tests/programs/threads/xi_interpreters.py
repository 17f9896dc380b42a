# Interpreter handles: IDs and origins, listing, destroying, ID references.
import _interpreters as I

print(I.get_main() == I.get_current() == (0, I.WHENCE_RUNTIME))
print([I.WHENCE_UNKNOWN, I.WHENCE_RUNTIME, I.WHENCE_LEGACY_CAPI, I.WHENCE_CAPI, I.WHENCE_XI, I.WHENCE_STDLIB])
print(I.InterpreterError.__module__, I.InterpreterNotFoundError.__mro__[1].__name__,
      I.NotShareableError.__mro__[1].__name__)

a = I.create()
b = I.create()
c = I.create()
I.destroy(b)
d = I.create()
ids = [iid for iid, _ in I.list_all()]
print(ids == sorted(ids), b not in ids, [a, c, d] == ids[1:])
print(I.whence(a), I.is_running(a), I.is_running(0))
print(I.list_all(require_ready=True) == I.list_all())

def err(fn):
    try:
        fn()
    except Exception as e:
        return f"{type(e).__name__}: {e}"
    return "no error"

print(err(lambda: I.destroy(0)))
print(err(lambda: I.destroy(b)).replace(str(b), "B"))
print(err(lambda: I.is_running(0, restrict=True)))
print(err(lambda: I.get_config(None, restrict=True)))
# From inside a sub-interpreter: the main one is running; itself is current.
r = I.run_string(a, "import _interpreters as I\nI.destroy(0)")
print(r.formatted)
r = I.run_string(a, "import _interpreters as I\nI.destroy(I.get_current()[0])")
print(r.formatted)
print(I.call(a, I.get_current) == ((a, 5), None), I.call(a, I.get_main))

# ID references: with reqrefs the last decref closes the interpreter.
e = I.create(reqrefs=True)
I.incref(e)
I.incref(e)
I.decref(e)
print(e in [i for i, _ in I.list_all()])
I.decref(e)
print(e in [i for i, _ in I.list_all()])
print(err(lambda: I.decref(e)).replace(str(e), "E"))
# Without reqrefs, or when the count was not 1 before, nothing is closed.
f = I.create()
I.incref(f)
I.decref(f)
I.decref(f)
I.incref(f)
print(f in [i for i, _ in I.list_all()])
g = I.create(reqrefs=True)
I.decref(g)
print(g in [i for i, _ in I.list_all()])
for iid, _ in I.list_all()[1:]:
    I.destroy(iid)
print(I.list_all())
