# A program name that leaves too little room beside it for the widest usage
# piece gets its own row; the rest starts under it, options and positionals
# sharing a row only when together they fit.
import os
os.environ["COLUMNS"] = "40"
import argparse

name = "a-very-long-program-name-here"

p = argparse.ArgumentParser(prog=name, add_help=False)
p.add_argument("--alpha")
p.add_argument("--beta")
p.add_argument("src")
print(p.format_usage(), end="")

p = argparse.ArgumentParser(prog=name, add_help=False)
p.add_argument("--beta")
p.add_argument("src")
print(p.format_usage(), end="")

# A shorter name keeps the rest beside it, hanging under the first option.
p = argparse.ArgumentParser(prog="tool", add_help=False)
for flag in ("--alpha", "--beta", "--gamma"):
    p.add_argument(flag)
p.add_argument("src")
print(p.format_usage(), end="")
