# python -m random: with no option, one integer input acts as -i N, one float
# as -f N, other text (or several inputs) as -c.  An error from the draw
# itself, as for N = 0, is not hidden by falling back to another reading.
import contextlib
import io
import random

def run(seed, *argv):
    random.seed(seed)
    shown = io.StringIO()
    try:
        with contextlib.redirect_stdout(shown):
            value = random._command_line(list(argv))
    except ValueError as e:
        return "ValueError: %s" % e
    return value, shown.getvalue()

for bare, option in [(["6"], ["-i", "6"]), (["2.5"], ["-f", "2.5"]),
                     (["x", "y", "z"], ["-c", "x", "y", "z"]), (["0"], ["-i", "0"])]:
    got = run(8, *bare)
    print(bare, got == run(8, *option), got if isinstance(got, str) else type(got[0]).__name__)

value, shown = run(8, "6")
print(1 <= value <= 6, shown == "%d\n" % value, run(8, "word"), 0.0 <= run(3)[0] < 1.0)
