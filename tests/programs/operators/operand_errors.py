# The TypeError texts of unsupported operands, unary operators and formatting.
def show(thunk):
    try:
        thunk()
    except Exception as e:
        print(type(e).__name__ + ":", e)


one = 1
text = "a"
nothing = None
show(lambda: one + text)
show(lambda: text + one)
show(lambda: [1] + (1,))
show(lambda: one - text)
show(lambda: nothing * 2.5)
show(lambda: {} | [])
show(lambda: text @ text)
show(lambda: one ** text)
show(lambda: text / one)
show(lambda: one << 1.0)
show(lambda: -text)
show(lambda: ~1.5)
show(lambda: +nothing)
show(lambda: [1] < [2] < 1)


def aug():
    x = [1]
    x -= 1


def aug2():
    s = "s"
    s *= "t"


show(aug)
show(aug2)


class NoFormat:
    __format__ = None


show(lambda: f"{NoFormat()}")
show(lambda: format(object(), "d"))
show(lambda: len(5))
