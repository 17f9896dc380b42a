"""Timing of small code snippets: Timer, timeit, repeat, default_timer and a command line.

default_timer is time.perf_counter.
"""

import sys
from builtins import compile as _compile, exec as _exec

import time as _time

__all__ = ["Timer", "timeit", "repeat", "default_timer"]

dummy_src_name = "<timeit-src>"
default_number = 1000000
default_repeat = 5

default_timer = _time.perf_counter

_template = """
def inner(_it, _timer{init}):
    {setup}
    _t0 = _timer()
    for _i in _it:
        {stmt}
        pass
    _t1 = _timer()
    return _t1 - _t0
"""


def reindent(src, indent):
    """Indent the continuation lines of src by indent spaces."""
    return src.replace("\n", "\n" + " " * indent)


class Timer:
    """Times a statement: setup runs once per timing, stmt number times in a loop.

    stmt and setup are source strings or callables without arguments; the code
    runs in the namespace globals (by default this module's own)."""

    def __init__(self, stmt="pass", setup="pass", timer=default_timer, globals=None):
        self.timer = timer
        local_ns = {}
        global_ns = _module_globals() if globals is None else globals
        init = ""
        if isinstance(setup, str):
            _compile(setup, dummy_src_name, "exec")
            stmtprefix = setup + "\n"
            setup = reindent(setup, 4)
        elif callable(setup):
            local_ns["_setup"] = setup
            init += ", _setup=_setup"
            stmtprefix = ""
            setup = "_setup()"
        else:
            raise ValueError("setup is neither a string nor callable")
        if isinstance(stmt, str):
            _compile(stmtprefix + stmt, dummy_src_name, "exec")
            stmt = reindent(stmt, 8)
        elif callable(stmt):
            local_ns["_stmt"] = stmt
            init += ", _stmt=_stmt"
            stmt = "_stmt()"
        else:
            raise ValueError("stmt is neither a string nor callable")
        src = _template.format(stmt=stmt, setup=setup, init=init)
        self.src = src
        code = _compile(src, dummy_src_name, "exec")
        _exec(code, global_ns, local_ns)
        self.inner = local_ns["inner"]

    def print_exc(self, file=None):
        """Print the traceback of the exception being handled (from timed code)."""
        import traceback
        traceback.print_exc(file=file)

    def timeit(self, number=default_number):
        """Seconds taken by number executions of the statement."""
        gc = sys.modules.get("gc")
        gcold = gc is not None and gc.isenabled()
        if gcold:
            gc.disable()
        try:
            timing = self.inner(range(number), self.timer)
        finally:
            if gcold:
                gc.enable()
        return timing

    def repeat(self, repeat=default_repeat, number=default_number):
        """A list of repeat timings, each of number executions."""
        return [self.timeit(number) for _ in range(repeat)]

    def autorange(self, callback=None):
        """Find a loop count (1, 2, 5, 10, 20, ...) taking at least 0.2 s: (count, seconds)."""
        i = 1
        while True:
            for j in (1, 2, 5):
                number = i * j
                time_taken = self.timeit(number)
                if callback:
                    callback(number, time_taken)
                if time_taken >= 0.2:
                    return (number, time_taken)
            i *= 10


def _module_globals():
    return globals()


def timeit(stmt="pass", setup="pass", timer=default_timer, number=default_number, globals=None):
    """Time stmt number times with a new Timer."""
    return Timer(stmt, setup, timer, globals).timeit(number)


def repeat(stmt="pass", setup="pass", timer=default_timer, repeat=default_repeat, number=default_number,
           globals=None):
    """Repeat timings of stmt with a new Timer."""
    return Timer(stmt, setup, timer, globals).repeat(repeat, number)


# Display units, largest first: a time is shown in the first one it reaches.
_units = {"sec": 1.0, "msec": 1e-3, "usec": 1e-6, "nsec": 1e-9}


def main(args=None, *, _wrap_timer=None):
    """The command line: [-n N] [-r N] [-s S] [-u U] [-v] [-h] [statement ...]."""
    if args is None:
        args = sys.argv[1:]
    number = 0
    repeat_count = default_repeat
    setup = []
    unit = None
    verbose = 0
    stmts = []
    i = 0
    while i < len(args):
        arg = args[i]
        if arg == "--":
            stmts.extend(args[i + 1:])
            break
        if arg in ("-h", "--help"):
            print(main.__doc__)
            return 0
        if arg in ("-v", "--verbose"):
            verbose += 1
        elif arg in ("-n", "-r", "-s", "-u", "--number", "--repeat", "--setup", "--unit"):
            if i + 1 >= len(args):
                print("option %s requires an argument" % arg, file=sys.stderr)
                return 2
            value = args[i + 1]
            i += 1
            if arg in ("-n", "--number"):
                number = int(value)
            elif arg in ("-r", "--repeat"):
                repeat_count = max(int(value), 1)
            elif arg in ("-s", "--setup"):
                setup.append(value)
            else:
                if value not in _units:
                    print("Unrecognized unit. Please select nsec, usec, msec, or sec.", file=sys.stderr)
                    return 2
                unit = value
        elif arg.startswith("-") and len(arg) > 1:
            print("option %s not recognized" % arg, file=sys.stderr)
            return 2
        else:
            stmts.append(arg)
        i += 1
    stmt = "\n".join(stmts) or "pass"
    setup_src = "\n".join(setup) or "pass"
    clock = default_timer if _wrap_timer is None else _wrap_timer(default_timer)
    timer = Timer(stmt, setup_src, clock)
    # The first -v shows the raw timings; each further one adds a digit.
    digits = 3 + max(verbose - 1, 0)
    try:
        if not number:
            number = _chosen_number(timer, verbose, digits)
        totals = timer.repeat(repeat_count, number)
    except BaseException:
        timer.print_exc()
        return 1
    if verbose:
        print("raw times:", ", ".join(_in_unit(total, unit, digits) for total in totals))
        print()
    per_loop = min(totals) / number
    print("%d %s, best of %d: %s per loop"
          % (number, _loops(number), len(totals), _in_unit(per_loop, unit, digits)))
    return None


def _loops(count):
    return "loop" if count == 1 else "loops"


def _in_unit(seconds, unit, digits):
    # seconds in the given unit, or else in the largest unit it reaches.
    if unit is None:
        unit = "nsec"
        for name, size in _units.items():
            if seconds >= size:
                unit = name
                break
    return "%.*g %s" % (digits, seconds / _units[unit], unit)


def _chosen_number(timer, verbose, digits):
    # The loop count autorange() settles on; with -v each trial is shown.
    report = None
    if verbose:
        def report(count, seconds):
            print("%d %s -> %.*g secs" % (count, _loops(count), digits, seconds))
    count = timer.autorange(report)[0]
    if verbose:
        print()
    return count


if __name__ == "__main__":
    sys.exit(main())
