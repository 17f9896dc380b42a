# A parser made with parents=[...] declares their arguments again: in
# sections of the same titles (new ones after its own, in the parents'
# order, kept even when empty), in exclusive sets like the parents', with
# the parents' set_defaults() values.
import argparse, os
os.environ["COLUMNS"] = "80"

base = argparse.ArgumentParser(add_help=False)
base.add_argument("--verbose", action="store_true", help="talk more")
base.add_argument("src", help="where from")
io = base.add_argument_group("input/output", "where data goes")
io.add_argument("--out", help="output file")
either = io.add_mutually_exclusive_group(required=True)
either.add_argument("--json", action="store_true")
either.add_argument("--csv", action="store_true")
base.add_argument_group("notes", "nothing but words here")
top = base.add_mutually_exclusive_group()
top.add_argument("--fast", action="store_true")
top.add_argument("--safe", action="store_true")
base.set_defaults(mode="base", owner="base")

extra = argparse.ArgumentParser(add_help=False)
extra.add_argument("--level", type=int, default=0)
extra.set_defaults(mode="extra")

child = argparse.ArgumentParser(prog="tool", parents=[base, extra],
                                exit_on_error=False)
# Everything after the usage: the sections in order.
print(child.format_help().split("\n\n", 1)[1], end="")
print("--")
for words in (["--json", "a"], ["a", "--csv", "--level", "3"], [], ["a"],
              ["a", "--json", "--csv"], ["a", "--csv", "--fast", "--safe"]):
    try:
        print(child.parse_args(words))
    except argparse.ArgumentError as err:
        print("error:", err)

# The same flag from two places is a conflict, reported for the second.
try:
    argparse.ArgumentParser(parents=[base, base])
except argparse.ArgumentError as err:
    print("error:", err)
