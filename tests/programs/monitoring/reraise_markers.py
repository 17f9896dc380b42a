# Re-raising instructions (a bare `raise`, the implicit re-raise at the end
# of `finally` and of a `with` whose exit does not swallow) add no traceback
# entry and no context of their own, while a fresh `raise` in a handler does:
# the same with line and instruction markers placed over the raising units,
# where the raising opcode is the one the marker displaced.
import sys
mon = sys.monitoring
E = mon.events


def inner():
    raise ValueError("x")


def bare():
    try:
        inner()
    except ValueError:
        raise


def fin():
    try:
        inner()
    finally:
        pass


class CM:
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


def with_exit():
    with CM():
        inner()


def fresh():
    try:
        inner()
    except ValueError:
        raise KeyError("k") from None


def run(fn):
    try:
        fn()
    except Exception as e:
        tb = e.__traceback__.tb_next
        entries = []
        while tb is not None:
            code = tb.tb_frame.f_code
            entries.append((code.co_name, tb.tb_lineno - code.co_firstlineno))
            tb = tb.tb_next
        return type(e).__name__, entries, e.__context__ is not None


mon.use_tool_id(2, "markers")
mon.register_callback(2, E.LINE, lambda code, line: None)
mon.register_callback(2, E.INSTRUCTION, lambda code, off: None)
for name, events in [("none", 0), ("line", E.LINE), ("instruction", E.INSTRUCTION),
                     ("both", E.LINE | E.INSTRUCTION)]:
    mon.set_events(2, events)
    for fn in (bare, fin, with_exit, fresh):
        print(name, fn.__name__, *run(fn))
mon.set_events(2, 0)
mon.free_tool_id(2)
