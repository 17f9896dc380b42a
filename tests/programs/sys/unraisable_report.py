# The default unraisablehook's report of an exception raised by a finaliser:
# the message names the deallocator once, the traceback comes with its
# header, then the exception line. The record carries the message and no
# object.
import io
import sys

def captured(action, names):
    cap = io.StringIO()
    real = sys.stderr
    sys.stderr = cap
    try:
        action()
    finally:
        sys.stderr = real
    text = cap.getvalue()
    for shown, name in names:
        text = text.replace(shown, name)
    return text

class Dies:
    def __del__(self):
        raise ValueError("in del")

def drop_one():
    d = Dies()
    del d

print(captured(drop_one, [(repr(Dies.__del__), "<DEL>")]), end="")

def gen():
    try:
        yield 1
    finally:
        raise RuntimeError("in close")

g = gen()
next(g)
shown = repr(g)
def drop_gen():
    global g
    del g
print(captured(drop_gen, [(shown, "<GEN>")]), end="")

# What a hook of the program receives.
got = []
sys.unraisablehook = got.append
drop_one()
sys.unraisablehook = sys.__unraisablehook__
rec = got[0]
print(rec.err_msg == "Exception ignored while calling deallocator " + repr(Dies.__del__), rec.object)
print(rec.exc_type.__name__, rec.exc_value, rec.exc_traceback.tb_frame.f_code.co_name)
