# A trace function that assigns f_lineno to leave an except block: the
# exception the block handled stops being the handled one, as when the block
# ends normally; leaving an inner handler restores the outer one.
import sys

def leave_handler():
    try:
        raise ValueError("inner")
    except ValueError:
        print("in handler:", repr(sys.exception()))
        print("skipped")
    print("after:", repr(sys.exception()))

def leave_nested_handler():
    try:
        raise KeyError("outer")
    except KeyError:
        try:
            raise ValueError("inner")
        except ValueError:
            print("in inner handler:", repr(sys.exception()))
            print("skipped")
        print("back in outer handler:", repr(sys.exception()))
    print("after both:", repr(sys.exception()))

jumps = {}

def tracer(frame, event, arg):
    if event == "line":
        hop = jumps.get(frame.f_code)
        if hop and frame.f_lineno == frame.f_code.co_firstlineno + hop[0]:
            frame.f_lineno = frame.f_code.co_firstlineno + hop[1]
    return tracer

jumps[leave_handler.__code__] = (5, 6)
jumps[leave_nested_handler.__code__] = (8, 9)
sys.settrace(tracer)
leave_handler()
leave_nested_handler()
sys.settrace(None)
print("at the end:", repr(sys.exception()))
