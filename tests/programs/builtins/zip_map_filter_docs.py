# The class docs of zip, map and filter, and __setstate__ of zip and map:
# an error of the truth test is dropped and strict keeps its value.
for cls in (zip, map, filter):
    print(cls.__doc__)
    print("--")


class Bad:
    def __bool__(self):
        raise KeyError("no truth")


for made in (zip("ab", "ab", strict=True), map(len, "a", strict=True), zip("ab")):
    print(made.__setstate__(Bad()), made.__reduce__()[2:])
z = zip("a")
z.__setstate__(1)
print(z.__reduce__()[2:])
