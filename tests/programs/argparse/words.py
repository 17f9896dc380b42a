# How words become options and values: flags sharing a word, values in the
# same word, '--', positionals around options, intermixed parsing, string
# defaults and deprecation warnings.
import argparse

def run(parser, *cases):
    for args in cases:
        try:
            print(args, "->", parser.parse_args(args))
        except argparse.ArgumentError as e:
            print(args, "-> ArgumentError:", e)

def P(**kw):
    return argparse.ArgumentParser(prog="p", exit_on_error=False, **kw)

# One-letter flags share a word; the rest of the word may be a value.
p = P()
p.add_argument("-t", action="store_true")
p.add_argument("-n", type=int)
p.add_argument("-s")
p.add_argument("-single")
p.add_argument("--foo")
run(p, ["-tn5"], ["-n=5"], ["-s-x"], ["-tsabc"], ["-ts"], ["-t=1"],
    ["-single=y"], ["-sin", "x"], ["--foo=a=b"])

# '--' is dropped once; later ones are values.  Before a subcommand name
# it is dropped too.
p = P()
p.add_argument("a", nargs=2)
p.add_argument("b", nargs="*")
run(p, ["1", "--", "2"], ["1", "2", "--", "-x", "--"])
p = P()
sub = p.add_subparsers(dest="cmd")
sub.add_parser("run").add_argument("rest", nargs="*")
run(p, ["--", "run", "a"], ["run", "--", "-v"])

# An optional positional can still get its value after an option.
p = P()
p.add_argument("--opt", nargs="?", const="C")
p.add_argument("pos")
p.add_argument("maybe", nargs="?")
run(p, ["a", "--opt", "x", "b"], ["a", "b", "--opt"])

# Intermixed: an unknown option does not stop the positionals.
p = P()
p.add_argument("--foo")
p.add_argument("cmd")
p.add_argument("rest", nargs="*")
print(p.parse_known_intermixed_args(["a", "--foo", "x", "b", "--unk", "c"]))

# A string default goes through type= only when it is used, and only if
# the namespace did not already hold a value.
p = P()
p.add_argument("--num", default="0x10", type=lambda s: int(s, 0))
p.add_argument("--bad", default="oops", type=int)
print(p.parse_args(["--bad", "1"]))
print(p.parse_args(["--bad", "2"], namespace=argparse.Namespace(num="kept")))
run(p, [])

# append starts from a copy of its default list.
shared = ["base"]
p = P()
p.add_argument("--add", action="append", default=shared)
print(p.parse_args(["--add", "x"]), shared)

# Deprecation warnings go to stderr, once per spelling of a flag; a
# deprecated subcommand is reported under the main program's name.
d = argparse.ArgumentParser(prog="d")
d.add_argument("--old", "-o", deprecated=True)
print(d.parse_args(["-o", "1", "--old", "2", "-o3"]))
c = argparse.ArgumentParser(prog="c")
cs = c.add_subparsers(dest="cmd")
cs.add_parser("fetch", aliases=["get"], deprecated=True)
print(c.parse_args(["get"]))
