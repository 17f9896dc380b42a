# What a generator, a coroutine and an async generator are delegating to,
# whether they are suspended, and their frame's variables, read in a loop
# while another thread keeps stepping them.
import sys
import _thread

def inner(n):
    for i in range(n):
        yield i

def outer():
    count = 0
    while True:
        count += 1
        yield "plain"
        yield from inner(3)

class Twice:
    def __await__(self):
        yield 1
        yield 2

async def coro():
    rounds = 0
    while True:
        rounds += 1
        await Twice()

async def agen():
    while True:
        await Twice()
        yield 1

gen, cor, ag = outer(), coro(), agen()
state = {"go": True, "steps": 0, "busy": 0}

def retrying(step):
    # A reader of the frame's variables holds the generator for a moment.
    while True:
        try:
            return step()
        except ValueError:
            state["busy"] += 1

def step_agen():
    aw = ag.__anext__()
    try:
        while True:
            aw.send(None)
    except StopIteration:
        pass

def stepper():
    while state["go"]:
        retrying(lambda: next(gen))
        retrying(lambda: cor.send(None))
        retrying(step_agen)
        state["steps"] += 1

worker = _thread.start_joinable_thread(stepper)
while state["steps"] == 0:
    pass

def kind(x):
    if x is None:
        return "none"
    return type(x).__name__ + ":" + getattr(x, "__qualname__", "?")

seen = {"gi": set(), "cr": set(), "ag": set()}
suspended = set()
names = set()
refused = set()
for k in range(20000):
    seen["gi"].add(kind(gen.gi_yieldfrom))
    seen["cr"].add(kind(cor.cr_await))
    seen["ag"].add(kind(ag.ag_await))
    suspended.update((gen.gi_suspended, cor.cr_suspended, ag.ag_suspended))
    frames = [gen.gi_frame, cor.cr_frame, ag.ag_frame]
    if k % 500 == 0:
        # The worker's current frame, unless it is a generator's: holding a
        # suspended subgenerator's frame for reading makes a concurrent
        # resume of its delegator fail inside the delegator, ending it.
        current = sys._current_frames().get(worker.ident)
        if current is not None and not current.f_code.co_flags & 0x2a0:
            frames.append(current)
    for frame in frames:
        if frame is None:
            continue
        try:
            names.update(frame.f_locals)
        except RuntimeError as e:
            refused.add(str(e))
state["go"] = False
worker.join()

print(seen["gi"] <= {"generator:inner", "none"})
print(seen["cr"] <= {"generator:Twice.__await__", "none"})
print(seen["ag"] <= {"generator:Twice.__await__", "none"})
print(suspended <= {True, False})
# A frame of the worker that has ended meanwhile shows its last variables.
print(names <= {"count", "rounds", "i", "n", "step", "aw", "self"})
print(refused <= {"cannot access frame locals while the frame is executing in another thread"})
# Stopped: the values are read directly.
print(kind(gen.gi_yieldfrom) in ("none", "generator:inner"), gen.gi_suspended, cor.cr_suspended)
