# Modules imported from deflated members: an archive made by the zip
# program and one written by zipfile.
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

tmp = tempfile.mkdtemp(prefix="dz-zipimport-%d-" % os.getpid())
src = os.path.join(tmp, "src")
os.makedirs(os.path.join(src, "zpkg"))
with open(os.path.join(src, "zmod.py"), "w") as f:
    f.write("# padding so that deflate pays off\n" * 40 + "VALUE = 'from zip tool'\n")
with open(os.path.join(src, "zpkg", "__init__.py"), "w") as f:
    f.write("# package\n" * 40 + "from .inner import twice\n")
with open(os.path.join(src, "zpkg", "inner.py"), "w") as f:
    f.write("def twice(x):\n    return 2 * x\n" + "# filler line\n" * 40)
archive = os.path.join(tmp, "tool.zip")
subprocess.run(["zip", "-q", "-r", "-9", archive, "zmod.py", "zpkg"], cwd=src, check=True)
with zipfile.ZipFile(archive) as z:
    print(sorted((i.filename, i.compress_type) for i in z.infolist() if not i.is_dir()))

ours = os.path.join(tmp, "ours.zip")
with zipfile.ZipFile(ours, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("ourmod.py", "import zlib\nNAME = __name__\n" + "#\n" * 200)
    z.writestr("stored_mod.py", "X = 1\n", compress_type=zipfile.ZIP_STORED)

sys.path.insert(0, archive)
sys.path.insert(0, ours)
import zmod
import zpkg
import ourmod
import stored_mod
print(zmod.VALUE, zpkg.twice(21), ourmod.NAME, stored_mod.X)
print(type(zmod.__loader__).__name__, zmod.__file__ == os.path.join(archive, "zmod.py"))
print(zpkg.__path__ == [os.path.join(archive, "zpkg")], zpkg.inner.__name__)
print(zmod.__loader__.get_data(os.path.join(archive, "zmod.py")).endswith(b"VALUE = 'from zip tool'\n"))
shutil.rmtree(tmp)
