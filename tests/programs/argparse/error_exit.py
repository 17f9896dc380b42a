import argparse, os
os.environ["COLUMNS"] = "80"
p = argparse.ArgumentParser(prog="copy", description="Copy things.")
p.add_argument("-n", type=int, help="how many")
p.add_argument("src")
p.add_argument("dst")
print(p.parse_args(["a", "b"]))
# Errors print the usage and "prog: error: message" on stderr, exit 2.
try:
    p.parse_args(["a"])
except SystemExit as e:
    print("exit", e.code)
try:
    p.parse_args(["-n", "many", "a", "b"])
except SystemExit as e:
    print("exit", e.code)
# A sub-command's error shows the sub-command's usage.
q = argparse.ArgumentParser(prog="vc")
s = q.add_subparsers(dest="cmd")
s.add_parser("log").add_argument("--limit", type=int)
try:
    q.parse_args(["log", "--limit"])
except SystemExit as e:
    print("exit", e.code)
# A deprecated option warns once on stderr.
d = argparse.ArgumentParser(prog="dep", add_help=False)
d.add_argument("--old", action="store_true", deprecated=True)
print(d.parse_args(["--old", "--old"]))
# The last one is not caught: the program ends with status 2.
p.parse_args(["a", "b", "c", "--x"])
print("not reached")
