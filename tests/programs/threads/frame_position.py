# The position and the caller of a frame that runs on another thread, read
# while that thread keeps running: through sys._current_frames(), through the
# traceback of an exception the thread caught, and through a generator the
# thread keeps resuming.
import sys
import _thread

state = {"go": True, "n": 0, "exc": None}

def spin():
    while state["go"]:
        state["n"] += 1

def fail():
    raise ValueError("caught")

def catcher():
    try:
        fail()
    except ValueError as e:
        state["exc"] = e
    spin()

def counter():
    k = 0
    while True:
        k += 1
        yield k

gen = counter()

def resumer():
    next(gen)
    state["resumed"] = True
    while state["go"]:
        next(gen)

workers = [_thread.start_joinable_thread(catcher), _thread.start_joinable_thread(resumer)]
while state["n"] == 0 or state["exc"] is None or "resumed" not in state:
    pass

f = sys._current_frames()[workers[0].ident]
tb_frame = state["exc"].__traceback__.tb_frame
gen_frame = gen.gi_frame
lines, lastis, gen_lines, reprs = set(), set(), set(), set()
for _ in range(3000):
    lines.add(f.f_lineno)
    lastis.add(f.f_lasti)
    gen_lines.add(gen_frame.f_lineno)
    reprs.add(repr(tb_frame).endswith("line 22, code catcher>"))
print(lines <= {11, 12}, len(lines) > 0, all(x > 0 and x % 2 == 0 for x in lastis))
print(gen_lines <= {26, 27, 28})
print(f.f_code.co_name, f.f_back.f_code.co_name, f.f_back is tb_frame, f.f_back.f_back)
print(tb_frame.f_code.co_name, tb_frame.f_lineno, state["exc"].__traceback__.tb_lineno, reprs)
back = gen_frame.f_back
print(back is None or back.f_code.co_name == "resumer")

state["go"] = False
for w in workers:
    w.join()
# The frames have ended: what they keep is their last position and caller.
print(f.f_back is tb_frame, tb_frame.f_back, gen_frame.f_lineno)
