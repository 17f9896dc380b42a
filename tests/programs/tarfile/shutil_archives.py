# shutil.make_archive and unpack_archive over tarfile: the tar formats,
# root_dir and base_dir, owner and group, the format registries, and the
# data filter on unpacking.
import io, os, shutil, subprocess, tarfile

base = "/tmp/dz_shutil_archives_%d" % os.getpid()
os.makedirs(base + "/root/pkg/sub")
with open(base + "/root/pkg/a.txt", "w") as f:
    f.write("alpha\n")
with open(base + "/root/pkg/sub/b.txt", "w") as f:
    f.write("beta\n")
with open(base + "/root/top.txt", "w") as f:
    f.write("top\n")

print([n for n, d in shutil.get_archive_formats() if n in ("tar", "bztar", "xztar")])
print([(n, e, d) for n, e, d in shutil.get_unpack_formats() if n in ("tar", "bztar", "xztar")])

for fmt, flag in (("tar", "-t"), ("bztar", "-jt"), ("xztar", "-Jt")):
    name = shutil.make_archive(base + "/out/" + fmt, fmt, root_dir=base + "/root", base_dir="pkg")
    print(os.path.relpath(name, base))
    r = subprocess.run(["tar", flag + "f", name], capture_output=True, text=True)
    print(sorted(r.stdout.split()))
    dest = base + "/unpacked-" + fmt
    shutil.unpack_archive(name, dest)
    print(sorted(os.listdir(dest + "/pkg")), open(dest + "/pkg/sub/b.txt").read(), end="")

# The whole root_dir, with the owner and group set.
cwd = os.getcwd()
name = shutil.make_archive(base + "/all", "tar", root_dir=base + "/root", owner="root", group="root")
print(os.getcwd() == cwd)
with tarfile.open(name) as t:
    print(sorted(t.getnames()))
    print({(m.uid, m.gid, m.uname, m.gname) for m in t})

# Unpacking by explicit format, unknown formats, registries.
shutil.unpack_archive(name, base + "/explicit", "tar")
print(sorted(os.listdir(base + "/explicit")))
for call in (lambda: shutil.make_archive(base + "/x", "rar"),
             lambda: shutil.unpack_archive(name, base + "/y", "rar"),
             lambda: shutil.unpack_archive(base + "/root/top.txt", base + "/y")):
    try:
        call()
    except (ValueError, shutil.ReadError) as e:
        print(type(e).__name__, str(e).replace(base, "BASE"))

def make_list(base_name, base_dir, **kw):
    with open(base_name + ".lst", "w") as f:
        f.write(" ".join(sorted(os.listdir(base_dir))) + " " + kw["tag"])
    return base_name + ".lst"
def unpack_list(filename, extract_dir, **kw):
    print("unpacking", os.path.basename(filename), kw)
shutil.register_archive_format("lst", make_list, [("tag", "x")], "listing")
print(("lst", "listing") in shutil.get_archive_formats())
name = shutil.make_archive(base + "/listing", "lst", root_dir=base + "/root")
print(open(name).read())
shutil.register_unpack_format("lst", [".lst"], unpack_list, [("mode", 1)])
shutil.unpack_archive(name, base + "/z")
try:
    shutil.register_unpack_format("lst2", [".lst"], unpack_list)
except shutil.RegistryError as e:
    print(e)
shutil.unregister_archive_format("lst")
shutil.unregister_unpack_format("lst")
print(("lst", "listing") in shutil.get_archive_formats())
try:
    shutil.register_archive_format("bad", make_list, "not pairs")
except TypeError as e:
    print(e)

# An archive with a member outside the destination is refused by default.
evil = base + "/evil.tar"
with tarfile.open(evil, "w") as t:
    ti = tarfile.TarInfo("../escaped")
    ti.size = 1
    t.addfile(ti, io.BytesIO(b"e"))
try:
    shutil.unpack_archive(evil, base + "/safe")
except tarfile.OutsideDestinationError:
    print("OutsideDestinationError", os.path.exists(base + "/escaped"))
shutil.rmtree(base)
