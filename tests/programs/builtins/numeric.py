# abs, divmod, pow, round, sum, min and max, with their errors.
def show(f, *args, **kwargs):
    try:
        print(repr(f(*args, **kwargs)))
    except (TypeError, ValueError, ZeroDivisionError) as e:
        print(type(e).__name__ + ":", e)

class Absolute:
    def __abs__(self):
        return "abs called"

show(abs, -5)
show(abs, 2.5)
show(abs, -0.0)
show(abs, True)
show(abs, Absolute())
show(abs, "s")

show(divmod, 7, 2)
show(divmod, -7, 2)
show(divmod, 7.5, 2)
show(divmod, "a", 1)

show(pow, 2, 10)
show(pow, 2, -1)
show(pow, 3, 4, 5)
show(pow, base=2, exp=5, mod=7)
show(pow, 2, 3, None)
show(pow, 2)
show(pow, exp=2)

class Rounder:
    def __round__(self, n=None):
        return ("rounded", n)

show(round, Rounder())
show(round, Rounder(), 3)
show(round, "x")
show(round, Rounder(), 1.0)

show(sum, [1, 2, 3])
show(sum, [1, 2, 3], 10)
show(sum, [0.5, 0.25], start=1)
show(sum, [[1], [2, 3]], [])
show(sum, ["a", "b"], "")
show(sum, [], b"")
show(sum, 5)
show(sum, [1, "a"])
start = [9]
print(sum([], start) is start)

class S(str):
    pass

show(sum, [], S("x"))

show(min, 3, 1, 2)
show(max, 3, 1, 2)
show(min, [4, 2, 8])
show(max, "hello")
show(min, 1, 1.0)
show(max, 1.0, 1)
show(max, [], default=None)
show(max, [])
show(min, ())
show(min, [3, -4, 2], key=abs)
show(max, ["aa", "b", "ccc"], key=len)
show(max, [1, 2], key=None)
show(min, 1, 2, default=0)
show(min)
show(min, [1], bogus=1)
show(max, 1, "a")
show(min, 5)
