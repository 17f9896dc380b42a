# shutil on trees: what copytree gathers into its Error and when it stamps
# directory metadata; copystat/copymode on two links; move refusing to go
# inside itself and its copy path when rename fails; what the built-in
# archive formats store and what a registered format is handed.
import errno, os, shutil, stat, tarfile, tempfile, zipfile

base = tempfile.mkdtemp(prefix="dztrees_")
def P(*parts):
    return os.path.join(base, *parts)
def write(path, data="x"):
    with open(path, "w") as f:
        f.write(data)
def rel(path):
    return os.path.relpath(path, base)
def failures(call):
    try:
        call()
    except shutil.Error as e:
        return sorted((rel(s), rel(d), bool(why)) for s, d, why in e.args[0])
    return "no Error"

# copytree: every failure below the top is one (src, dst, reason) triple,
# also those a copy_function raises as an Error of its own.
os.makedirs(P("s", "x"))
write(P("s", "b"))
write(P("s", "x", "a"))
print(failures(lambda: shutil.copytree(P("s"), P("s"), dirs_exist_ok=True)))
os.symlink("nowhere", P("s", "gone"))
print(failures(lambda: shutil.copytree(P("s"), P("t1"))), sorted(os.listdir(P("t1"))))
print(shutil.copytree(P("s"), P("t2"), ignore_dangling_symlinks=True) == P("t2"),
      sorted(os.listdir(P("t2"))))
shutil.copytree(P("s"), P("t3"), symlinks=True)
print(os.readlink(P("t3", "gone")))
def picky(src, dst):
    if src.endswith("b"):
        raise PermissionError(errno.EACCES, "refused", src)
    return shutil.copy2(src, dst)
os.unlink(P("s", "gone"))
print(failures(lambda: shutil.copytree(P("s"), P("t4"), copy_function=picky)),
      os.path.exists(P("t4", "x", "a")))

# Directories get their times after their contents are copied in.
os.utime(P("s", "x"), (1000000000, 1000000000))
os.utime(P("s"), (1100000000, 1100000000))
shutil.copytree(P("s"), P("t5"))
print(os.stat(P("t5", "x")).st_mtime, os.stat(P("t5")).st_mtime)

# copystat/copymode with follow_symlinks=False on two links leave the files
# behind them alone; followed, the second file takes the first one's.
write(P("f1"))
write(P("f2"))
os.chmod(P("f1"), 0o600)
os.chmod(P("f2"), 0o644)
os.utime(P("f1"), (1000000000, 1000000000))
os.utime(P("f2"), (1200000000, 1200000000))
os.symlink("f1", P("l1"))
os.symlink("f2", P("l2"))
shutil.copymode(P("l1"), P("l2"), follow_symlinks=False)
shutil.copystat(P("l1"), P("l2"), follow_symlinks=False)
print(oct(stat.S_IMODE(os.stat(P("f2")).st_mode)), os.stat(P("f2")).st_mtime)
shutil.copystat(P("l1"), P("l2"))
print(oct(stat.S_IMODE(os.stat(P("f2")).st_mode)), os.stat(P("f2")).st_mtime)

# move: a destination reached through a link into src is still inside src.
os.makedirs(P("m", "sub"))
write(P("m", "sub", "f"))
os.symlink(P("m", "sub"), P("into"))
try:
    shutil.move(P("m"), P("into", "x"))
except shutil.Error as e:
    print("Error:", str(e).replace(base, "BASE"))
print(sorted(os.listdir(P("m", "sub"))))
os.mkdir(P("box"))
print(rel(shutil.move(P("m") + os.sep, P("box"))))

# When rename fails (as across file systems), files go through
# copy_function, links are made again and trees are copied with their links.
real_rename = os.rename
def no_rename(src, dst):
    raise OSError(errno.EXDEV, "Invalid cross-device link")
os.makedirs(P("far", "tree", "in"))
write(P("far", "tree", "in", "f"), "deep")
os.symlink("in/f", P("far", "tree", "ln"))
write(P("far", "file"), "data")
os.symlink("file", P("far", "link"))
copied = []
def logging_copy(src, dst):
    copied.append(rel(src))
    return shutil.copy2(src, dst)
os.rename = no_rename
try:
    for name in ("file", "link", "tree"):
        shutil.move(P("far", name), P("near-" + name), copy_function=logging_copy)
finally:
    os.rename = real_rename
print(sorted(os.listdir(P("far"))), copied)
print(open(P("near-file")).read(), os.readlink(P("near-link")),
      os.readlink(P("near-tree", "ln")), open(P("near-tree", "in", "f")).read())

# Archives. tar stores members in sorted order, each directory's contents
# right after it, and a link as a link; zip stores what a link points at.
os.makedirs(P("root", "pkg", "b"))
write(P("root", "pkg", "a.txt"), "alpha")
write(P("root", "pkg", "b", "c.txt"), "gamma")
write(P("root", "pkg", "z.txt"), "zeta")
os.symlink("a.txt", P("root", "pkg", "ln"))
name = shutil.make_archive(P("ar"), "tar", root_dir=P("root"), base_dir="pkg")
with tarfile.open(name) as t:
    print([(m.name, m.type == tarfile.SYMTYPE) for m in t])
name = shutil.make_archive(P("ar"), "zip", root_dir=P("root"), base_dir="pkg",
                           owner="root", group="root")
with zipfile.ZipFile(name) as z:
    print(sorted(z.namelist()), z.read("pkg/ln"))
name = shutil.make_archive(P("one"), "zip", root_dir=P("root", "pkg"), base_dir="a.txt")
with zipfile.ZipFile(name) as z:
    print(z.namelist())

# A registered format gets owner, group, dry_run and logger; root_dir only
# when it says it supports it, and otherwise runs inside root_dir.
def plain(base_name, base_dir, **kw):
    print("plain", base_dir, sorted(kw), os.getcwd() == P("root"))
    return base_name
def rooted(base_name, base_dir, **kw):
    print("rooted", sorted(kw), kw["root_dir"] == P("root"), kw["owner"])
    return base_name
rooted.supports_root_dir = True
shutil.register_archive_format("plain", plain)
shutil.register_archive_format("rooted", rooted)
shutil.make_archive(P("p"), "plain", root_dir=P("root"))
shutil.make_archive(P("r"), "rooted", root_dir=P("root"), owner="someone")
shutil.unregister_archive_format("plain")
shutil.unregister_archive_format("rooted")

shutil.rmtree(base)
