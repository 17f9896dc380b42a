import fileinput, gzip, os, stat, sys, tempfile

tmp = tempfile.mkdtemp()
os.chdir(tmp)
def put(name, text):
    with open(name, "w") as f:
        f.write(text)
def show(name):
    with open(name) as f:
        return f.read()
out = sys.stdout

# an exception in the loop: leaving the with block restores stdout, keeps
# what was printed so far and removes the temporary backup
put("t", "1\n2\n3\n")
try:
    with fileinput.FileInput("t", inplace=True) as fi:
        for line in fi:
            if line == "2\n":
                raise KeyError("stop")
            print("new", line, end="")
except KeyError:
    pass
print(sys.stdout is out, repr(show("t")), sorted(n for n in os.listdir() if n.startswith("t")))

# a file that does not exist: the error comes out, stdout is untouched and
# the files after it are not visited
put("u", "u\n")
fi = fileinput.FileInput(["absent", "u"], inplace=True)
try:
    next(fi)
except FileNotFoundError:
    print("FileNotFoundError")
fi.close()
print(sys.stdout is out, sorted(os.listdir()))

# permission bits survive even when the process umask would strip them
put("wide", "w\n")
os.chmod("wide", 0o666)
old = os.umask(0o077)
try:
    for line in fileinput.input("wide", inplace=True):
        print(line, end="")
finally:
    os.umask(old)
print(oct(stat.S_IMODE(os.stat("wide").st_mode)))

# bytes file names: the backup suffix is added as bytes
put("by", "b\n")
for line in fileinput.input(b"by", inplace=True, backup=".old"):
    print(line.strip() + "!")
print(repr(show("by")), repr(show("by.old")))

# hook_compressed with a bytes name, and a gzip file read in binary mode
with gzip.open("h.gz", "wb") as f:
    f.write(b"h1\nh2\n")
f = fileinput.hook_compressed(b"h.gz", "rb")
print(f.read())
f.close()
