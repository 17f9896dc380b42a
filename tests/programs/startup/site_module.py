# site: nothing from other installations on sys.path, the user site off,
# getsitepackages computed from the prefixes, addsitedir with a .pth file.
import os
import posix
import site
import sys

print(site.ENABLE_USER_SITE, site.check_enableusersite())
print(site.getsitepackages(["/pfx"]))
before = list(sys.path)
d = "/tmp/dz-site-%d" % posix.getpid()
os.makedirs(d + "/extra", exist_ok=True)
with open(d + "/a.pth", "w") as f:
    f.write("# a comment\n\nextra\nmissing-directory\nimport sys; sys.dz_pth_ran = True\n")
site.addsitedir(d)
print(sys.path[len(before):] == [d, d + "/extra"], getattr(sys, "dz_pth_ran", False))
site.addsitedir(d)
print(sys.path.count(d))
os.remove(d + "/a.pth")
os.rmdir(d + "/extra")
os.rmdir(d)
