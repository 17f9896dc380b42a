# Mistakes reported while declaring arguments, error names built from
# metavars, choices given as a string, sub-command leftovers, argument
# files naming further files, and a deprecated positional.
import argparse, io, os

def P(**kw):
    return argparse.ArgumentParser(prog="p", exit_on_error=False, **kw)

def run(parser, *cases):
    for args in cases:
        try:
            print(args, "->", parser.parse_args(args))
        except argparse.ArgumentError as e:
            print(args, "-> ArgumentError:", e, "|", e.argument_name)

p = P()
p.add_argument("-f", "--foo")
one = P().add_subparsers()
one.add_parser("a", aliases=["b"])
remainder = P()
remainder.add_argument("x", nargs=argparse.REMAINDER)
grouped = P()
either = grouped.add_mutually_exclusive_group()
either.add_argument("x", nargs="?")
either.add_argument("--y")
for call in [lambda: p.add_argument("--foo"),
             lambda: p.add_argument("foo", action="store_true"),
             lambda: p.add_argument("bar", nargs="*", metavar=("A", "B", "C")),
             lambda: p.add_argument("--bad", nargs="x"),
             lambda: p.add_argument("--", dest=None),
             lambda: p.add_argument("-"),
             lambda: p.add_argument("-y", "z"),
             lambda: p.add_argument("--ft", type=argparse.FileType),
             lambda: p.add_mutually_exclusive_group().add_argument(
                 "--r", required=True),
             lambda: argparse.ArgumentParser(conflict_handler="nope"),
             lambda: p.add_subparsers() and p.add_subparsers(),
             lambda: one.add_parser("a"),
             lambda: one.add_parser("c", aliases=["b"]),
             lambda: remainder.parse_intermixed_args([]),
             lambda: grouped.parse_intermixed_args([])]:
    try:
        call()
        print("accepted")
    except (ValueError, TypeError, argparse.ArgumentError) as e:
        print(type(e).__name__, e)

# Errors name a positional by its metavar; string choices are characters.
p = P()
p.add_argument("--c", choices="abc")
p.add_argument("pair", nargs="+", metavar=("X", "Y"), type=int)
run(p, ["1", "--c", "b"], ["1", "--c", "ab"], ["--c", "a"], ["z"])

# A required sub-command with no dest is named by its choices.
s = P()
sub = s.add_subparsers(required=True)
sub.add_parser("a")
sub.add_parser("b")
run(s, [])

# Words a sub-command does not know follow the main parser's own.
m = argparse.ArgumentParser(prog="m")
m.add_argument("--v", action="store_true")
m.add_subparsers(dest="cmd").add_parser("go").add_argument("n")
print(m.parse_known_args(["--zz", "go", "1", "--yy", "2"]))

# An argument file may name another one.
base = "/tmp/dz_argparse_decl_%d" % os.getpid()
with open(base + "a", "w") as f:
    f.write("-x\n1\n@%sb\n" % base)
with open(base + "b", "w") as f:
    f.write("pos\n")
p = argparse.ArgumentParser(prog="ff", fromfile_prefix_chars="@")
p.add_argument("-x")
p.add_argument("p")
print(p.parse_args(["@" + base + "a"]))
os.remove(base + "a")
os.remove(base + "b")

print(argparse.Namespace(a=1) == {"a": 1}, argparse.Namespace() != argparse.Namespace(x=1))
out = io.StringIO()
p.print_usage(out)
print(repr(out.getvalue()), p.get_default("x"), p.get_default("nothing"))

# A deprecated positional warns only when it receives words.
d = argparse.ArgumentParser(prog="d")
d.add_argument("old", nargs="?", deprecated=True)
print(d.parse_args([]))
print(d.parse_args(["x"]))

# FileType itself is deprecated, with a pending warning.
import warnings
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    argparse.FileType("r")
print([(w.category.__name__, str(w.message)) for w in caught])
