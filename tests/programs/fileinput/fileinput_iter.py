import fileinput, io, os, sys, tempfile

tmp = tempfile.mkdtemp()
os.chdir(tmp)
for name, text in [("one", "a1\na2\n"), ("empty", ""), ("two", "b1\nb2 no newline")]:
    with open(name, "w") as f:
        f.write(text)

fi = fileinput.FileInput(["one", "empty", "two"])
print(fi.filename(), fi.lineno(), fi.fileno())
for line in fi:
    print(repr(line), fi.filename(), fi.lineno(), fi.filelineno(),
          fi.isfirstline(), fi.isstdin(), fi.fileno() > 2)
print(repr(fi.readline()), fi.lineno(), fi.fileno())
fi.close()

# nextfile drops the rest of a file; readline; bytes mode; path objects
import pathlib
with fileinput.FileInput((pathlib.Path("one"), "two"), mode="rb") as fi:
    print(fi.readline(), fi.filename())
    fi.nextfile()
    print(fi.filelineno(), fi.lineno())
    print(list(fi), fi.filename(), fi.lineno())
print(fi.fileno(), repr(fi.readline()))
with fileinput.FileInput("one") as fi:
    print(next(fi), end="")
print(fi.fileno())

# '-' reads standard input (its buffer in binary mode), default is argv
saved = sys.stdin
sys.stdin = io.TextIOWrapper(io.BytesIO(b"s1\ns2\n"))
print(list(fileinput.FileInput(["one", "-"])))
sys.stdin = io.TextIOWrapper(io.BytesIO(b"s1\ns2\n"))
fi = fileinput.FileInput(["-"], mode="rb")
print(list(fi), fi.filename(), fi.isstdin())
sys.stdin = io.TextIOWrapper(io.BytesIO(b"from stdin\n"))
sys.argv[1:] = []
fi = fileinput.FileInput()
print(next(fi), end="")
print(fi.filename(), fi.isstdin(), fi.isfirstline())
sys.argv[1:] = ["two"]
print(list(fileinput.FileInput()))
sys.stdin = saved

# argument checks
for kwargs in [dict(mode="w"), dict(mode="rU"),
               dict(inplace=True, openhook=open), dict(openhook="not callable")]:
    try:
        fileinput.FileInput(["one"], **kwargs)
    except ValueError as e:
        print("ValueError:", e)
print(fileinput.FileInput[str])
