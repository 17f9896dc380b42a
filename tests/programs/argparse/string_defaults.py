# A string default is parsed as if given on the command line: converted by
# type once, and only when nothing in the parse stored to its destination.
import argparse

def P():
    return argparse.ArgumentParser(prog="p", exit_on_error=False)

def attempt(parser, words, namespace=None):
    try:
        print(words, "->", parser.parse_args(words, namespace))
    except argparse.ArgumentError as err:
        print(words, "-> error:", err)

calls = []
def shout(text):
    calls.append(text)
    return text.upper()

p = P()
p.add_argument("--name", type=shout, default="anon")
p.add_argument("--n", type=int, default="oops")
p.add_argument("--k", type=str, default=5)
p.add_argument("--level", type=int, default="1")
p.add_argument("--quiet", dest="level", action="store_const", const="0")
p.add_argument("size", nargs="?", type=int, default="9")
for words in (["--n", "2"], ["--n", "2", "--name", "bob"], []):
    attempt(p, words)
    print("  type called with", calls)
    calls.clear()
attempt(p, ["--n", "2", "--quiet"])
# What the caller's namespace already holds stays as it is.
attempt(p, ["--name", "x"], argparse.Namespace(n="12", level="3"))

# A sub-command's values win over the outer parser's string defaults.
p = P()
p.add_argument("--x", type=int, default="1")
sub = p.add_subparsers(dest="cmd")
go = sub.add_parser("go")
go.set_defaults(x="from go")
sub.add_parser("stay")
attempt(p, ["go"])
attempt(p, ["stay"])
