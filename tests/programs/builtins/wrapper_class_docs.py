# The class docs of staticmethod and classmethod: their length, first line and
# closing line (each names the other wrapper).
for cls in (staticmethod, classmethod):
    lines = cls.__doc__.splitlines()
    print(cls.__name__, len(cls.__doc__), repr(lines[0]), repr(lines[-1]))
print([line for line in classmethod.__doc__.splitlines() if line.startswith(" ")])
