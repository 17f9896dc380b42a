# Assigning f_lineno: the checks of the requested line and the stack
# analysis that refuses jumps into a for loop's body or an except block.
# A jump that passes every check is refused outside a trace function.

def here():
    try:
        raise ZeroDivisionError
    except ZeroDivisionError as e:
        return e.__traceback__.tb_frame.f_back

def target():
    fr = here()
    x = 1
    for i in [1]:
        y = i
    try:
        w = len("a")
    except ValueError:
        z = 1
    # a comment line
    return fr

fr = target()
first = target.__code__.co_firstlineno
print(first)
for line in (0, True, first - 1, first + 1000, first + 4, first + 8, first + 2, first + 9, 1.0, "3", 2 ** 40):
    try:
        fr.f_lineno = line
        print(line, "moved")
    except ValueError as e:
        print(repr(line), "ValueError:", e)
try:
    del fr.f_lineno
except AttributeError as e:
    print("AttributeError:", e)
print(fr.f_lineno)
