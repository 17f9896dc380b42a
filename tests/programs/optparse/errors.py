# Command-line errors: the usage line and "prog: error: ..." on stderr,
# exit status 2; --help and --version print on stdout and exit with 0.
import sys
from optparse import OptionParser, OptionValueError, SUPPRESS_USAGE

p = OptionParser(prog="prog", version="%prog 1.0")
p.add_option("-n", type="int")
p.add_option("-v", "--verbose", action="store_true")
p.add_option("--file")
p.add_option("--foo")
p.add_option("--point", type="int", nargs=2)
p.add_option("--mode", type="choice", choices=["a", "b"])
p.add_option("--ratio", type="float")
p.add_option("--z", type="complex")

def attempt(parser, args):
    try:
        parser.parse_args(args)
    except SystemExit as e:
        sys.stderr.flush()
        print("exit", e.code)
    else:
        print("no exit")

for args in (["-z"], ["-vz"], ["--nope"], ["-n"], ["--file"],
             ["--point", "1"], ["--verbose=yes"], ["-n", "abc"],
             ["--mode", "c"], ["--ratio", "half"], ["--z", "i"], ["--f"],
             ["--", "-z"]):
    attempt(p, args)
attempt(p, ["--version"])
attempt(p, ["-h"])
try:
    p.error("custom trouble")
except SystemExit as e:
    print("exit", e.code)
try:
    p.exit(3, "bye\n")
except SystemExit as e:
    print("exit", e.code)
try:
    p.exit()
except SystemExit as e:
    print("exit", e.code)
# A callback that refuses its value with OptionValueError ends the same way.
def refuse(option, opt, value, parser):
    raise OptionValueError(f"{opt} wants an even number, not {value}")
p.add_option("--even", type="int", action="callback", callback=refuse)
attempt(p, ["--even", "3"])
q = OptionParser(prog="quiet", usage=SUPPRESS_USAGE)
attempt(q, ["-x"])
# Uncaught: the program ends with status 2.
p.parse_args(["-n", "0x"])
