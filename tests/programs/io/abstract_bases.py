# io's abstract bases: help text of the native bases, registered native streams,
# and the structural Reader/Writer types (generic, None withdraws a method,
# explicit subclasses follow the ordinary ABC rules).
import io, _io
print(io.IOBase.__doc__ == _io._IOBase.__doc__, io.TextIOBase.__doc__ == _io._TextIOBase.__doc__, type(io.RawIOBase).__name__)
print(io.Reader[str], io.Writer[bytes], io.Reader[bytes].__origin__ is io.Reader)

class HasRead:
    def read(self, n=-1): return ""
class Withdrawn(HasRead):
    read = None
class Both:
    read = write = lambda self, *a: None
class Explicit(io.Reader):
    pass
class Sub(Explicit):
    def read(self, size=-1): return b""
print([issubclass(c, io.Reader) for c in (HasRead, Withdrawn, Both, int, Explicit, io.BytesIO, io.RawIOBase)])
print([issubclass(c, io.Writer) for c in (HasRead, Both, io.StringIO, io.BufferedWriter, Sub)])
print(issubclass(HasRead, Explicit), isinstance(Sub(), io.Reader), isinstance(Sub(), Explicit))
try:
    Explicit()
except TypeError as e:
    print("TypeError")
print(io.Reader.__subclasshook__(HasRead), Explicit.__subclasshook__(HasRead))
print(io.IOBase.__module__, io.IOBase.__qualname__, io.IOBase.__firstlineno__ > 0)

# What the native bases refuse, and how: a method a class lacks names the
# class, the capability guards have their own texts, sizes go through __index__.
class Plain(_io._IOBase):
    pass
class Bytes(_io._BufferedIOBase):
    pass
class NotSeekable(_io._IOBase):
    def readable(self): return False
    def writable(self): return False
def failure(call):
    try:
        call()
    except Exception as e:
        return f"{type(e).__name__}: {e}"
print(failure(lambda: Plain().tell()), "|", failure(lambda: Plain().fileno()), "|", failure(lambda: Plain().truncate()))
print(failure(lambda: Bytes().read()), "|", failure(lambda: _io.BytesIO().detach()), "|", failure(lambda: _io._TextIOBase().write("")))
print(failure(lambda: NotSeekable()._checkReadable()), "|", failure(lambda: NotSeekable()._checkWritable()), "|",
      failure(lambda: NotSeekable()._checkSeekable()))
print(failure(lambda: Plain().readline("x")), "|", failure(lambda: _io.StringIO("ab").read("x")))
