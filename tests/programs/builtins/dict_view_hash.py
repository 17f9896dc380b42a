# Dict views: keys and items compare like sets and are unhashable; values
# views keep the identity hash.
d = {1: 2}
for v in (d.keys(), d.items()):
    try:
        hash(v)
    except TypeError as e:
        print(e)
    print(type(v).__hash__)
v = d.values()
print(hash(v) == hash(v), type(d.values()).__hash__ is object.__hash__)
try:
    {d.keys(): 1}
except TypeError as e:
    print(e)
