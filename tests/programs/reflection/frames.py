# Tracebacks and the frames they keep: the chain, lines, frame attributes,
# locals kept after the frame ended, f_back, clear(), and the error cases.

def inner(a, b=2):
    c = a + b
    raise ValueError(c)

def outer():
    x = 5
    inner(x)

def names(tb):
    out = []
    while tb is not None:
        out.append((tb.tb_frame.f_code.co_name, tb.tb_lineno))
        tb = tb.tb_next
    return out

try:
    outer()
except ValueError as e:
    tb = e.__traceback__
    print(names(tb))
    last = tb.tb_next.tb_next
    fr = last.tb_frame
    print(sorted(fr.f_locals.items()))
    print(fr.f_back.f_code.co_name, fr.f_back.f_locals)
    print(fr.f_back.f_back is tb.tb_frame)
    print(fr.f_globals is globals(), fr.f_builtins is tb.tb_frame.f_builtins)
    print(fr.f_code is inner.__code__, fr.f_lineno)
    print(type(tb.tb_lasti), tb.tb_lasti >= 0, tb.tb_lasti % 2)
    print(fr.f_trace, fr.f_trace_lines, fr.f_trace_opcodes, fr.f_generator)
    tail = ", file '<stdin>', line 6, code inner>"
    print(repr(fr)[:12] == "<frame at 0x", repr(fr)[-len(tail):] == tail)
    fr.clear()
    print(fr.f_locals)
    try:
        tb.tb_frame.clear()
    except RuntimeError as err:
        print("RuntimeError:", err)
    print(tb.tb_frame.f_back)
    print(type(tb).__name__, type(fr).__name__)

# The module frame's locals are the module namespace itself.
try:
    1 / 0
except ZeroDivisionError as e:
    mod = e.__traceback__.tb_frame
    print(mod.f_locals is globals(), mod.f_locals is mod.f_locals, e.__traceback__.tb_lineno)

# A function frame's locals, read while it runs, are a new live view each time.
def running():
    v = 1
    try:
        raise KeyError(v)
    except KeyError as e:
        f = e.__traceback__.tb_frame
        first = f.f_locals
        v = 2
        second = f.f_locals
        print(first["v"], second["v"], first is second, f.f_lineno)

running()

# Closures: cell and free variables appear by value.
def make():
    cell = "c"
    def use():
        try:
            raise TypeError(cell)
        except TypeError as e:
            return e.__traceback__.tb_frame
    return use()

print(make().f_locals)

# tb_next: settable to a traceback or None; loops and other values refused.
def three():
    try:
        outer()
    except ValueError as e:
        return e.__traceback__

t1 = three()
t2 = t1.tb_next
t3 = t2.tb_next
for value in (t1, t2):
    try:
        t3.tb_next = value
    except ValueError as err:
        print("ValueError:", err)
try:
    t1.tb_next = t1
except ValueError as err:
    print("ValueError:", err)
for bad in ("x", 3):
    try:
        t1.tb_next = bad
    except TypeError as err:
        print("TypeError:", err)
try:
    del t1.tb_next
except TypeError as err:
    print("TypeError:", err)
t2.tb_next = None
print(t2.tb_next, t1.tb_next is t2, len(names(t1)))
t1.tb_next = t3
print(names(t1))

# Read-only attributes.
for obj, attr in ((t1, "tb_frame"), (t1, "tb_lineno"), (t1, "tb_lasti"), (t1.tb_frame, "f_code"),
                  (t1.tb_frame, "f_locals"), (t1.tb_frame, "f_back"), (t1.tb_frame, "f_globals")):
    try:
        setattr(obj, attr, None)
    except AttributeError as err:
        print("AttributeError:", err)

# f_trace and the trace flags.
f = t3.tb_frame
f.f_trace = print
print(f.f_trace is print)
del f.f_trace
print(f.f_trace)
f.f_trace = len
f.f_trace = None
print(f.f_trace)
f.f_trace_lines = 0
f.f_trace_opcodes = 1
print(f.f_trace_lines, f.f_trace_opcodes)
f.f_trace_lines = True
print(f.f_trace_lines)
try:
    f.f_trace_lines = "yes"
except TypeError as err:
    print("TypeError:", err)
try:
    del f.f_trace_opcodes
except TypeError as err:
    print("TypeError:", err)

# The traceback constructor.
tb = type(t1)(None, f, 4, 12)
print(tb.tb_next, tb.tb_frame is f, tb.tb_lasti, tb.tb_lineno)
tb2 = type(t1)(tb_next=tb, tb_frame=f, tb_lasti=0, tb_lineno=1)
print(tb2.tb_next is tb)
for args in ((None, f, 0, 0), (3, f, 0, 1), (None, 3, 0, 1)):
    try:
        type(t1)(*args)
    except (TypeError, ValueError) as err:
        print(type(err).__name__ + ":", err)
try:
    type(f)()
except TypeError as err:
    print("TypeError:", err)
try:
    type(t1).tb_frame.__get__(3)
except TypeError as err:
    print("TypeError:", err)
