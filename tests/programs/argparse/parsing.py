import argparse

def run(parser, *cases):
    for args in cases:
        try:
            print(args, "->", parser.parse_args(args))
        except argparse.ArgumentError as e:
            print(args, "-> ArgumentError:", e)

def P(**kw):
    return argparse.ArgumentParser(prog="p", exit_on_error=False, **kw)

# Actions.
p = P()
p.add_argument("--store")
p.add_argument("--const", action="store_const", const=42)
p.add_argument("-t", action="store_true")
p.add_argument("-f", action="store_false")
p.add_argument("--app", action="append")
p.add_argument("--ac", action="append_const", const="k", dest="acs")
p.add_argument("-c", "--count", action="count")
p.add_argument("--ext", action="extend", nargs="+")
p.add_argument("--flag", action=argparse.BooleanOptionalAction)
run(p, [], ["--store", "v", "--const", "-t", "-f"],
    ["--app", "1", "--app=2", "--ac", "--ac"], ["-ccc", "--count", "-c"],
    ["--ext", "a", "b", "--ext", "c"], ["--flag"], ["--no-flag"],
    ["-tc"], ["--store=", "--sto", "abbrev"], ["-cfx"], ["--flag=1"])

# nargs.
p = P()
p.add_argument("--opt", nargs="?", const="C", default="D")
p.add_argument("--two", nargs=2)
p.add_argument("--star", nargs="*")
p.add_argument("--plus", nargs="+", type=int)
p.add_argument("pos")
p.add_argument("maybe", nargs="?", default="dflt")
run(p, ["a"], ["a", "b"], ["a", "--opt"], ["--opt", "x", "a"], ["a", "--two", "1", "2"],
    ["--star", "a"], ["a", "--star"], ["--plus", "1", "2", "a"], ["a", "--plus"],
    ["a", "--two", "1"], ["a", "--plus", "x"], [], ["a", "b", "c"])

p = P()
p.add_argument("first", nargs=2)
p.add_argument("many", nargs="+")
p.add_argument("last")
run(p, ["1", "2", "3", "4", "5"], ["1", "2", "3", "4"], ["1", "2", "3"])

p = P()
p.add_argument("-x")
p.add_argument("cmd")
p.add_argument("rest", nargs=argparse.REMAINDER)
run(p, ["run", "-x", "1", "--other"], ["-x", "1", "run", "a", "-x"])

# '--' makes the rest positional; negative numbers are values.
p = P()
p.add_argument("-n", type=float)
p.add_argument("items", nargs="*")
run(p, ["--", "-n", "--x"], ["-n", "-2.5", "-3", "--", "--", "a"], ["-n", "-.5", "-x"])
p.add_argument("-1", dest="one", action="store_true")
run(p, ["-1"], ["-n", "-1"])

# type, choices, default, required, dest, metavar.
p = P()
p.add_argument("--int", type=int, default="7")
p.add_argument("--ch", choices=["red", "green"])
p.add_argument("--num", type=int, choices=range(1, 4))
p.add_argument("--req", required=True, dest="needed", metavar="R")
def even(s):
    v = int(s)
    if v % 2:
        raise argparse.ArgumentTypeError("%d is odd" % v)
    return v
p.add_argument("--even", type=even)
run(p, ["--req", "r"], ["--req", "r", "--int", "3", "--ch", "green", "--num", "2", "--even", "4"],
    ["--ch", "blue", "--req", "r"], ["--num", "5", "--req", "r"], ["--int", "x", "--req", "r"],
    ["--even", "3", "--req", "r"], [])

# Mutually exclusive groups.
p = P()
g = p.add_mutually_exclusive_group(required=True)
g.add_argument("-a", action="store_true")
g.add_argument("-b", action="store_true")
g.add_argument("--c")
run(p, ["-a"], ["-b"], ["-a", "-b"], ["--c", "1", "-b"], [])

# Subparsers.
p = P()
p.add_argument("--top", action="store_true")
sub = p.add_subparsers(dest="command", required=True)
add = sub.add_parser("add", aliases=["a"], exit_on_error=False)
add.add_argument("x", type=int)
add.add_argument("--twice", action="store_true")
add.set_defaults(func="add-func")
rm = sub.add_parser("rm", exit_on_error=False)
rm.add_argument("names", nargs="+")
run(p, ["add", "1"], ["--top", "a", "2", "--twice"], ["rm", "x", "y"], ["nope"], [])
print(p.parse_known_args(["rm", "x", "--unknown", "z"]))
print(add.prog, rm.prog)

# parse_known_args, parse_intermixed_args, fromfile_prefix_chars.
p = P()
p.add_argument("--foo")
p.add_argument("cmd")
p.add_argument("rest", nargs="*", type=int)
print(p.parse_known_args(["--foo", "1", "c", "--bar", "5"]))
print(p.parse_known_args(["c", "1", "--foo", "f", "2", "3"]))
print(p.parse_intermixed_args(["c", "1", "--foo", "f", "2", "3"]))
import os
path = "/tmp/dz_argparse_args_%d" % os.getpid()
with open(path, "w") as f:
    f.write("--foo\nfrom file\ncmd\n")
