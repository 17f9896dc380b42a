# A dotted import whose parent is a plain module: the parent may put the
# submodule in sys.modules itself while it runs (os does so for os.path),
# and then the import finds it there; otherwise the parent is no package.
import os.path
import sys
print(os.path.join("a", "b"), sys.modules["os.path"] is os.path)
try:
    import glob.nothing
except ModuleNotFoundError as e:
    print(e, e.name)
