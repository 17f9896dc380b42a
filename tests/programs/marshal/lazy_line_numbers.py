# Code read from marshal data (cached files, frozen modules) gives the same
# line numbers as compiled code: in tracebacks, f_lineno, line events and
# co_positions, whichever of them asks first.
import marshal
import sys
import traceback
import warnings
import _frozen_importlib
from builtins import compile, exec

src = '''def g(x):
    y = 1
    return (x +
            y /
            0)

def h():
    return sys._getframe().f_lineno

def k(n):
    t = 0
    for i in range(n):
        t += i
    return t
'''
code = compile(src, "prog.py", "exec")
ns = {"sys": sys}
exec(marshal.loads(marshal.dumps(code)), ns)
try:
    ns["g"](1)
except ZeroDivisionError as e:
    tb = e.__traceback__.tb_next
    print(tb.tb_lineno, tb.tb_frame.f_code.co_name, tb.tb_frame.f_code.co_filename)
print(ns["h"]())

events = []


def tracer(frame, event, arg):
    if frame.f_code.co_name == "k":
        events.append((event, frame.f_lineno))
    return tracer


sys.settrace(tracer)
total = ns["k"](2)
sys.settrace(None)
print(total, events)

# A fresh copy asked for its positions before anything else.
g2 = marshal.loads(marshal.dumps(ns["g"].__code__))
print(list(g2.co_positions()) == list(ns["g"].__code__.co_positions()))
print([line for _, _, line in g2.co_lines()] == [line for _, _, line in ns["g"].__code__.co_lines()])

# Frozen code: the raise of a function of the import machinery, counted
# from the function's first line.
for call, offset in [(lambda: _frozen_importlib._absolute_name(1), 5),
                     (lambda: _frozen_importlib._absolute_name("...x", "a"), 19)]:
    try:
        call()
    except (TypeError, ImportError) as e:
        tb = e.__traceback__
        while tb.tb_next:
            tb = tb.tb_next
        f = tb.tb_frame
        print(type(e).__name__, f.f_code.co_filename, tb.tb_lineno - f.f_code.co_firstlineno == offset,
              f.f_lineno == tb.tb_lineno)

# A library module (loaded from its checked cached file once one exists):
# the reported line is the raise statement of its source.
try:
    warnings.simplefilter("bogus")
except ValueError as e:
    last = traceback.extract_tb(e.__traceback__)[-1]
    print(last.filename == warnings.__file__, last.line.startswith("raise ValueError("))
