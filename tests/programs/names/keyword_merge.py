# ** in calls and dict displays: merging order, duplicate keywords, operands
# that are not mappings, and dict updates from mappings and pair sequences.
def f(**kw):
    return kw

class Mapping:
    def keys(self):
        print("keys called")
        return ["y", "x"]
    def __getitem__(self, key):
        print("getitem", key)
        return key * 2

print(f(**{"a": 1}, b=2, **{"c": 3}))
print(f(**{}, **Mapping()))

def show(thunk):
    try:
        thunk()
    except (TypeError, ValueError) as e:
        print(type(e).__name__ + ":", e)
        return e

show(lambda: f(**{"a": 1}, **{"a": 2}))
show(lambda: f(a=1, **{"a": 2}))
show(lambda: print(**{"sep": "-"}, **{"sep": "+"}))
show(lambda: f(**{}, **1))
show(lambda: f(**{"a": 1}, **[("b", 2)]))

print({**{"a": 1, "b": 2}, "a": 3, **{"b": 4}})
print({**Mapping()})
show(lambda: {**1})

d = {"keep": 0}
d.update(Mapping())
print(d)
print(dict([(1, 2), [3, 4]]))
show(lambda: dict([(1, 2, 3)]))
e = show(lambda: dict([(1, 2), 5]))
print(e.__notes__)
