# __annotations__ and __annotate__ of a module object: filled in on first read,
# each setter dropping the other's cached entry, and the error cases.
m = type(len.__self__)("scratch")
print(m.__annotate__, m.__dict__["__annotate__"])
a = m.__annotations__
print(a, m.__annotations__ is a)
del m.__annotations__
try:
    del m.__annotations__
except AttributeError as err:
    print("AttributeError:", err)
class D(dict):
    pass
m.__annotate__ = lambda fmt: D(x=fmt)
try:
    m.__annotations__
except TypeError as err:
    print("TypeError:", err)
m.__annotate__ = lambda fmt: {"x": fmt}
print(m.__annotations__, "__annotations__" in m.__dict__)
m.__annotate__ = lambda fmt: {"y": fmt}
print("__annotations__" in m.__dict__, m.__annotations__)
m.__annotations__ = {"z": 0}
print("__annotate__" in m.__dict__, m.__annotations__)
for bad in (3, "s"):
    try:
        m.__annotate__ = bad
    except TypeError as err:
        print("TypeError:", err)
try:
    del m.__annotate__
except TypeError as err:
    print("TypeError:", err)
