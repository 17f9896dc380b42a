# frame.f_locals of function code is a write-through proxy of the frame's
# variables: reads and writes reach the fast locals and cells, other names
# live beside them, and the mapping methods, comparisons and errors.

def here():
    # The frame object of the caller, while it runs.
    try:
        raise ZeroDivisionError
    except ZeroDivisionError as e:
        return e.__traceback__.tb_frame.f_back

def writes():
    x = 1
    p = here().f_locals
    print(type(p).__name__)
    p["x"] = 2
    print(x)
    p["y"] = 3
    print("y" in p, p["y"], "y" in writes.__code__.co_varnames)
    del p["y"]
    print("y" in p)
    try:
        del p["x"]
    except ValueError as e:
        print("ValueError:", e)
    try:
        p["nope"]
    except KeyError as e:
        print("KeyError:", e)
    print(sorted(p.keys()), len(p))

writes()

# A parameter that is also a cell variable is written through its cell.
def cells(a):
    def inner():
        return a
    here().f_locals["a"] = "new"
    return inner(), a

print(cells("old"))

# The mapping methods.
def methods(a, b=2):
    fr = here()
    p = fr.f_locals
    print(p.get("a"), p.get("zz"), p.get("zz", "dflt"))
    print(p.setdefault("a", 9), p.setdefault("extra", 5), p["extra"])
    print(p.keys()[:2], p.values()[:2], p.items()[:2], type(p.keys()).__name__)
    print(p.__reversed__()[0], list(p)[-1], [k for k in p][:2])
    c = p.copy()
    print(type(c).__name__, c["a"], c["extra"])
    print(p.pop("extra"), p.pop("extra", "gone"))
    for bad in (lambda: p.pop("a"), lambda: p.pop("missing")):
        try:
            bad()
        except (ValueError, KeyError) as e:
            print(type(e).__name__ + ":", e)
    print(p == p, fr.f_locals == p, p != p, p == 1, p == c, p == {"a": 1})
    for bad in (lambda: p < p, lambda: hash(p), lambda: p.__reduce__(), lambda: p.__reduce_ex__(2)):
        try:
            bad()
        except TypeError as e:
            print("TypeError:", e)
    merged = p | {"z": 1}
    print(type(merged).__name__, merged["z"], merged["a"])
    rmerged = {"a": "left", "z": 1} | p
    print(rmerged["a"], rmerged["z"])
    p.update({"b": 20, "new": 7})
    print(b, p["new"])
    p |= {"a": 10}
    print(a, type(p).__name__)
    for call in (lambda: p.update(a=1), lambda: p.update(), lambda: p.update([("a", 1)]),
                 lambda: p.update({}, {})):
        try:
            call()
        except TypeError as e:
            print("TypeError:", e)
    try:
        p | 3
    except TypeError as e:
        print("TypeError:", e)

methods(1)

# The class called directly.
def construct():
    fr = here()
    Proxy = type(fr.f_locals)
    v = "seen"
    print(Proxy(fr)["v"], Proxy(fr) == fr.f_locals)
    for args, kwargs in (((), {}), ((fr, fr), {}), ((1,), {}), ((fr,), {"x": 1})):
        try:
            Proxy(*args, **kwargs)
        except TypeError as e:
            print("TypeError:", e)

construct()

# A finished frame kept by a traceback keeps its variables, and its f_back
# is the caller's own frame object.
def leaf():
    v = "leaf-local"
    raise ValueError

def caller():
    mine = "caller-local"
    leaf()

try:
    caller()
except ValueError as e:
    caller_frame = e.__traceback__.tb_next.tb_frame
    leaf_frame = e.__traceback__.tb_next.tb_next.tb_frame
print(leaf_frame.f_locals["v"], leaf_frame.f_back is caller_frame, caller_frame.f_locals["mine"])
print(caller_frame.f_back.f_code.co_name)
leaf_frame.f_locals["v"] = "changed"
leaf_frame.f_locals["w"] = "added"
print(sorted(leaf_frame.f_locals.items()))
leaf_frame.clear()
print(leaf_frame.f_locals, len(leaf_frame.f_locals))
try:
    here().clear()
except RuntimeError as e:
    print("RuntimeError:", e)

# Module code: the locals are the module namespace, except while a
# comprehension variable (a hidden slot) is bound: then a proxy, in which a
# write of that name goes beside the slot and the slot's value still reads.
print(type(here().f_locals).__name__)
print([type(here().f_locals).__name__ for x in [1]])
print([(p := here().f_locals).__setitem__("x", 99) or (p["x"], p.keys(), p.copy()["x"], len(p)) for x in [5]])
print(type(here().f_locals).__name__)
