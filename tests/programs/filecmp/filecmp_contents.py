import filecmp, os, tempfile

tmp = tempfile.mkdtemp()
os.chdir(tmp)

def put(path, data, mtime):
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))

# contents compared across several read blocks: a difference only in the
# last byte of a large file, and files equal throughout
big = b"0123456789abcdef" * 20000          # 320000 bytes
put("big1", big, 10)
put("big2", big, 20)
put("big3", big[:-1] + b"!", 10)
print(filecmp.cmp("big1", "big2", shallow=False),
      filecmp.cmp("big1", "big3", shallow=False),
      filecmp.cmp("big1", "big3"))        # same size and mtime: shallow says equal
put("empty1", b"", 5)
put("empty2", b"", 6)
print(filecmp.cmp("empty1", "empty2", shallow=False))

# a stored verdict is recomputed once the size or mtime of either file changes
put("m1", b"same", 100)
put("m2", b"same", 200)
print(filecmp.cmp("m1", "m2", shallow=False))
put("m2", b"diff", 300)
print(filecmp.cmp("m1", "m2", shallow=False))
put("m2", b"same", 300)
os.utime("m1", (400, 400))
print(filecmp.cmp("m1", "m2", shallow=False))
# the pair is keyed in order, but each order gives the right answer
print(filecmp.cmp("m2", "m1", shallow=False))

# many different pairs: answers stay right however many are stored
os.mkdir("many")
for i in range(300):
    put(f"many/{i}a", b"x%d" % i, 1)
    put(f"many/{i}b", b"x%d" % (i if i % 3 else i + 1), 2)
answers = [filecmp.cmp(f"many/{i}a", f"many/{i}b", shallow=False)
           for i in range(300)]
again = [filecmp.cmp(f"many/{i}a", f"many/{i}b", shallow=False)
         for i in range(300)]
print(answers == again, answers.count(False), answers[:4])

# dircmp: names match exactly; entries that cannot be examined are funny
for side in "lr":
    os.mkdir(side)
put("l/Readme", b"r", 1)
put("r/readme", b"r", 1)
put("l/both", b"b", 1)
put("r/both", b"b", 1)
os.symlink("nowhere", "l/dangling")
os.symlink("nowhere", "r/dangling")
d = filecmp.dircmp("l", "r")
print(d.common, d.left_only, d.right_only)
print(d.common_files, d.common_funny, d.same_files)
# bytes paths give bytes names
b = filecmp.dircmp(b"l", b"r")
print(b.common_files, b.left_only)
