# Instances whose __dict__ is a dict subclass overriding __getitem__: the
# attribute loads read the dict's entries as the generic load does, before
# and after the loads specialised.
class Loud(dict):
    def __getitem__(self, key):
        return "overridden " + key

class Thing:
    attr = "class attr"
    def m(self):
        return "method"

def read(t):
    return t.m(), t.attr

t = Thing()
for _ in range(5):
    read(t)
u = Thing()
u.__dict__ = Loud()
print(read(t), read(u))
u.__dict__["attr"] = "instance attr"
print(read(u))
u.__dict__["m"] = lambda: "instance m"
print(read(u))
