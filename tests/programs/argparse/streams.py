# Where parser messages go: help and usage to sys.stdout (or the file
# given), errors and exit messages to sys.stderr.  A missing stream (None)
# shows nothing; a stream that fails to write does not keep error(),
# --help or --version from exiting with their status.
import argparse, io, sys

p = argparse.ArgumentParser(prog="p")
p.add_argument("--version", action="version", version="p 1.0")
p.add_argument("--old", action="store_true", deprecated=True)
p.add_argument("n", type=int)

real_out, real_err = sys.stdout, sys.stderr

def capture(call):
    """Run call with StringIO standard streams; report what each got."""
    sys.stdout, sys.stderr = io.StringIO(), io.StringIO()
    try:
        call()
        outcome = "returned"
    except SystemExit as e:
        outcome = f"exit {e.code}"
    finally:
        out, err = sys.stdout.getvalue(), sys.stderr.getvalue()
        sys.stdout, sys.stderr = real_out, real_err
    print(outcome, "| stdout:", repr(out), "| stderr:", repr(err))

capture(p.print_usage)
capture(lambda: p.exit(3, "bye\n"))
capture(lambda: p.parse_args(["x"]))
capture(lambda: p.parse_args(["--version"]))
side = io.StringIO()
capture(lambda: p.print_usage(side))
print("given file:", repr(side.getvalue()))

class Broken:
    def write(self, text):
        raise BrokenPipeError(32, "Broken pipe")

for missing in (None, Broken()):
    print("-- streams:", type(missing).__name__)
    for label, call in [("help", lambda: p.parse_args(["-h"])),
                        ("version", lambda: p.parse_args(["--version"])),
                        ("error", lambda: p.parse_args([])),
                        ("exit", lambda: p.exit(4, "message")),
                        ("warning", lambda: p.parse_args(["--old", "5"]))]:
        sys.stdout = sys.stderr = missing
        try:
            outcome = call()
        except SystemExit as e:
            outcome = f"exit {e.code}"
        finally:
            sys.stdout, sys.stderr = real_out, real_err
        print(label, outcome)
sys.stdout = None
p.print_help()
p.print_usage()
sys.stdout = real_out
print("done")
