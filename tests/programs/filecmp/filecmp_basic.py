import filecmp, os, tempfile

tmp = tempfile.mkdtemp()
os.chdir(tmp)

def put(path, data, mtime):
    with open(path, "w") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))

# cmp: fingerprint (type, size, mtime) versus contents
put("p", "abcd", 1000)
put("q", "abcd", 2000)       # same bytes, other mtime
put("r", "wxyz", 1000)       # same size and mtime, other bytes
put("s", "abcdef", 1000)     # other size
os.mkdir("d")
for other, shallow in [("q", True), ("q", False), ("r", True), ("r", False),
                       ("s", True), ("d", True)]:
    print(other, shallow, filecmp.cmp("p", other, shallow=shallow))
try:
    filecmp.cmp("p", "absent")
except FileNotFoundError:
    print("missing file: FileNotFoundError")

# a stored verdict survives a change that keeps size and mtime,
# until clear_cache()
put("c1", "same", 3000)
put("c2", "same", 4000)
print("cached", filecmp.cmp("c1", "c2", shallow=False))
put("c2", "diff", 4000)
print("stale", filecmp.cmp("c1", "c2", shallow=False))
filecmp.clear_cache()
print("fresh", filecmp.cmp("c1", "c2", shallow=False))

# cmpfiles sorts names into (match, mismatch, errors)
print(filecmp.cmpfiles(".", ".", ["p", "d", "absent"]))
os.mkdir("x"); os.mkdir("y")
put("x/p", "abcd", 10); put("y/p", "abcd", 20)
put("x/r", "abcd", 10); put("y/r", "wxyz", 10)
print(filecmp.cmpfiles("x", "y", ["p", "r", "gone"]))
print(filecmp.cmpfiles("x", "y", ["p", "r"], shallow=False))
print(filecmp.DEFAULT_IGNORES)
