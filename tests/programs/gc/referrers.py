# gc.get_referrers: containers, instances and module globals that hold an
# object; never the frame objects of the calling thread's running frames; a
# generator's frame is reported as its generator.
import gc
import sys

gc.disable()


class Box:
    pass


target = ["target"]
other = ["other"]
holder_list = [target]
holder_dict = {"k": target}
holder_tuple = (1, target)
box = Box()
box.t = target
both = [target, other]


def contains(seq, obj):
    return any(x is obj for x in seq)


refs = gc.get_referrers(target)
print(contains(refs, holder_list), contains(refs, holder_dict), contains(refs, holder_tuple),
      contains(refs, box) or contains(refs, box.__dict__), contains(refs, globals()))
print(contains(refs, refs), contains(refs, other))
# Several targets: referrers of any of them; keywords are ignored.
refs = gc.get_referrers(target, other, ignored=1)
print(contains(refs, both), contains(refs, holder_list))
print(gc.get_referrers())


def inner():
    local = ["local"]
    frame = sys._getframe()
    found = gc.get_referrers(local)
    return contains(found, frame), [type(x).__name__ for x in found if type(x).__name__ == "frame"]


print("own frame:", inner())


marker = ["marker"]


def gen():
    held = marker
    yield held


g = gen()
next(g)
g_frame = g.gi_frame
refs = gc.get_referrers(marker)
print("generator:", contains(refs, g), contains(refs, g_frame))
