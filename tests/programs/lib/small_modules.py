# io's abstract classes and constants, __future__ and keyword.
import __future__
import _io
import io
import keyword

print(io.SEEK_SET, io.SEEK_CUR, io.SEEK_END, io.open is _io.open, io.open is open, io.DEFAULT_BUFFER_SIZE == _io.DEFAULT_BUFFER_SIZE)
print(issubclass(io.RawIOBase, io.IOBase), issubclass(io.TextIOBase, io.IOBase), issubclass(io.BufferedIOBase, io.IOBase))
print([isinstance(obj, cls) for obj, cls in [(io.BytesIO(), io.BufferedIOBase), (io.StringIO(), io.TextIOBase),
                                              (io.BytesIO(), io.IOBase), (io.StringIO(), io.RawIOBase)]])
print(isinstance(io.StringIO(), io.Reader), isinstance(io.BytesIO(), io.Writer), isinstance(3, io.Reader))


class R(io.RawIOBase):
    def readable(self):
        return True

    def readinto(self, buf):
        buf[:1] = b"z"
        return 1


r = R()
print(r.read(1), isinstance(r, io.IOBase), r.readable(), r.writable())
print(io.text_encoding(None), io.text_encoding("latin-1"), io.UnsupportedOperation.__mro__[1:3])

print(__future__.annotations, __future__.division.getOptionalRelease(), __future__.division.getMandatoryRelease())
print(__future__.all_feature_names)
print(__future__.annotations.compiler_flag == 0x1000000, __future__.barry_as_FLUFL.compiler_flag == 0x400000)
from builtins import compile
code = compile("x: undefined_name = 1", "f", "exec", __future__.annotations.compiler_flag)
print(type(code).__name__)

print(keyword.iskeyword("async"), keyword.iskeyword("match"), keyword.issoftkeyword("match"), keyword.issoftkeyword("_"))
print(len(keyword.kwlist), keyword.kwlist == sorted(keyword.kwlist), keyword.softkwlist)
