# The warnings of the posix module: a bool used as a descriptor, and a
# scandir iterator dropped while still open.
import posix, _warnings
_warnings.filters.insert(0, ("always", None, ResourceWarning, None, 0))

st = posix.stat(True)
print(st.st_mode == posix.fstat(1).st_mode)
try:
    posix.fchdir(True)
except NotADirectoryError as e:
    print("NotADirectoryError", e.filename)

it = posix.scandir("/")
next(it)
del it
it = posix.scandir("/")
list(it)
del it
with posix.scandir("/") as it:
    next(it)
it = posix.scandir()
it.close()
del it
print("end")
