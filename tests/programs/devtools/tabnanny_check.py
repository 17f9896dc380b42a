# tabnanny: margins compared under every tab size, the three report styles,
# directories, and errors of the tokenizer and of opening files.
import io
import os
import tabnanny
import tempfile
import tokenize
from contextlib import redirect_stderr, redirect_stdout

tmp = tempfile.mkdtemp()
files = {
    # Clean: blanks only, and tabs only.
    "good.py": "if True:\n    x = 1\n    if x:\n        y = 2\nz = 3\n",
    "tabs.py": "def f():\n\tif 1:\n\t\treturn 1\n\t# comment\n\treturn 2\n",
    # Same column under tab sizes 1, 2, 4 and 8, not under 3, 5, 6, 7, 9, 10.
    "uneven.py": "if True:\n        \ta = 1\n\t        b = 2\n",
    # Deeper under sizes 1 to 8 only.
    "shallow.py": "if 1:\n\t\tif 2:\n\t         c = 3\n",
}
for name, text in files.items():
    with open(os.path.join(tmp, name), "w") as f:
        f.write(text)
os.mkdir(os.path.join(tmp, "sub dir"))
with open(os.path.join(tmp, "sub dir", "x y.py"), "w") as f:
    f.write(files["uneven.py"])
with open(os.path.join(tmp, "sub dir", "notes.txt"), "w") as f:
    f.write(files["uneven.py"])
with open(os.path.join(tmp, "broken.py"), "w") as f:
    f.write("if 1:\n    a = 1\n  b = 2\n")


def run(name):
    path = os.path.join(tmp, name)
    err = io.StringIO()
    out = io.StringIO()
    with redirect_stderr(err), redirect_stdout(out):
        tabnanny.check(path)
    print(out.getvalue().replace(tmp, "TMP"), end="")
    for line in err.getvalue().splitlines():
        # Only the kind of error: the tokenizer's wording is its own.
        print("stderr:", line.replace(tmp, "TMP").split(": ")[1])


print("-- default report: file, line, offending line")
for name in ["good.py", "tabs.py", "uneven.py", "shallow.py", "sub dir"]:
    run(name)

print("-- verbose")
tabnanny.verbose = 1
for name in ["good.py", "uneven.py", "shallow.py", "sub dir"]:
    run(name)
tabnanny.verbose = 0

print("-- file names only")
tabnanny.filename_only = 1
run("uneven.py")
run("sub dir")
tabnanny.filename_only = 0

print("-- errors")
run("broken.py")
run("missing.py")

print("-- process_tokens")
try:
    tabnanny.process_tokens(
        tokenize.generate_tokens(io.StringIO(files["uneven.py"]).readline))
except tabnanny.NannyNag as nag:
    print(nag.get_lineno(), repr(nag.get_line()), nag.get_msg())
print(tabnanny.process_tokens(
    tokenize.generate_tokens(io.StringIO(files["tabs.py"]).readline)))
# A byte stream starts with an ENCODING token; a line that closes a block
# is compared with the block it returns to.
print(tabnanny.process_tokens(
    tokenize.tokenize(io.BytesIO(files["tabs.py"].encode()).readline)))
closing = "if 1:\n        \tif 2:\n        \t    a = 1\n\t        b = 2\n"
try:
    tabnanny.process_tokens(
        tokenize.generate_tokens(io.StringIO(closing).readline))
except tabnanny.NannyNag as nag:
    print(nag.get_lineno(), repr(nag.get_line()), nag.get_msg())

print("-- command line")
import sys
for argv in (["-x"], [], ["-q", os.path.join(tmp, "uneven.py")],
             ["-v", "-v", os.path.join(tmp, "good.py")]):
    sys.argv = ["tabnanny"] + argv
    err = io.StringIO()
    out = io.StringIO()
    with redirect_stderr(err), redirect_stdout(out):
        tabnanny.main()
    print(out.getvalue().replace(tmp, "TMP"), end="")
    print("stderr:", err.getvalue().strip())
    tabnanny.verbose = tabnanny.filename_only = 0
