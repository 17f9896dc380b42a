"""Timing of small code snippets: Timer, timeit, repeat, default_timer and a command line.

default_timer is time.perf_counter.
"""

import sys
from builtins import compile as _compile, exec as _exec
from itertools import repeat as _laps

import time as _time

__all__ = ["Timer", "timeit", "repeat", "default_timer"]

default_timer = _time.perf_counter

# Loop count and number of timings used when the caller names none.
_LOOPS = 1000000
_ROUNDS = 5

# The file name that compiled statement and setup text carries in code
# objects and tracebacks.
_SOURCE_NAME = "<timed statement>"


def _indented(text, margin):
    # Every line of text with margin put in front of it.
    return [margin + line for line in text.split("\n")]


def _checked(source, role):
    # Source text must compile on its own, as a module would: so a statement
    # such as `return`, `yield` or `break` that only the generated wrapper
    # would allow is refused here.
    if isinstance(source, str):
        _compile(source, _SOURCE_NAME, "exec")
        return source
    if callable(source):
        return source
    raise ValueError("%s is neither a string nor callable" % role)


def _generated(stmt, setup, namespace):
    # Source text for stmt (and setup, when it is text too) laid out as one
    # function of the clock and an iterator of laps that returns the two
    # clock readings around the loop. Returns the function and its text.
    lines = ["def __dz_timed(__dz_clock, __dz_laps):"]
    if setup is not None:
        lines += _indented(setup, " ")
    lines.append(" __dz_begin = __dz_clock()")
    lines.append(" for __dz_lap in __dz_laps:")
    # The leading `pass` keeps the loop valid when stmt holds only comments.
    lines.append("  pass")
    lines += _indented(stmt, "  ")
    lines.append(" return __dz_begin, __dz_clock()")
    text = "\n".join(lines) + "\n"
    module_code = _compile(text, _SOURCE_NAME, "exec")
    for const in module_code.co_consts:
        if isinstance(const, type(module_code)):
            return type(_generated)(const, namespace), text
    raise SystemError("timeit: no function in generated code")


def _called(stmt):
    # The timed loop for a callable statement: no code is generated.
    def timed(clock, laps):
        begin = clock()
        for _ in laps:
            stmt()
        return begin, clock()
    return timed


class Timer:
    """Times a statement: setup runs once per timing, stmt number times in a loop.

    stmt and setup are source strings or callables without arguments; the code
    runs in the namespace globals (by default this module's own)."""

    def __init__(self, stmt="pass", setup="pass", timer=default_timer, globals=None):
        self.timer = timer
        namespace = _module_globals() if globals is None else globals
        setup = _checked(setup, "setup")
        stmt = _checked(stmt, "stmt")
        # _before runs ahead of each timing, outside the generated function.
        self._before = None
        self._text = None
        if isinstance(stmt, str):
            inline_setup = setup if isinstance(setup, str) else None
            self._timed, self._text = _generated(stmt, inline_setup, namespace)
            if inline_setup is None:
                self._before = setup
        else:
            self._timed = _called(stmt)
            if isinstance(setup, str):
                setup_code = _compile(setup, _SOURCE_NAME, "exec")
                self._before = lambda: _exec(setup_code, namespace, {})
            else:
                self._before = setup

    def print_exc(self, file=None):
        """Print the traceback of the exception being handled, with the lines
        of the statement source shown where the timed code failed."""
        import linecache
        import traceback
        if self._text is None:
            traceback.print_exc(file=file)
            return
        lines = self._text.splitlines(True)
        missing = object()
        previous = linecache.cache.get(_SOURCE_NAME, missing)
        linecache.cache[_SOURCE_NAME] = (len(self._text), None, lines, _SOURCE_NAME)
        try:
            traceback.print_exc(file=file)
        finally:
            if previous is missing:
                linecache.cache.pop(_SOURCE_NAME, None)
            else:
                linecache.cache[_SOURCE_NAME] = previous

    def timeit(self, number=_LOOPS):
        """Seconds taken by number executions of the statement."""
        gc = sys.modules.get("gc")
        paused = gc is not None and gc.isenabled()
        if paused:
            gc.disable()
        try:
            if self._before is not None:
                self._before()
            begin, end = self._timed(self.timer, _laps(None, number))
        finally:
            if paused:
                gc.enable()
        return end - begin

    def repeat(self, repeat=_ROUNDS, number=_LOOPS):
        """A list of repeat timings, each of number executions."""
        return [self.timeit(number) for _ in range(repeat)]

    def autorange(self, callback=None):
        """Find a loop count (1, 2, 5, 10, 20, ...) taking at least 0.2 s: (count, seconds)."""
        for number in _trial_counts():
            seconds = self.timeit(number)
            if callback is not None:
                callback(number, seconds)
            if seconds >= 0.2:
                return (number, seconds)


def _trial_counts():
    # The loop counts autorange tries, without end: the k-th (from 0) is
    # the (k mod 3)-th of 1, 2, 5 times ten to the power k div 3.
    k = 0
    while True:
        power, step = divmod(k, 3)
        yield (1, 2, 5)[step] * 10 ** power
        k += 1


def _module_globals():
    return globals()


def timeit(stmt="pass", setup="pass", timer=default_timer, number=_LOOPS, globals=None):
    """Time stmt number times with a new Timer."""
    return Timer(stmt, setup, timer, globals).timeit(number)


def repeat(stmt="pass", setup="pass", timer=default_timer, repeat=_ROUNDS, number=_LOOPS,
           globals=None):
    """Repeat timings of stmt with a new Timer."""
    return Timer(stmt, setup, timer, globals).repeat(repeat, number)


# Display units, largest first: a time is shown in the first one it reaches.
_units = {"sec": 1.0, "msec": 1e-3, "usec": 1e-6, "nsec": 1e-9}


def main(args=None):
    """The command line: [-n N] [-r N] [-s S] [-u U] [-v] [-h] [statement ...]."""
    if args is None:
        args = sys.argv[1:]
    number = 0
    repeat_count = _ROUNDS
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
    # default_timer is read at each call, so a replacement set on the module is used.
    timer = Timer(stmt, setup_src, default_timer)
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
