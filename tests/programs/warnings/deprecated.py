# warnings.deprecated beyond the plain cases: category None, stacklevel,
# coroutine functions, classes with their own __new__ and __init_subclass__,
# a class without __init__ given arguments, and the argument checks.
import inspect
import warnings


def seen(log):
    return [(str(w.message), w.category.__name__, w.lineno) for w in log]


with warnings.catch_warnings(record=True) as log:
    warnings.simplefilter("always")

    @warnings.deprecated("quiet", category=None)
    def quiet():
        return 1

    print(quiet(), quiet.__deprecated__, quiet.__name__)

    @warnings.deprecated("pending", category=PendingDeprecationWarning, stacklevel=2)
    def helper():
        return "h"

    def caller():
        return helper()

    caller()

    @warnings.deprecated("async")
    async def co():
        return 5

    print(inspect.iscoroutinefunction(co), co.__name__, co.__deprecated__)
    try:
        co().send(None)
    except StopIteration as e:
        print("result", e.value)

    @warnings.deprecated("base gone")
    class Base:
        def __new__(cls, x):
            print("own new", x)
            return super().__new__(cls)

        def __init_subclass__(cls, tag=None, **kw):
            super().__init_subclass__(**kw)
            print("subclass hook", cls.__name__, tag)

    Base(1)

    class Sub(Base, tag="t"):
        pass

    Sub(2)

    @warnings.deprecated("plain")
    class Plain:
        pass

    try:
        Plain(1)
    except TypeError as e:
        print(e)
    print(type(Plain()).__name__, Plain.__deprecated__)

    # Arguments are checked against the __init__ of the class being made, so
    # a subclass's own __init__ takes them; a builtin base's __new__ gets
    # them, and the stack level counts from the code making the instance.
    class Kid(Plain):
        def __init__(self, x):
            self.x = x

    print(Kid(7).x)

    @warnings.deprecated("number", stacklevel=2)
    class Num(int):
        pass

    def make():
        return Num("12")

    print(make() + 1, Num.__deprecated__)
print(seen(log))

d = warnings.deprecated("m", category=FutureWarning, stacklevel=3)
print(d.message, d.category.__name__, d.stacklevel)
try:
    warnings.deprecated("x")(3)
except TypeError as e:
    print(e)
try:
    warnings.deprecated(message="x")
except TypeError:
    print("message is positional-only")
