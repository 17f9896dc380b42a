import os, argparse
os.environ["COLUMNS"] = "80"

p = argparse.ArgumentParser(
    prog="tool",
    description="Process some files with options that are described below in more detail than fits on one line.",
    epilog="See the manual for more.")
p.add_argument("files", nargs="+", metavar="FILE", help="input files")
p.add_argument("--mode", choices=["fast", "slow"], default="fast",
               help="how to run (default: %(default)s; one of %(choices)s)")
p.add_argument("-o", "--output", metavar="PATH",
               help="where the results are written; when omitted, they are printed "
                    "on standard output instead of being saved")
p.add_argument("--point", nargs=2, metavar=("X", "Y"), type=int)
p.add_argument("--tags", nargs="*")
p.add_argument("--level", nargs="?", const=1, type=int)
p.add_argument("--secret", help=argparse.SUPPRESS)
p.add_argument("--version", action="version", version="%(prog)s 1.0")
g = p.add_argument_group("output control", "Options deciding what is shown.")
m = g.add_mutually_exclusive_group()
m.add_argument("-q", "--quiet", action="store_true", help="say nothing")
m.add_argument("-v", "--verbose", action="count", default=0, help="say more")
p.print_help()
print("--")
try:
    p.parse_args(["--version"])
except SystemExit as e:
    print("exit", e.code)

print("--")
p2 = argparse.ArgumentParser(prog="git")
p2.add_argument("--dir")
sub = p2.add_subparsers(title="commands", dest="cmd", help="what to do")
c = sub.add_parser("commit", help="record changes", aliases=["ci"])
c.add_argument("-m", "--message", required=True)
sub.add_parser("push", help="send changes")
sub.add_parser("hidden")
p2.print_help()
print("--")
c.print_help()

print("--")
class F(argparse.ArgumentDefaultsHelpFormatter, argparse.RawDescriptionHelpFormatter):
    pass
p3 = argparse.ArgumentParser(prog="fmt", formatter_class=F, add_help=False,
                             description="line one\n  indented line two")
p3.add_argument("--n", type=int, default=3, help="count")
p3.add_argument("--name", default="x")
p3.add_argument("pos", nargs="?", default="d", help="a positional")
p3.add_argument("req", help="required")
p3.print_help()

print("--")
tiny = argparse.ArgumentParser(prog="tiny")
try:
    tiny.parse_args(["-h"])
except SystemExit as e:
    print("exit", e.code)
p4 = argparse.ArgumentParser(prog="m", formatter_class=argparse.MetavarTypeHelpFormatter, add_help=False)
p4.add_argument("--w", type=float)
p4.add_argument("n", type=int)
print(p4.format_usage(), end="")
p5 = argparse.ArgumentParser(prog="r", formatter_class=argparse.RawTextHelpFormatter, add_help=False)
p5.add_argument("--x", help="first\n  second")
print(p5.format_help(), end="")
p6 = argparse.ArgumentParser(prog="u", usage="%(prog)s [options] name", add_help=False)
p6.add_argument("--b", action=argparse.BooleanOptionalAction, help="toggle")
r = p6.add_mutually_exclusive_group(required=True)
r.add_argument("--one", action="store_true")
r.add_argument("--two", action="store_true")
print(p6.format_help(), end="")
p6.usage = None
print(p6.format_usage(), end="")
print(repr(p6))
p7 = argparse.ArgumentParser(prog="p" * 60, add_help=False)
for name in ["alpha", "beta", "gamma", "delta", "epsilon", "zeta"]:
    p7.add_argument("--" + name)
p7.add_argument("src")
p7.add_argument("dst")
print(p7.format_usage(), end="")
