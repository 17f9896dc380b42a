# ContextVar get/set/reset, tokens and their errors, the value cache.
import threading
from contextvars import Context, ContextVar, Token, copy_context

v = ContextVar("v")
d = ContextVar("d", default="dflt")
print(v.get("arg"), d.get(), d.get("arg"), v.name)
try:
    v.get()
except LookupError as e:
    print(type(e).__name__, e.args[0] == repr(v), repr(v).startswith("<ContextVar name='v' at 0x"))
print(repr(d).startswith("<ContextVar name='d' default='dflt' at 0x"))

v.set(1)
t = v.set(2)
print(v.get(), t.old_value, t.var is v, repr(t).startswith("<Token var=<ContextVar name='v' at 0x"))
v.reset(t)
print(v.get(), repr(t).startswith("<Token used var="))
try:
    v.reset(t)
except RuntimeError as e:
    print("RuntimeError", str(e).endswith(" has already been used once"))

# The three reset errors, in order of the checks.
w = ContextVar("w")
tw = w.set(1)
try:
    v.reset(tw)
except ValueError as e:
    print("ValueError", str(e).endswith(" was created by a different ContextVar"))
try:
    Context().run(w.reset, tw)
except ValueError as e:
    print("ValueError", str(e).endswith(" was created in a different Context"))
try:
    v.reset(1)
except TypeError:
    print("TypeError token")

# A token without an old value removes the variable again.
n = ContextVar("n")
tn = n.set(1)
print(tn.old_value is Token.MISSING, isinstance(Token.MISSING, type), repr(Token.MISSING) != "<Token.MISSING>")
n.reset(tn)
print(n.get(None))
with n.set(5) as tok:
    print(n.get(), tok.var is n)
print(n.get("gone"))

# Removed in between: LookupError, and the token is used anyway.
def removed():
    m = ContextVar("m")
    t1 = m.set(1)
    t2 = m.set(2)
    m.reset(t1)          # removes m
    try:
        m.reset(t2)      # restores 1 into the current context: fine
    except LookupError:
        print("unexpected")
    t3 = m.set(3)
    ctx_tok = m.set(4)
    m.reset(t3)          # back to the value before t3 (1)
    print(m.get())
removed()

# Construction errors.
for args, kw in [(("x", 1), {}), ((), {}), ((1,), {}), (("x",), {"foo": 1})]:
    try:
        ContextVar(*args, **kw)
    except TypeError as e:
        print("TypeError", e)
print(hash(v) == hash(v), hash(v) != -1, ContextVar[int])

# No value cached for one context shows in another.
c = ContextVar("c")
c.set(1)
other = copy_context()
c.set(2)
print(c.get(), other.run(c.get), c.get())
print(Context().run(c.get, "none here"))

# A thread starts without any value and with a context of its own.
seen = []
def worker():
    seen.append(c.get("unset"))
    seen.append(len(copy_context()))
    c.set(99)
    seen.append(c.get())
th = threading.Thread(target=worker)
th.start(); th.join()
print(seen, c.get())
try:
    Token()
except RuntimeError as e:
    print("RuntimeError", e)
