# The frame of a generator: its variables through f_locals while suspended
# (writes reach the generator), f_back only while it runs, clear() refused
# once started, and clear() of a never-started generator closing it.

def here():
    try:
        raise ZeroDivisionError
    except ZeroDivisionError as e:
        return e.__traceback__.tb_frame.f_back

def gen(x):
    a = x + 1
    yield a
    b = a + 1
    yield here().f_back.f_code.co_name
    yield b

def driver(g):
    return next(g)

g = gen(10)
fr = g.gi_frame
print(fr.f_locals, fr.f_back, fr.f_generator is g)
print(next(g), fr.f_locals)
fr.f_locals["a"] = 100
print(driver(g))
print(fr.f_lineno - gen.__code__.co_firstlineno, fr.f_back)
print(next(g))
try:
    fr.clear()
except RuntimeError as e:
    print("RuntimeError:", e)

g2 = gen(1)
g2.gi_frame.clear()
try:
    next(g2)
except StopIteration:
    print("closed by clear()")

async def coro():
    pass

c = coro()
c.cr_frame.clear()
try:
    c.send(None)
except RuntimeError as e:
    print("RuntimeError:", e)
