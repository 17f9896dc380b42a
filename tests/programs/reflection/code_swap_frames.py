# A function's __code__ replaced while something still runs or remembers the
# old code: a suspended generator, a running frame, a traceback. Each keeps
# the code it started with; the old code is freed once the last of them goes.
import gc
import sys
import _weakref
from builtins import compile, exec

def fresh(src, name):
    # A function whose code nothing else refers to.
    ns = {"sys": sys}
    exec(compile(src, "<fresh>", "exec"), ns)
    fn = ns[name]
    del ns[name]
    return fn

# A generator started under one code, resumed after the function's code
# changed: it runs on in its own code; new calls use the new one.
g = fresh("def g():\n    yield 'a1'\n    yield 'a2'\n", "g")
gen = g()
print(next(gen))
old = _weakref.ref(g.__code__)
g.__code__ = fresh("def g():\n    yield 'b1'\n", "g").__code__
print(next(gen), gen.gi_code is old(), gen.gi_code is g.__code__)
print(list(g()), list(gen))
print(old() is not None)
del gen
print(old() is None)

# A plain frame (no frame object) replaces its own function's code and runs
# on in the old one, which goes when the frame ends.
s = fresh("""
def s(other):
    s.__code__ = other
    junk = [str(i) * 3 for i in range(200)]
    return ('old', len(junk), s.__code__ is other)
""", "s")
s.__globals__["s"] = s
other = fresh("def s(other):\n    return 'new'\n", "s").__code__
old = _weakref.ref(s.__code__)
print(s(other), old() is None, s(other))

# A frame that replaces its own function's code and then raises: the frame
# object, from inside and from the traceback, names the code it ran.
w = fresh("""
def w(other):
    me = sys._getframe()
    w.__code__ = other
    for i in range(3):
        pass
    raise ValueError(me.f_code.co_name, me.f_code.co_firstlineno)
""", "w")
w.__globals__["w"] = w
other = fresh("def w(other):\n    return 'replaced'\n", "w").__code__
old = _weakref.ref(w.__code__)
try:
    w(other)
except ValueError as e:
    tb = e.__traceback__
    print(e.args)
frame = tb.tb_next.tb_frame
print(frame.f_code is old(), frame.f_code.co_firstlineno, tb.tb_next.tb_lineno, w(other))
del frame, tb
gc.collect()
print(old() is None)
