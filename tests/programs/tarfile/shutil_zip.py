# shutil's zip format: make_archive read by unzip, unpack_archive of what
# zip wrote, and names that would leave the destination skipped.
import os, shutil, subprocess, zipfile

base = "/tmp/dz_shutil_zip_%d" % os.getpid()
os.makedirs(base + "/root/pkg/sub")
with open(base + "/root/pkg/a.txt", "w") as f:
    f.write("alpha\n" * 50)
with open(base + "/root/pkg/sub/b.txt", "w") as f:
    f.write("beta\n")

print([(n, e) for n, e, d in shutil.get_unpack_formats() if n == "zip"])
name = shutil.make_archive(base + "/out/z", "zip", root_dir=base + "/root", base_dir="pkg")
print(os.path.relpath(name, base))
r = subprocess.run(["unzip", "-Z1", name], capture_output=True, text=True)
print(sorted(r.stdout.split()))
with zipfile.ZipFile(name) as z:
    print(z.getinfo("pkg/a.txt").compress_type == zipfile.ZIP_DEFLATED)
name = shutil.make_archive(base + "/whole", "zip", root_dir=base + "/root")
with zipfile.ZipFile(name) as z:
    print(sorted(z.namelist()))

subprocess.run(["zip", "-qr", base + "/theirs.zip", "pkg"], cwd=base + "/root", check=True)
shutil.unpack_archive(base + "/theirs.zip", base + "/u")
print(open(base + "/u/pkg/sub/b.txt").read(), end="")
with zipfile.ZipFile(base + "/evil.zip", "w") as z:
    z.writestr("../escaped.txt", "e")
    z.writestr("/abs.txt", "a")
    z.writestr("fine.txt", "f")
shutil.unpack_archive(base + "/evil.zip", base + "/e")
print(sorted(os.listdir(base + "/e")), os.path.exists(base + "/escaped.txt"))
try:
    shutil.unpack_archive(base + "/root/pkg/a.txt", base + "/e", "zip")
except shutil.ReadError as e:
    print("ReadError", str(e).replace(base, "BASE"))
shutil.rmtree(base)
