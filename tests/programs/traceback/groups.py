# Exception groups drawn as boxes: members with their own chains, the
# width and depth limits, the closing rule, and show_group.
import traceback

def show(exc, **kw):
    te = traceback.TracebackException.from_exception(exc, **kw)
    print("".join(te.format()), end="")
    print("==")

member = ValueError("v")
member.__cause__ = KeyError("k")
show(ExceptionGroup("top", [member, ExceptionGroup("sub", [TypeError("t")])]))

show(ExceptionGroup("w", [ValueError(1), ValueError(2), ValueError(3)]),
     max_group_width=2)

show(ExceptionGroup("a", [ExceptionGroup("b", [ExceptionGroup("c", [ValueError(0)])])]),
     max_group_depth=2)

# The last member's chain ends with a plain exception after a drawn group:
# the inner group's rule closes the box.
later = RuntimeError("after")
later.__context__ = ExceptionGroup("g2", [ValueError("x")])
show(ExceptionGroup("outer", [later]))

# A group reached through a chain is drawn after the chain's message.
try:
    try:
        raise ExceptionGroup("raised", [OSError("o")])
    except ExceptionGroup:
        raise KeyError("plain")
except KeyError as e:
    show(e)

eg = ExceptionGroup("multi\nline", [ValueError("a\nb"), ExceptionGroup("n", [KeyError("k")])])
eg.exceptions[0].add_note("note")
print(traceback.format_exception_only(eg, show_group=True))
print(traceback.format_exception_only(eg))
te = traceback.TracebackException.from_exception(eg)
print(len(te.exceptions), te.exceptions[1].exceptions[0].exc_type_str, te.exceptions[0].exceptions)
