# How words are shared out: positionals around options and '--', flags
# that take optional or several values, abbreviations, negative numbers,
# and a long word list.
import argparse

def run(parser, *cases, method="parse_args"):
    for args in cases:
        try:
            print(args, "->", getattr(parser, method)(args))
        except argparse.ArgumentError as e:
            print(args, "-> ArgumentError:", e)

def P(**kw):
    return argparse.ArgumentParser(prog="p", exit_on_error=False, **kw)

# Earlier positionals take as much as the later ones leave them.
p = P()
p.add_argument("a", nargs="?")
p.add_argument("b", nargs="*")
p.add_argument("c")
run(p, [], ["1"], ["1", "2"], ["1", "2", "3", "4"])

# A positional never reaches across an option; one that cannot be
# satisfied before it waits for the words after it.
p = P()
p.add_argument("a", nargs="*")
p.add_argument("b", nargs=2)
p.add_argument("-x", action="store_true")
run(p, ["1", "2", "3", "-x"], ["1", "-x", "2", "3"], ["-x", "1", "2"])

# '--' is dropped from a positional's words, but kept by REMAINDER.
p = P()
p.add_argument("a")
p.add_argument("rest", nargs=argparse.REMAINDER)
run(p, ["x", "--", "-y"], ["--", "x", "y"], ["x", "y", "--", "z"])

# Options never take '--'; a value in the same word counts as one value.
p = P()
p.add_argument("-x", nargs="?", const="C")
p.add_argument("--star", nargs="*")
p.add_argument("--two", nargs=2)
p.add_argument("pos", nargs="*")
run(p, ["-x", "--", "y"], ["--star", "--", "a"], ["--two=1"], ["-x="],
    ["--star=a"])

# Shortened flags must be unambiguous, single-dash ones included.
p = P()
p.add_argument("--foo")
p.add_argument("--foobar")
p.add_argument("-f", action="store_true")
p.add_argument("-foo2")
run(p, ["--foo", "1"], ["--fo", "1"], ["-fo", "1"])

# Once a flag looks like a negative number, such words are flags.
p = P()
p.add_argument("-5", action="store_true", dest="five")
p.add_argument("-n")
run(p, ["-n", "-5"], ["-5"], ["-n", "-7"])

# Intermixed parsing still honours '--'.
p = P()
p.add_argument("--x")
p.add_argument("first")
p.add_argument("rest", nargs="*")
run(p, ["a", "--x", "1", "b", "--", "-c"], method="parse_intermixed_args")

# A long command line is shared out like a short one.
p = P()
p.add_argument("first")
p.add_argument("files", nargs="*")
p.add_argument("last")
ns = p.parse_args(["w%d" % i for i in range(20000)])
print(ns.first, len(ns.files), ns.files[-1], ns.last)
