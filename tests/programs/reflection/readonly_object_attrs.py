# The read-only attributes of code, super and slice objects: their order in
# the class, their docs, and the errors of assigning them or of reading them
# from an object of another class.
code_type = type((lambda: 0).__code__)
print([n for n in code_type.__dict__ if n.startswith(("co_", "_co_")) and not callable(getattr(code_type, n))])
print([n for n in slice.__dict__ if n in ("start", "stop", "step")])
for name in ("__self__", "__thisclass__", "__self_class__"):
    print(name, repr(super.__dict__[name].__doc__))

s = slice(4)
print(s.start, s.stop, s.step)
for name in ("start", "stop", "step"):
    try:
        setattr(s, name, 1)
    except AttributeError as e:
        print(e)
    try:
        slice.__dict__[name].__get__(5)
    except TypeError as e:
        print(e)
