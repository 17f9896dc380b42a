# fsum, sumprod, prod, hypot and dist: exact rounding, the phases of the
# fast paths, special values and errors.
import math

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

inf, nan = math.inf, math.nan

# fsum is correctly rounded.
show(lambda: math.fsum([0.1] * 10))
show(lambda: math.fsum([1e100, 1.0, -1e100, 1e-100, 1e50, -1.0, -1e50]))
show(lambda: math.fsum([1e-16, 1, 1e16]))
show(lambda: math.fsum([-0.0]))
show(lambda: math.fsum([]))
show(lambda: math.fsum(iter([1, 2, 3])))
show(lambda: math.fsum([2.0**53, 1.0, 2.0**-60]))
show(lambda: math.fsum([inf, 1.0]))
show(lambda: math.fsum([nan, 1.0]))
show(lambda: math.fsum([1e308, 1e308]))
show(lambda: math.fsum([inf, -inf]))
show(lambda: math.fsum([1e308, 1e308, "x"]))
show(lambda: math.fsum(5))
show(lambda: math.fsum({1.5: "a", 2.5: "b"}))

# sumprod: the integer, float and generic phases.
show(lambda: math.sumprod([1, 2], [3, 4]))
show(lambda: math.sumprod([1.5, 2], [2, 0.25]))
show(lambda: math.sumprod([2**62, 2**62], [2, 2]))
show(lambda: math.sumprod([], []))
show(lambda: math.sumprod([True], [1.5]))
show(lambda: math.sumprod([1, 2.5, 3], [2, 2, 2]))
show(lambda: math.sumprod([0.1] * 10, [1.0] * 10))
show(lambda: math.sumprod([1e308, 1e308, -1e308], [10.0, 1.0, 10.0]))
show(lambda: math.sumprod(["ab", 1], [2, 3]))
show(lambda: math.sumprod([1], [1, 2]))
show(lambda: math.sumprod([1, 2], [1]))
show(lambda: math.sumprod([1], 5))
show(lambda: math.sumprod([1, 2], [3, "x"]))

# prod with its native paths and the generic operators.
show(lambda: math.prod([]))
show(lambda: math.prod([], start=2.5))
show(lambda: math.prod([2**40, 2**40]))
show(lambda: math.prod([2.0, 3]))
show(lambda: math.prod(["a"], start=2))
show(lambda: math.prod([1, 2, 3, 4, 5]))
show(lambda: math.prod(range(1, 30)) == math.factorial(29))
show(lambda: math.prod([2, 0.5, 2**70]))
show(lambda: math.prod([1.5, 2**70]))
show(lambda: math.prod([3, True]))
show(lambda: math.prod([1, 2], 3))
show(lambda: math.prod([1, 2], begin=3))
show(lambda: math.prod(7))

# hypot and dist share one carefully rounded norm.
show(lambda: math.hypot())
show(lambda: math.hypot(-3))
show(lambda: math.hypot(3, 4))
show(lambda: math.hypot(3, 4, 12))
show(lambda: math.hypot(inf, nan))
show(lambda: math.hypot(nan, 1.0))
show(lambda: math.hypot(3 * 2.0**1000, 4 * 2.0**1000) == 5 * 2.0**1000)
show(lambda: math.hypot(1e-320, 1e-320) == 1e-320 * math.sqrt(2) or math.hypot(1e-320, 1e-320))
show(lambda: math.hypot(*[1.0] * 100))
show(lambda: math.hypot(3, "4"))
show(lambda: math.dist((1, 2), (4, 6)))
show(lambda: math.dist([], []))
show(lambda: math.dist((1,), (1, 2)))
show(lambda: math.dist({1: "a"}, [0]))
show(lambda: math.dist(iter([0, 0, 0]), (2, 3, 6)))
show(lambda: math.dist((inf, 0), (0, nan)))
show(lambda: math.dist((1, 2), 3))
show(lambda: math.dist((1, "x"), (1, 2)))
