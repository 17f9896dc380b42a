# Help and usage details: required options, tuple metavars, fixed counts,
# %-expansion in texts, an untitled group, wrapping of long usage lines,
# usage=SUPPRESS, choices, defaults shown by ArgumentDefaultsHelpFormatter,
# other prefix characters and groups inherited from a parent.
import argparse, os
os.environ["COLUMNS"] = "60"

p = argparse.ArgumentParser(prog="prog", description="%(prog)s does things")
p.add_argument("--req", required=True, type=int,
               help="type %(type)s default %(default)s")
p.add_argument("--pair", nargs="*", metavar=("A", "B"))
p.add_argument("three", nargs=3)
p.add_argument("--xs", nargs=2, metavar=("LO", "HI"), help="range")
g = p.add_argument_group(argparse.SUPPRESS)
g.add_argument("--hidden-title", action="store_true", help="in untitled group")
p.print_help()
print("--")

# Positionals alone wrap after a short program name; options come first
# on rows of their own.
q = argparse.ArgumentParser(prog="q", add_help=False)
for name in ["first_long_positional", "second_long_positional",
             "third_long_positional"]:
    q.add_argument(name)
print(q.format_usage(), end="")
q.add_argument("--opt")
print(q.format_usage(), end="")
print("--")

u = argparse.ArgumentParser(prog="u", usage=argparse.SUPPRESS,
                            epilog="Bye %(prog)s.")
u.add_argument("kind", choices=["x", "y"], help="pick one of %(choices)s")
print(repr(u.format_usage()))
print(u.format_help(), end="")
print("--")

d = argparse.ArgumentParser(
    prog="d", formatter_class=argparse.ArgumentDefaultsHelpFormatter,
    add_help=False)
d.add_argument("--t", action="store_true", help="toggle")
d.add_argument("--s", default=argparse.SUPPRESS, help="nothing by default")
d.add_argument("many", nargs="*", default=["a"], help="items")
print(d.format_help(), end="")
print("--")

plus = argparse.ArgumentParser(prog="plus", prefix_chars="+")
plus.add_argument("+v", action="count")
print(plus.format_help(), end="")
print(plus.parse_args(["+vv", "+v"]))
print("--")

parent = argparse.ArgumentParser(add_help=False)
shared = parent.add_argument_group("shared", "from the parent")
shared.add_argument("--level", type=int, default=1)
either = shared.add_mutually_exclusive_group()
either.add_argument("--a", action="store_true")
either.add_argument("--b", action="store_true")
child = argparse.ArgumentParser(prog="child", parents=[parent],
                                exit_on_error=False)
print(child.format_help(), end="")
try:
    child.parse_args(["--a", "--b"])
except argparse.ArgumentError as e:
    print(e)
print("--")

# %(name)s in help: a converter by its name, a converter object as itself,
# choices as a list, and a suppressed default as nothing at all.
class Hex:
    def __call__(self, text):
        return int(text, 16)
    def __repr__(self):
        return "Hex()"

e = argparse.ArgumentParser(prog="e", add_help=False)
e.add_argument("--n", type=int, choices=[1, 2], help="%(type)s from %(choices)s")
e.add_argument("--f", type=Hex(), help="read with %(type)s")
e.add_argument("--s", default=argparse.SUPPRESS, help="default [%(default)s]")
print(e.format_help(), end="")
