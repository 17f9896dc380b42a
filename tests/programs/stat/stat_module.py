# The _stat module: filemode, the type predicates, S_IMODE/S_IFMT with the
# mode conversion's errors, the constants, and stat taking them from _stat.
import _stat
import stat

for m in (0o100644, 0o040755, 0o104755, 0o104644, 0o041777, 0o041776, 0o120777, 0, 0o170000,
          0o010600, 0o020620, 0o060660, 0o140755, 0o102070, 0o106777, 0o030000, 0o1100644):
    print(oct(m), _stat.filemode(m))

preds = ("S_ISDIR", "S_ISCHR", "S_ISREG", "S_ISBLK", "S_ISFIFO", "S_ISLNK", "S_ISSOCK",
         "S_ISDOOR", "S_ISPORT", "S_ISWHT")
for m in (0o040000, 0o020000, 0o100644, 0o060000, 0o010000, 0o120777, 0o140000, 0):
    print(oct(m), "".join("1" if getattr(_stat, p)(m) else "0" for p in preds))

print(oct(_stat.S_IFMT(0o100644)), oct(_stat.S_IMODE(0o104755)), _stat.S_IMODE(True))

class Mode:
    def __index__(self):
        return 0o100644
print(_stat.S_ISREG(Mode()), _stat.filemode(Mode()), _stat.S_IMODE(Mode()))

def attempt(f, arg):
    try:
        print(f(arg))
    except (TypeError, OverflowError) as e:
        print(type(e).__name__, e)

attempt(_stat.S_IMODE, -1)
attempt(_stat.S_IMODE, 2**32)
attempt(_stat.S_IMODE, 2**64 - 1)
attempt(_stat.S_IMODE, 2**64)
attempt(_stat.S_IMODE, 2**32 - 1)
attempt(_stat.S_ISDOOR, "x")
attempt(_stat.filemode, 1.0)
try:
    _stat.S_ISDIR()
except TypeError:
    print("TypeError no argument")
try:
    _stat.S_ISDIR(mode=0)
except TypeError:
    print("TypeError keyword")

print(_stat.SF_SETTABLE, _stat.UF_SETTABLE, _stat.S_IFDOOR, _stat.S_IFPORT, _stat.S_IFWHT)
print(_stat.S_ENFMT == _stat.S_ISGID, _stat.S_IREAD, _stat.S_IWRITE, _stat.S_IEXEC, _stat.ST_CTIME)
names = [n for n in vars(_stat) if n.isupper() or n[:2] in ("S_", "UF", "SF", "ST")]
print(len([n for n in names if not callable(getattr(_stat, n))]))
print(hasattr(_stat, "SF_RESTRICTED"), hasattr(_stat, "FILE_ATTRIBUTE_HIDDEN"))
print(stat.filemode is _stat.filemode, stat.S_ISDIR is _stat.S_ISDIR, stat.S_IFMT is _stat.S_IFMT)
print(stat.SF_RESTRICTED, stat.FILE_ATTRIBUTE_HIDDEN)
print(_stat.filemode.__text_signature__, _stat.S_ISLNK.__doc__.splitlines()[0])
