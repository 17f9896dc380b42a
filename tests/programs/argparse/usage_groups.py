# How mutually exclusive groups are drawn in a usage line.
import argparse

def P():
    return argparse.ArgumentParser(prog="p", add_help=False, exit_on_error=False)

# A group may hold a positional that can be left out.
p = P()
g = p.add_mutually_exclusive_group()
g.add_argument("--foo")
g.add_argument("bar", nargs="?")
print(p.format_usage(), end="")

# Members that are not next to each other are drawn one by one, in the
# order they were declared.
p = P()
g = p.add_mutually_exclusive_group()
g.add_argument("--p")
p.add_argument("--q")
g.add_argument("--r")
print(p.format_usage(), end="")

# A required group shows its hidden members neither in the usage nor in
# the error; one member shown needs no parentheses.
p = P()
g = p.add_mutually_exclusive_group(required=True)
g.add_argument("--only")
g.add_argument("--hidden", help=argparse.SUPPRESS)
print(p.format_usage(), end="")
try:
    p.parse_args([])
except argparse.ArgumentError as e:
    print(e)
p = P()
g = p.add_mutually_exclusive_group(required=True)
g.add_argument("-x", action="store_true")
g.add_argument("-y", nargs="+")
print(p.format_usage(), end="")
