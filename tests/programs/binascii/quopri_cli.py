# The quopri command line: encoding files (with -t quoting every blank),
# decoding, an unreadable file, and -t with -d refused.
import os
import sys
import tempfile
import quopri

folder = tempfile.mkdtemp()
plain = os.path.join(folder, "plain")
coded = os.path.join(folder, "coded")
with open(plain, "wb") as f:
    f.write(b"a b\tc=\xe9 \n")
with open(coded, "wb") as f:
    f.write(b"x=3Dy=\n z=41\n")


def run(*args):
    sys.stdout.flush()
    try:
        quopri.main(list(args))
        status = 0
    except SystemExit as e:
        status = e.code
    sys.stdout.flush()
    print("| status", status)


run(plain)
run("-t", plain)
run("-d", coded, coded)
run(os.path.join(folder, "missing"), coded)
run("-t", "-d", plain)
run("-x")

# With no file named (or "-"), standard input is read.
import io
sys.stdin = io.TextIOWrapper(io.BytesIO(b"q=3D1\n"))
run("-d")
sys.stdin = io.TextIOWrapper(io.BytesIO(b"tab\t\n"))
run("-")
