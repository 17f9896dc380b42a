# Exceptions, tracebacks and frame objects take part in collections: an
# exception kept in a local of the frame its traceback points at is
# reclaimed once the function has returned.
import gc
import sys
from _weakref import ref

gc.disable()
gc.collect()


class Marker:
    pass


def _tb():
    try:
        raise ValueError
    except ValueError as e:
        return e.__traceback__


TracebackType = type(_tb())


def check(name, make):
    w = make()
    gc.collect()
    print(name, w() is None)


# The classic: the caught exception is kept in a local; its traceback holds
# the frame, whose variables hold the exception.
def caught_and_kept():
    m = Marker()
    try:
        raise ValueError(m)
    except ValueError as e:
        kept = e
    return ref(m)


# The exception's traceback reaches an inner frame that holds it.
def inner_frame_holds_it():
    box = []
    def inner():
        try:
            raise KeyError("k")
        except KeyError as e:
            box.append(e)
            raise
    try:
        inner()
    except KeyError:
        pass
    box.append(Marker())
    return ref(box[1])


# __context__ and __cause__ pointing back at each other through args.
def context_and_cause():
    a = ValueError()
    b = TypeError(a)
    b.__cause__ = a
    a.__context__ = b
    a.args = (Marker(), b)
    return ref(a.args[0])


# Notes holding the exception.
def notes_cycle():
    e = ValueError()
    e.add_note("n")
    e.__notes__.append(e)
    e.marker = Marker()
    return ref(e.marker)


# A frame object kept in a local of its own frame.
def frame_holds_itself():
    m = Marker()
    me = sys._getframe()
    return ref(m)


# A caller's frame object (f_back) reached from a callee's kept frame.
def back_chain():
    m = Marker()
    def callee():
        return sys._getframe()
    f = callee()
    return ref(m)


# A traceback object made by hand, holding a frame that holds it.
def traceback_by_hand():
    m = Marker()
    fr = sys._getframe()
    tb = TracebackType(None, fr, 0, 1)
    del fr
    return ref(m)


check("caught exception kept in a local:", caught_and_kept)
check("inner frame holds the exception:", inner_frame_holds_it)
check("__context__ and __cause__:", context_and_cause)
check("__notes__:", notes_cycle)
check("frame holding itself:", frame_holds_itself)
check("f_back chain:", back_chain)
check("traceback made by hand:", traceback_by_hand)
