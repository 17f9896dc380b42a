# How a newly raised exception gets its __context__ from the exception being
# handled: plain chaining, cutting a link that would make the new exception
# its own ancestor, hand-made cycles that must not hang the raise, thrown
# exceptions and signal handlers.


def chains_handled():
    try:
        raise KeyError("k")
    except KeyError as k:
        try:
            raise ValueError("v")
        except ValueError as v:
            print("plain:", v.__context__ is k, k.__context__)


def reraise_same():
    # Raising the handled exception itself leaves its context alone.
    try:
        try:
            raise ValueError("v")
        except ValueError as v:
            raise v
    except ValueError as v2:
        print("same:", v2.__context__)


def cuts_link_to_new():
    a = ValueError("a")
    b = TypeError("b")
    try:
        raise a
    except ValueError:
        try:
            raise b
        except TypeError:
            pass
    print("b after first raise:", b.__context__ is a)
    try:
        raise b
    except TypeError:
        try:
            raise a
        except ValueError as e:
            # b -> a would have made a its own ancestor: the link is cut.
            print("cut:", e.__context__ is b, b.__context__)


def cuts_deeper_link():
    # c -> a -> b -> a (a cycle through a and b), then b is raised while c is
    # handled: the link a -> b is cut, b gets c.
    a, b, c = KeyError("a"), KeyError("b"), KeyError("c")
    a.__context__ = b
    b.__context__ = a
    c.__context__ = a
    try:
        raise c
    except KeyError:
        try:
            raise b
        except KeyError as e:
            print("deeper:", e is b, b.__context__ is c, c.__context__ is a, a.__context__)


def cycle_without_new():
    # A cycle that does not hold the new exception: the walk stops, the chain
    # is left as it was and the raise gets the handled exception.
    for length in (1, 2, 3, 7):
        excs = [LookupError(i) for i in range(length)]
        for i, e in enumerate(excs):
            e.__context__ = excs[(i + 1) % length]
        try:
            raise excs[0]
        except LookupError:
            try:
                raise RuntimeError("new")
            except RuntimeError as r:
                intact = all(e.__context__ is excs[(i + 1) % length] for i, e in enumerate(excs))
                print("cycle", length, r.__context__ is excs[0], intact)


def cycle_behind_head():
    # The handled exception leads into a cycle it is not part of.
    x, y, z = OSError("x"), OSError("y"), OSError("z")
    x.__context__ = y
    y.__context__ = z
    z.__context__ = y
    try:
        raise x
    except OSError:
        try:
            raise ArithmeticError("new")
        except ArithmeticError as r:
            print("tail cycle:", r.__context__ is x, x.__context__ is y, y.__context__ is z, z.__context__ is y)


def thrown_into_generator():
    def gen():
        try:
            yield 1
        except ValueError as e:
            print("thrown:", repr(e.__context__))
            yield 2

    it = gen()
    next(it)
    try:
        raise KeyError("outer")
    except KeyError:
        print("throw gives", it.throw(ValueError("into")))


def from_signal_handler():
    import _signal as signal

    def handler(signum, frame):
        raise OSError("from handler")

    old = signal.signal(signal.SIGUSR1, handler)
    try:
        try:
            raise KeyError("handled")
        except KeyError:
            try:
                signal.raise_signal(signal.SIGUSR1)
                for _ in range(1000):
                    pass
                print("signal: handler did not run")
            except OSError as e:
                print("signal:", e.args, repr(e.__context__))
    finally:
        signal.signal(signal.SIGUSR1, old)


chains_handled()
reraise_same()
cuts_link_to_new()
cuts_deeper_link()
cycle_without_new()
cycle_behind_head()
thrown_into_generator()
from_signal_handler()
