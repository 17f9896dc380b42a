# The cell class: contents, repr, ordering and construction errors.
def mk():
    x = 1
    def f():
        return x
    return f

cell = type(mk().__closure__[0])
print(cell.__name__)
c = cell()
try:
    c.cell_contents
except ValueError as e:
    print(e)
print(repr(c)[:11] == "<cell at 0x", repr(c)[-8:] == ": empty>")
c.cell_contents = 5
print(c.cell_contents, ": int object at 0x" in repr(c))
del c.cell_contents
print(repr(c)[-8:] == ": empty>")

print(cell() < cell(1), cell() == cell(), cell(1) == cell(1.0), cell(2) > cell(1))
print(cell(1) == cell(2), cell() != cell(), cell(1) <= cell())
try:
    cell(1) < cell("a")
except TypeError as e:
    print(e)
print(cell(1) == 1)

for args, kwargs in [((1, 2), {}), ((), {'x': 1})]:
    try:
        cell(*args, **kwargs)
    except TypeError:
        print("TypeError")

Long = type("A" * 100, (), {})
r = repr(cell(Long()))
print(("A" * 80 + " object at 0x") in r, ("A" * 81) in r)
