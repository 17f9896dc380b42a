import filecmp, os, tempfile

tmp = tempfile.mkdtemp()
os.chdir(tmp)

def put(path, data, mtime):
    with open(path, "w") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))

for side in "ab":
    os.makedirs(f"{side}/sub/deeper")
    os.mkdir(f"{side}/CVS")
    put(f"{side}/same.txt", "hello", 100 if side == "a" else 200)
    put(f"{side}/diff.txt", "one" if side == "a" else "two", 100 if side == "a" else 200)
    put(f"{side}/sub/x.txt", "x", 50)
    put(f"{side}/sub/deeper/y.txt", "y" if side == "a" else "yy", 50)
    put(f"{side}/twin.txt", "AAAA" if side == "a" else "BBBB", 70)
put("a/only_a.txt", "", 1)
put("b/only_b.txt", "", 1)
put("a/typeclash", "file here", 1)
os.mkdir("b/typeclash")

d = filecmp.dircmp("a", "b")
for name in ["left", "right", "left_list", "right_list", "common", "left_only",
             "right_only", "common_dirs", "common_files", "common_funny",
             "same_files", "diff_files", "funny_files"]:
    print(name, getattr(d, name))
print(sorted(d.subdirs), type(d.subdirs["sub"]).__name__)
print(hasattr(d, "no_such_attribute"))

print("-- report")
d.report()
print("-- partial")
d.report_partial_closure()
print("-- full")
d.report_full_closure()

print("-- options")
deep = filecmp.dircmp("a", "b", shallow=False)
print(deep.same_files, deep.diff_files)
shown = filecmp.dircmp("a", "b", ignore=[], hide=["only_a.txt", "typeclash"])
print(shown.left_list)
print(shown.left_only, shown.common_dirs)

class Mine(filecmp.dircmp):
    pass

m = Mine("a", "b")
print(type(m.subdirs["sub"].subdirs["deeper"]).__name__)
print(filecmp.dircmp[str])
