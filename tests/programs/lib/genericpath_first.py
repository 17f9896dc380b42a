# genericpath as a program's first import (os and posixpath come after it).
import genericpath
print(genericpath.exists("/"), genericpath.isdir("/"), genericpath.isfile("/"))
print(genericpath.commonprefix(["/usr/lib", "/usr/local"]))
import os.path
print(os.path.splitext("a/b.tar.gz"), os.path.exists is genericpath.exists)
