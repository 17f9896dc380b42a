# OSError: the subclass chosen by errno, the attributes, str() and
# __reduce__.

for errno in (1, 2, 3, 4, 10, 11, 13, 17, 20, 21, 32, 103, 104, 108, 110, 111, 114, 115, 5, 0, -1):
    print(errno, type(OSError(errno, "x")).__name__)

print(type(OSError(2)).__name__, type(OSError(2, "a", "f", None, "g", 6)).__name__,
      type(OSError(2 ** 40, "x")).__name__, type(OSError("2", "x")).__name__, type(OSError(True, "x")).__name__)
print(type(FileNotFoundError(13, "x")).__name__, isinstance(OSError(2, "x"), OSError))
print(issubclass(BrokenPipeError, ConnectionError), IOError is OSError, EnvironmentError is OSError)

e = OSError(2, "No such file", "a")
print(e.errno, e.strerror, e.filename, e.filename2, e.args)
print(str(e))
e = OSError(2, "No such file", "a", None, "b")
print(type(e).__name__, e.filename2, e.args)
print(str(e))
e = OSError(2, "x", None)
print(e.args, e.filename)
print(str(OSError(5, "boom")), "|", str(OSError("just text")), "|", str(OSError(1, "x", None)), "|", str(OSError()))
print(str(OSError(1, 2, 3, 4)), "|", str(OSError(1, 2, 3, 4, 5, 6)), "|", OSError(1, 2, 3, 4, 5, 6).errno)
print(repr(OSError(2, "x")), repr(FileExistsError("y")))

b = BlockingIOError(11, "would block", 5)
print(b.characters_written, b.filename, b.args)
b = BlockingIOError(11, "would block", "name")
print(b.filename, b.args)
try:
    b.characters_written
except AttributeError as err:
    print("AttributeError:", err)
b.characters_written = 7
print(b.characters_written)
b.characters_written = -1
try:
    b.characters_written
except AttributeError as err:
    print("AttributeError:", err)
b.characters_written = 3
del b.characters_written
try:
    del b.characters_written
except AttributeError as err:
    print("AttributeError:", err)
try:
    b.characters_written = "no"
except TypeError as err:
    print("TypeError:", err)
try:
    b.characters_written = 2 ** 70
except ValueError as err:
    print("ValueError:", err)

e = OSError(2, "x")
try:
    del e.errno
except TypeError as err:
    print("TypeError:", err)
e.errno = None
e.strerror = "other"
print(e.errno, e.strerror, str(e))
try:
    OSError(2, "x", extra=1)
except TypeError as err:
    print("TypeError:", err)

print(FileNotFoundError(2, "x", "f").__reduce__())
print(OSError(2, "x", "f", None, "g").__reduce__()[1])

class MyError(OSError):
    def __init__(self, code, text):
        super().__init__(code, text)
        self.extra = 1

m = MyError(2, "gone")
print(type(m).__name__, m.errno, m.strerror, m.args, m.extra, str(m))

class Named(OSError):
    pass
print(type(Named(2, "x")).__name__, Named(2, "x").errno)

try:
    raise FileNotFoundError(2, "No such file or directory", "missing.txt")
except OSError as err:
    print(type(err).__name__, err)

# str() reads the fields as attributes, so a subclass property takes part.
class WithName(OSError):
    @property
    def filename(self):
        return "prop"
print(str(WithName(5, "io")))
e = OSError(2, "x", "f")
e.errno = None
print(str(e))
