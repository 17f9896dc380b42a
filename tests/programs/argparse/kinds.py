# Words for action= and type= (built in and added by register()), values
# kept as text without type=, --x/--no-x pairs, where add_subparsers()
# lists its commands, and which arguments count as used for exclusive sets.
import argparse

def P(**kw):
    return argparse.ArgumentParser(prog="p", exit_on_error=False, **kw)

def attempt(label, call):
    try:
        print(label, "->", call())
    except (ValueError, TypeError, argparse.ArgumentError) as e:
        print(label, "->", type(e).__name__, e)

# register(): a type word and an action word, used after they are added;
# an unregistered word is an error for either registry.
class Twice(argparse.Action):
    def __call__(self, parser, namespace, values, option_string=None):
        setattr(namespace, self.dest, values * 2)

p = P()
p.register("type", "hex", lambda text: int(text, 16))
p.register("action", "twice", Twice)
p.add_argument("--n", type="hex")
p.add_argument("--t", action="twice")
p.add_argument("plain", nargs="?", default="5")
p.add_argument("--d", default="7", action=None)
print(p.parse_args(["--n", "ff", "--t", "ab", "x"]))
print(p.parse_args([]))
attempt("bad hex", lambda: p.parse_args(["--n", "zz"]))
attempt("unknown type word", lambda: p.add_argument("--u", type="nope"))
attempt("unknown action word", lambda: p.add_argument("--v", action="nope"))
attempt("non-callable type", lambda: p.add_argument("--w", type=3))
# A register() of 'store' also changes arguments declared with no action.
q = P()
q.register("action", "store", Twice)
q.add_argument("--s")
print(q.parse_args(["--s", "xy"]))

# BooleanOptionalAction: each flag sets True, each --no- twin False.
b = P()
b.add_argument("-c", "--color", action=argparse.BooleanOptionalAction)
for words in (["-c"], ["--color"], ["--no-color"], ["--no-color", "-c"], []):
    print(words, b.parse_args(words))
print(b.format_usage(), end="")
attempt("--no- flag", lambda: P().add_argument(
    "--no-x", action=argparse.BooleanOptionalAction))

# add_subparsers(): listed under a heading when title or description is
# given, with 'subcommands' when only the description is; the commands'
# prog holds the positionals declared before.
for settings in ({}, {"title": "verbs"}, {"description": "pick one"}):
    s = P(add_help=False)
    s.add_argument("where")
    sub = s.add_subparsers(dest="cmd", **settings)
    go = sub.add_parser("go", aliases=["g"], help="move on")
    print(settings, go.prog)
    print(s.format_help())
print(s.parse_args(["here", "g"]))
attempt("unknown command", lambda: s.parse_args(["here", "stay"]))

# action= names the class of the sub-command argument, by class or word.
kind = type(P().add_subparsers())
class Noted(kind):
    def __call__(self, parser, namespace, values, option_string=None):
        print("command", values[0])
        super().__call__(parser, namespace, values, option_string)

n = P()
n.add_subparsers(dest="cmd", action=Noted).add_parser("run")
print(n.parse_args(["run"]))
print(type(P().add_subparsers(action="parsers")) is kind)

# Exclusive sets: an optional positional that got no words is not used,
# so an option of its set may still come; one that got a word is.
e = P()
either = e.add_mutually_exclusive_group(required=True)
either.add_argument("--a", action="store_true")
either.add_argument("pos", nargs="?")
for words in (["--a"], ["x"], ["x", "--a"], ["--a", "x"], []):
    attempt(words, lambda: e.parse_args(words))

# A command's help row is filled from the outer prog and the command's
# name; a hidden one is left out.
r = P(add_help=False)
rs = r.add_subparsers(title="verbs", metavar="VERB")
rs.add_parser("show", help="%(prog)s shows %(dest)s")
rs.add_parser("secret", help=argparse.SUPPRESS)
print(r.format_help())
