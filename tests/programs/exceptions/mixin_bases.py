# Exception classes whose first base is a plain mixin: the exception base
# still decides the instance layout, so the class is built, instantiated,
# raised and caught like any exception; a base with a native layout of its
# own beside an exception is a layout conflict.


class Mixin:
    def describe(self):
        return f"{type(self).__name__}{self.args}"


class SlotsMixin:
    __slots__ = ()


class AppError(Mixin, ValueError):
    pass


class SlotError(SlotsMixin, KeyError):
    pass


class FsError(Mixin, FileNotFoundError):
    pass


for cls in (AppError, SlotError, FsError):
    print(cls.__name__, cls.__base__.__name__)

try:
    raise AppError("bad", 3)
except ValueError as e:
    e.note = "kept"
    print(e.describe(), e.note, str(e))

try:
    raise SlotError("k")
except LookupError as e:
    print(type(e).__name__, str(e), e.args)

e = FsError(2, "missing", "f.txt")
print(e.errno, e.strerror, e.filename, str(e))

for bases in ((int, Exception), (Exception, dict)):
    try:
        type("Clash", bases, {})
    except TypeError as err:
        print(err)
