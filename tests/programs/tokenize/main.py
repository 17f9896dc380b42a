# tokenize.main: the token listing of a file and of standard input, with and
# without -e, and the status and message for errors.
import contextlib
import io
import os
import sys
import tempfile
import tokenize

def run(args, stdin=""):
    out, err = io.StringIO(), io.StringIO()
    saved = sys.stdin
    sys.stdin = io.StringIO(stdin)
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = tokenize.main(args)
    finally:
        sys.stdin = saved
    print("status", status)
    print(out.getvalue().replace(path, "PATH"), end="")
    print(err.getvalue().replace(path, "PATH"), end="")
    print("--")

fd, path = tempfile.mkstemp(suffix=".py")
os.write(fd, b"x = (1,\n  2)\n")
os.close(fd)

run([path])
run(["--exact", path])
run([], stdin="y\n")
run([], stdin="x = (1,\n")
os.remove(path)
run([path])
with open(path, "wb") as f:
    f.write(b"# coding: nonsense\n")
run(["-e", path])
os.remove(path)
