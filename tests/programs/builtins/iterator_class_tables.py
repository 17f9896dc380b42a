# The method tables of the builtin iterator classes keep their declared order,
# and a class doc is stored in the class dict as the plain description.
d = {1: 2}
cases = [
    iter(d), reversed(d), iter(d.values()), reversed(d.values()),
    iter(d.items()), reversed(d.items()), iter("ab"), iter(b"ab"), iter([]),
]
for it in cases:
    cls = type(it)
    names = [k for k in cls.__dict__ if not k.startswith("__") or k in
             ("__length_hint__", "__reduce__", "__setstate__")]
    print(cls.__name__, names)

doc = map.__dict__["__doc__"]
print(doc.splitlines()[0])
print(len(doc), doc is not None and doc == map.__doc__)
print(map.__text_signature__)
