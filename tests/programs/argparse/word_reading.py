# How each command-line word is read (option, negative number, value,
# option the parser lacks), on the cases the argparse reference gives,
# plus words led by a prefix character that hold whitespace.
import argparse

def run(parser, *cases, method="parse_args"):
    for args in cases:
        try:
            print(args, "->", getattr(parser, method)(args))
        except argparse.ArgumentError as e:
            print(args, "-> ArgumentError:", e)

def P(**kw):
    return argparse.ArgumentParser(prog="PROG", exit_on_error=False, **kw)

# Option value syntax: separate word, '=', glued to a short flag, and
# short flags sharing one prefix with only the last taking a value.
p = P()
p.add_argument("-x")
p.add_argument("--foo")
run(p, ["-x", "X"], ["--foo", "FOO"], ["--foo=FOO"], ["-xX"])
p = P()
p.add_argument("-x", action="store_true")
p.add_argument("-y", action="store_true")
p.add_argument("-z")
run(p, ["-xyzZ"])

# Arguments containing '-': negative numbers are values while no flag
# looks like one; once one does, such words are options.
p = P()
p.add_argument("-x")
p.add_argument("foo", nargs="?")
run(p, ["-x", "-1"], ["-x", "-1", "-5"])
p = P()
p.add_argument("-1", dest="one")
p.add_argument("foo", nargs="?")
run(p, ["-1", "X"], ["-1", "-1"], ["--", "-f"])
run(p, ["-2"], method="parse_known_args")

# Prefix matching: a unique prefix picks its flag, a shared one is an error.
p = P()
p.add_argument("-bacon")
p.add_argument("-badger")
run(p, "-bac MMM".split(), "-bad WOOD".split())
try:
    p.parse_args("-ba BA".split())
except argparse.ArgumentError as e:
    head, _, names = str(e).partition(" could match ")
    print(head, "|", sorted(names.split(", ")))

# allow_abbrev=False turns off prefixes but not grouped short flags.
p = P(allow_abbrev=False)
p.add_argument("--foobar", action="store_true")
p.add_argument("--foonley", action="store_false")
p.add_argument("-v", action="count")
run(p, ["--foon"], ["-vv"])

# parse_known_args leaves unknown options and extra values over.
p = P()
p.add_argument("--foo", action="store_true")
p.add_argument("bar")
run(p, ["--foo", "--badger", "BAR", "spam"], method="parse_known_args")

# Whitespace before any '=' makes a word led by '-' a value: flag names
# are single words, so it cannot be a mistyped option.  Whitespace only
# after '=' leaves it an option this parser lacks.  A lone '-' is always
# a value.
p = P()
p.add_argument("-x")
p.add_argument("pos", nargs="?")
run(p, ["-x", "-a b"], ["-x", "a b"], ["-x=-a b"], ["-x-a b"], ["--", "-a b"],
    ["-"], ["-x", "-"])
run(p, ["-a b"], ["-x", "1", "--no such"], ["-a\tb"], ["--no=such thing"],
    method="parse_known_args")
