import bz2, fileinput, gzip, os, stat, sys, tempfile

tmp = tempfile.mkdtemp()
os.chdir(tmp)
def put(name, text):
    with open(name, "w") as f:
        f.write(text)
def show(name):
    with open(name) as f:
        return f.read()
put("one", "a1\na2\n")
put("two", "b1\n")

# the shared instance behind the module-level functions
try:
    fileinput.lineno()
except RuntimeError as e:
    print("RuntimeError:", e)
fi = fileinput.input(["one", "two"])
print(type(fi).__name__, fileinput.filename(), fileinput.fileno())
for line in fi:
    print(line.rstrip(), fileinput.filename(), fileinput.lineno(),
          fileinput.filelineno(), fileinput.isfirstline(), fileinput.isstdin())
    if fileinput.lineno() == 1:
        try:
            fileinput.input(["two"])
        except RuntimeError as e:
            print("RuntimeError:", e)
        fileinput.nextfile()
# once the files are exhausted a new input() may start
fileinput.input("two")
print(next(fileinput.input("one")), end="")
fileinput.close()
for f in (fileinput.filename, fileinput.isstdin, fileinput.nextfile):
    try:
        f()
    except RuntimeError as e:
        print("RuntimeError:", e)
fileinput.close()   # closing twice is harmless

# in place: printed lines replace the file; the mode is kept
put("edit", "x\ny\n")
os.chmod("edit", 0o640)
put("keep", "k1\n")
out = sys.stdout
for line in fileinput.input(["edit", "keep"], inplace=True, backup=".orig"):
    print(fileinput.filelineno(), line.upper(), end="")
    if fileinput.filename() == "keep":
        print("extra")
print(sys.stdout is out)
print(repr(show("edit")), repr(show("edit.orig")), oct(stat.S_IMODE(os.stat("edit").st_mode)))
print(repr(show("keep")), repr(show("keep.orig")))
# without a backup suffix nothing stays behind; in binary mode bytes flow
put("bin", "p\nq\n")
with fileinput.FileInput("bin", inplace=True, mode="rb") as fi:
    for line in fi:
        sys.stdout.write(line * 2)
print(repr(show("bin")), sorted(n for n in os.listdir() if n.startswith("bin")))
# a stale backup file is replaced
put("bin.bak", "old")
for line in fileinput.input("bin", inplace=True):
    print(line, end="")
print(sorted(n for n in os.listdir() if n.startswith("bin")))

# open hooks
with open("latin", "wb") as f:
    f.write("café\n".encode("latin-1"))
print(list(fileinput.input("latin", openhook=fileinput.hook_encoded("latin-1"))))
print(list(fileinput.input("latin", openhook=fileinput.hook_encoded("ascii", "replace"))))
print(list(fileinput.input("latin", encoding="latin-1")))
with gzip.open("z.gz", "wb") as f:
    f.write("g1\ngé\n".encode("utf-8"))
with bz2.open("z.bz2", "wb") as f:
    f.write(b"c1\nc2\n")
hook = fileinput.hook_compressed
print(list(fileinput.input(["z.gz", "z.bz2", "one"], openhook=hook, encoding="utf-8")))
print(list(fileinput.input(["z.gz", "z.bz2", "one"], openhook=hook, mode="rb")))
f = hook("z.gz", "r", encoding="latin-1", errors="strict")
print(f.read().encode("latin-1") == "g1\ngé\n".encode("utf-8"))
f.close()
