# copy.deepcopy of lists, dicts and tuples at the sizes and shapes where the
# container copiers take different paths (fewer or more items than the
# native scan starts at, only plain values or not, plain keys or not), with
# the parts that leave those paths: hooks, reductions, copyreg, subclasses,
# shared parts, cycles and a memo passed in.
import copy
import copyreg

shared = [1, 2]
for n in (2, 7, 8, 30):
    atoms = list(range(n))
    mixed = atoms + [shared, shared, (shared,), {"k": shared}]
    d = {"k%d" % i: i for i in range(n)}
    d["list"] = shared
    d["again"] = shared
    t = tuple(atoms)
    for name, x in (("list", atoms), ("mixed", mixed), ("dict", d), ("tuple", t)):
        y = copy.deepcopy(x)
        print(n, name, y == x, y is x, type(y).__name__, end=" | ")
    y = copy.deepcopy(mixed)
    z = copy.deepcopy(d)
    print(y[n] is y[n + 1] is y[n + 2][0] is y[n + 3]["k"], y[n] is not shared,
          z["list"] is z["again"], list(z) == list(d))


# Keys that are copied (a new key object): the order of the dict holds.
class Key:
    def __init__(self, name):
        self.name = name

    def __hash__(self):
        return hash(self.name)

    def __eq__(self, other):
        return self.name == other.name


d = {"a": 1, Key("b"): [2], "c": 3, (1, 2): 4}
y = copy.deepcopy(d)
print([k if isinstance(k, (str, tuple)) else k.name for k in y], [k for k in y if isinstance(k, Key)][0]
      is not [k for k in d if isinstance(k, Key)][0], y[Key("b")], (1, 2) in y)


# Subclasses are copied through their reduction, keeping their class, their
# attributes and their own item methods.
class Log(dict):
    def __setitem__(self, key, value):
        print("  set", key)
        super().__setitem__(key, value)


class Row(list):
    pass


lg = Log(a=[1])
lg.note = ["n"]
row = Row([[1], 2, 3, 4, 5, 6, 7, 8, 9])
row.tag = "t"
print("log:")
ylg = copy.deepcopy({"log": lg, "row": row})
print(type(ylg["log"]).__name__, ylg["log"], ylg["log"]["a"] is not lg["a"], ylg["log"].note)
print(type(ylg["row"]).__name__, ylg["row"] == row, ylg["row"][0] is not row[0], ylg["row"].tag)


# Cycles through dicts, lists and tuples, below and above the scan size.
for n in (1, 12):
    a = {"n": n}
    b = [a] + list(range(n))
    a["b"] = b
    a["t"] = (b, a)
    ya = copy.deepcopy(a)
    print("cycle", n, ya["b"][0] is ya, ya["t"][0] is ya["b"], ya["t"][1] is ya, ya is not a)
big = list(range(10))
big.append(big)
ybig = copy.deepcopy(big)
print("self list", ybig[-1] is ybig, ybig[:10] == big[:10])


# Hooks, reductions, copyreg and bound methods met as values of a dict and
# items of a list.
class Hook:
    def __init__(self, v):
        self.v = v

    def __deepcopy__(self, memo):
        print("  hook", type(memo).__name__, id(self) not in memo)
        return Hook(copy.deepcopy(self.v, memo))


class Reduced:
    def __init__(self, v):
        self.v = v

    def __reduce_ex__(self, protocol):
        return (Reduced, (self.v,))


class Registered:
    def __init__(self, v):
        self.v = v


copyreg.pickle(Registered, lambda r: (Registered, (r.v + 1,)))
hk = Hook(shared)
print("hooks:")
x = {"hook": hk, "red": Reduced(shared), "reg": Registered(1), "items": [hk, Reduced(shared), hk.__init__]}
y = copy.deepcopy(x)
print(y["hook"] is y["items"][0], y["hook"].v is y["red"].v is y["items"][1].v, y["hook"].v is not shared,
      y["reg"].v, y["items"][2].__self__ is y["hook"])

# A memo given by the caller: what it maps is used as the copy, in lists,
# dicts and tuples alike, and the memo gains the containers copied.
keep = ["kept"]
memo = {id(keep): "from memo"}
x = [keep, {"k": keep}, (keep, [keep])]
y = copy.deepcopy(x, memo)
print(y, memo[id(x)] is y, memo[id(x[1])] is y[1], id(x[2]) in memo)
print(copy.deepcopy(x, memo) is y)
