# stat.py's own filemode(), used when _stat is missing: loaded with _stat
# blocked, it must give ls -l's letters, as the native one does.
import sys, importlib.util, _stat
spec = importlib.util.find_spec("stat")
print(spec is not None, spec.origin is not None)
sys.modules["_stat"] = None
plain = importlib.util.module_from_spec(spec)
spec.loader.exec_module(plain)
del sys.modules["_stat"]
print(plain.filemode is not _stat.filemode)
for m in (0o100644, 0o040755, 0o104755, 0o104644, 0o041777, 0o041776, 0o120777, 0, 0o170000,
          0o010600, 0o020620, 0o060660, 0o140755, 0o102070, 0o106777, 0o030000, 0o1100644):
    print(oct(m), plain.filemode(m), plain.filemode(m) == _stat.filemode(m))