p = P(fromfile_prefix_chars="@")
p.add_argument("--foo")
p.add_argument("cmd")
print(p.parse_args(["@" + path]))
os.remove(path)
try:
    p.parse_args(["@" + path])
except argparse.ArgumentError as e:
    print("ArgumentError:", str(e).replace(path, "PATH"))

# Defaults: set_defaults, get_default, argument_default, SUPPRESS.
p = P(argument_default=argparse.SUPPRESS)
p.add_argument("--a")
p.add_argument("--b", default=1)
p.set_defaults(extra="yes", b=2)
print(p.parse_args([]), p.get_default("b"), p.get_default("extra"))
ns = argparse.Namespace(a="preset")
print(p.parse_args([], namespace=ns) is ns, ns)

# prefix_chars and allow_abbrev.
p = P(prefix_chars="+/", allow_abbrev=False)
p.add_argument("+x", action="store_true")
p.add_argument("//long")
run(p, ["+x", "//long", "v"], ["//lo", "v"])
p = P()
p.add_argument("--foobar")
p.add_argument("--foobaz")
run(p, ["--foo", "1"], ["--foob=2"], ["--foobaz", "--", "x"])

# Namespace.
ns = argparse.Namespace(b=2, a=1, **{"odd-name": 3})
print(ns, "a" in ns, "z" in ns, ns == argparse.Namespace(a=1, b=2, **{"odd-name": 3}))

# Errors when declaring arguments.
for call in [lambda: P().add_argument("x", required=True),
             lambda: P().add_argument("--x", nargs=0),
             lambda: P().add_argument("--x", const=1),
             lambda: P().add_argument("--x", action="bogus"),
             lambda: P().add_argument("x", dest="y"),
             lambda: P().add_argument("--x", type="int"),
             lambda: P().add_argument("--x", nargs=2, metavar=("A", "B", "C")),
             lambda: P(add_help=False).add_argument("--x", action=argparse.BooleanOptionalAction, nargs=1)]:
    try:
        call()
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
q = P()
q.add_argument("-f", "--foo")
try:
    q.add_argument("--foo", "-f")
except argparse.ArgumentError as e:
    print("ArgumentError:", e)
q = P(conflict_handler="resolve")
old = q.add_argument("-f", "--foo", help="old")
new = q.add_argument("--foo", help="new")
# The older action keeps only the flag nobody took from it.
print(old.option_strings, new.option_strings)
print(q.format_help(), end="")
print(repr(argparse.FileType("w", encoding="utf-8")), argparse.FileType()("-") is __import__("sys").stdin)

# parents share their arguments, groups and defaults.
parent = argparse.ArgumentParser(add_help=False)
parent.add_argument("--verbose", action="store_true")
pg = parent.add_mutually_exclusive_group()
pg.add_argument("--json", action="store_true")
pg.add_argument("--xml", action="store_true")
parent.set_defaults(kind="parent")
child = P(parents=[parent])
child.add_argument("name")
run(child, ["--verbose", "n"], ["--json", "--xml", "n"])
try:
    P(parents=[argparse.ArgumentParser()])
except argparse.ArgumentError as e:
    print("ArgumentError:", e)

# convert_arg_line_to_args can split lines into several arguments.
class Words(argparse.ArgumentParser):
    def convert_arg_line_to_args(self, line):
        return line.split()
path = "/tmp/dz_argparse_words_%d" % os.getpid()
with open(path, "w") as f:
    f.write("--foo a b\n")
w = Words(prog="w", fromfile_prefix_chars="@")
w.add_argument("--foo", nargs="+")
print(w.parse_args(["@" + path]))
os.remove(path)

# A custom Action class.
class Upper(argparse.Action):
    def __call__(self, parser, namespace, values, option_string=None):
        setattr(namespace, self.dest, values.upper() + ("!" if option_string else ""))
p = P()
shout = p.add_argument("--shout", action=Upper)
p.add_argument("word", action=Upper)
print(p.parse_args(["--shout", "hi", "there"]))
print(repr(shout))
for help in ["50% of it", "%(nothing)s"]:
    try:
        P().add_argument("--x", help=help)
    except ValueError as e:
        print("ValueError:", e, type(e.__cause__).__name__)

# FileType opens the named file; failures name the file.
path = "/tmp/dz_argparse_ft_%d" % os.getpid()
with open(path, "w") as f:
    f.write("content")
p = P()
p.add_argument("infile", type=argparse.FileType("r", encoding="utf-8"))
ns = p.parse_args([path])
print(ns.infile.read(), ns.infile.name == path)
ns.infile.close()
os.remove(path)
try:
    p.parse_args([path])
except argparse.ArgumentError as e:
    print("ArgumentError:", str(e).replace(path, "PATH"))
