# One word can hold several single-dash flags ('-xvf'), a flag with its
# value glued on ('-fout') or given with '=' ('-f=out', '--file=out').
import argparse

p = argparse.ArgumentParser(prog="p", exit_on_error=False, add_help=False)
p.add_argument("-x", action="store_true")
p.add_argument("-v", action="count")
p.add_argument("-f")
p.add_argument("-n", nargs=2)
p.add_argument("-o", nargs="?", const="C")
p.add_argument("--long", action="store_true")

def show(x=False, v=None, f=None, n=None, o=None, long=False):
    return argparse.Namespace(x=x, v=v, f=f, n=n, o=o, long=long)

cases = [
    (["-xvf", "out"], show(x=True, v=1, f="out")),
    (["-xvfout"], show(x=True, v=1, f="out")),
    (["-xf=out"], show(x=True, f="out")),
    (["-f=out"], show(f="out")),
    (["-fx"], show(f="x")),
    (["-vvv", "-v"], show(v=4)),
    (["-xo"], show(x=True, o="C")),
    (["-xo", "val"], show(x=True, o="val")),
    (["-xoval"], show(x=True, o="val")),
    (["-xn", "a", "b"], show(x=True, n=["a", "b"])),
    (["-xnab"], "argument -n: expected 2 arguments"),
    (["-xz"], "argument -x: ignored explicit argument 'z'"),
    (["-xvz"], "argument -v: ignored explicit argument 'z'"),
    (["-x=1"], "argument -x: ignored explicit argument '1'"),
    (["-x="], "argument -x: ignored explicit argument ''"),
    (["-xv=2"], "argument -v: ignored explicit argument '2'"),
    (["-x-v"], "argument -x: ignored explicit argument '-v'"),
    (["--long=yes"], "argument --long: ignored explicit argument 'yes'"),
    (["--lo"], show(long=True)),
]
for words, expected in cases:
    try:
        got = p.parse_args(words)
    except argparse.ArgumentError as err:
        got = str(err)
    print(words, "ok" if got == expected else f"WRONG: {got!r}")

# A word is read whole before any flag in it acts: a bad last flag means
# the earlier ones never run.
class Loud(argparse.Action):
    def __call__(self, parser, namespace, values, option_string=None):
        print("ran", option_string, values)

q = argparse.ArgumentParser(prog="q", exit_on_error=False, add_help=False)
q.add_argument("-a", action=Loud, nargs=0)
q.add_argument("-b", action=Loud, nargs=0)
q.add_argument("-c", action=Loud, nargs=1)
for words in (["-ab"], ["-abc", "v"], ["-abcv"], ["-abz"]):
    try:
        q.parse_args(words)
    except argparse.ArgumentError as err:
        print("error:", err)
