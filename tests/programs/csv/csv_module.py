# The _csv module's names; the reader and writer classes are reached only
# through their objects and cannot be built directly.
import _csv
import csv
import io

print(sorted(n for n in dir(_csv) if not n.startswith("__")))
print(_csv.__doc__, _csv.__version__)
for obj in (_csv.reader([]), _csv.writer(io.StringIO())):
    cls = type(obj)
    print(cls.__name__, cls.__module__, getattr(_csv, cls.__name__) is cls)
    try:
        cls()
    except TypeError as e:
        print("TypeError:", e)
r = _csv.reader([])
print(iter(r) is r, _csv.Error.__module__, _csv.Error.__mro__[1].__name__)
d = _csv.Dialect(csv.excel)
try:
    d.delimiter = ";"
except AttributeError:
    print("read-only")
print(csv.reader is _csv.reader, csv.writer is _csv.writer)
