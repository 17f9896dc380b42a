# shutil with bytes paths: rmtree removes a nested tree and reports paths
# to onexc as bytes; move renames a directory to another spelling of
# itself and refuses to move it below itself.
import os, shutil, tempfile

root = tempfile.mkdtemp().encode()
tree = os.path.join(root, b"t")
os.makedirs(os.path.join(tree, b"a", b"b"))
for name in (b"f1", b"a/f2", b"a/b/f3"):
    with open(os.path.join(tree, name), "wb") as f:
        f.write(b"x")
shutil.rmtree(tree)
print("removed:", not os.path.exists(tree))

os.makedirs(os.path.join(tree, b"a"))
reported = []
real_unlink = os.unlink
def refusing_unlink(path, *, dir_fd=None):
    raise PermissionError(13, "refused")
os.unlink = refusing_unlink
open(os.path.join(tree, b"a", b"f"), "wb").close()
shutil.rmtree(tree, onexc=lambda fn, path, exc: reported.append((type(path).__name__, path.endswith(b"a/f"))))
os.unlink = real_unlink
print("reported:", reported[:1])
shutil.rmtree(tree)

os.makedirs(os.path.join(root, b"d", b"inner"))
os.chdir(root)
print("same spelling:", shutil.move(b"d", b"d"))
try:
    shutil.move(b"d", b"d/inner")
except shutil.Error as e:
    print("Error:", e)
shutil.rmtree(root)
