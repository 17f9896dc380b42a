# Names read and stored by module-level loops (LOAD_NAME / STORE_NAME on
# the module dict, which remember where they found each name) while the
# module dict, the builtins or the namespace itself change under them.
import builtins

# A global replaced through globals() between two stores of the loop.
total = 0
for k in range(6):
    total += k
    if k == 3:
        globals()["total"] = 100
print("replaced:", total)

# A builtin shadowed by a global, then unshadowed.
sizes = []
for k in range(6):
    sizes.append(len("abc"))
    if k == 2:
        len = lambda s: -1
    if k == 4:
        del len
print("shadowed:", sizes)

# A builtin replaced and then deleted in the builtins namespace (the main
# program's is a dict of its own).
names_of_builtins = globals()["__builtins__"]
names_of_builtins["extra_name"] = 1
seen = []
for k in range(6):
    try:
        seen.append(extra_name)
    except NameError as e:
        seen.append(str(e))
    if k == 1:
        names_of_builtins["extra_name"] = 2
    if k == 3:
        del names_of_builtins["extra_name"]
print("builtin changed:", seen)

# A global deleted while the loop reads it.
gone = 7
got = []
for k in range(5):
    try:
        got.append(gone)
    except NameError as e:
        got.append(str(e))
    if k == 2:
        del gone
print("deleted:", got)

# Keys added and removed beside the names read: the dict is rebuilt and its
# entries move.
anchor = "a"
joined = ""
for k in range(60):
    globals()["filler%d" % k] = k
    if k:
        del globals()["filler%d" % (k - 1)]
    if k % 20 == 19:
        anchor = chr(ord(anchor) + 1)
    joined = joined + anchor
print("moved:", joined.count("a"), joined.count("b"), joined.count("c"), joined.count("d"), len(joined))
del globals()["filler59"]

# One code object run in several namespaces: one whose key is an equal str
# that is not the name object itself, one with the names at other places.
code = builtins.compile("for i in range(4):\n    acc = acc + step\n", "<loop>", "exec")
d1 = {"acc": 0, "step": 1}
d2 = {"pad1": 0, "pad2": 0, "step": 10, "acc": 5}
d3 = {"step": 100}
d3["".join(["ac", "c"])] = 1000
for _ in range(3):
    builtins.exec(code, d1)
    builtins.exec(code, d2)
    builtins.exec(code, d3)
print("exec:", d1["acc"], d2["acc"], d3["acc"])

# Separate locals: the names go to the locals mapping.
g = {"step": 2}
loc = {"acc": 1}
for _ in range(3):
    builtins.exec(code, g, loc)
print("separate locals:", loc["acc"], "acc" in g)

# A class body's loop.
class Summed:
    t = 0
    for i in range(5):
        t += i
print("class body:", Summed.t, Summed.i)

# The replaced value of a store is released at once.
log = []
class Noisy:
    def __init__(self, n):
        self.n = n
    def __del__(self):
        log.append(self.n)
for k in range(4):
    holder = Noisy(k)
print("released:", log)

# A function read by name whose global is dropped while it runs.
results = []
for k in range(4):
    def step_fn(k=k):
        global step_fn
        step_fn = None
        return k * 2
    results.append(step_fn())
print("dropped while running:", results, step_fn)

# Ints updated in place only while nothing else holds them: the loop
# variable kept in a list, a counter's value kept under another name, an
# operator whose operands are one object.
kept = []
count = 1000
for big in range(1000, 1006):
    kept.append(big)
    count += 1
    if big == 1002:
        alias = count
    double = count + count
print("in place:", kept, alias, count, double)
for big in range(5000, 5004):
    pass
last = big
for big in range(6000, 6003):
    count = count * 3
print("loop variables:", last, big, count)
