# The methods of the dict views accept only an instance of their own class
# as self.
keys, values, items = (type(v) for v in ({}.keys(), {}.values(), {}.items()))
calls = [
    ("keys.isdisjoint", lambda: keys.isdisjoint([], [])),
    ("items.isdisjoint", lambda: items.isdisjoint({}.keys(), [])),
    ("keys.__reversed__", lambda: keys.__reversed__({}.values())),
    ("values.__reversed__", lambda: values.__reversed__({}.items())),
    ("items.__reversed__", lambda: items.__reversed__(5)),
]
for label, call in calls:
    try:
        call()
    except TypeError as e:
        print(label, e)
print(keys.isdisjoint({1: 0}.keys(), [2]), list(items.__reversed__({1: 2}.items())))

# The same for the six iterator classes.
its = [iter({}), iter({}.values()), reversed({}.items())]
for it in its:
    for name in ("__length_hint__", "__reduce__"):
        try:
            getattr(type(it), name)(iter({}.items()))
        except TypeError as e:
            print(name, e)
print(type(iter({}.items())).__length_hint__(iter({1: 2}.items())))
