"""A deterministic profiler in Python: times every function call of a
program through sys.setprofile and hands the totals to pstats."""

# Design
# ------
# While it runs, a Profile keeps a stack of open calls, `_open`: one list
# [key, started, spent_below] per call in progress, where `spent_below` is
# the time taken by calls made from it.  The stack starts empty; a return
# with nothing open (the one that leaves the code which switched profiling
# on) is not counted.  Keys are the (file, line, name) triples
# pstats uses; built-in functions get ("~", 0, "<built-in method
# MODULE.NAME>") and methods of objects ("~", 0, "<method 'NAME' of
# 'CLASS' objects>").  Totals live in `_tally`: key -> [primitive calls,
# calls, own time, cumulative time, {caller key: [the same four numbers]}].
# `_depth` counts how many calls of each key are open, so the cumulative
# time of a recursive function is taken from its outermost call only and
# its inner calls do not count as primitive.  create_stats() forgets the
# calls still open and turns the tallies into the `stats` dict of tuples
# that pstats reads and marshal writes.  run() and runctx() report what
# they measured however the statement ends, then let its exception go
# on.  A bias (seconds per event, see calibrate) is taken off every call's
# own time.

import sys
import time

__all__ = ["run", "runctx", "Profile"]


def run(statement, filename=None, sort=-1):
    """Profile exec(statement) in __main__'s namespace; write the stats to
    filename, or print them sorted by sort."""
    prof = Profile()
    try:
        prof.run(statement)
    finally:
        _report(prof, filename, sort)


def runctx(statement, globals, locals, filename=None, sort=-1):
    """Like run(), in the given namespaces."""
    prof = Profile()
    try:
        prof.runctx(statement, globals, locals)
    finally:
        _report(prof, filename, sort)


def _report(prof, filename, sort):
    # A file name gets the marshalled stats, no file name a printed table.
    if filename is None:
        prof.print_stats(sort)
    else:
        prof.dump_stats(filename)


class Profile:
    """Collects call counts and times; timer is a no-argument function
    giving seconds (time.process_time by default)."""

    bias = 0

    def __init__(self, timer=None, bias=None):
        self.timer = time.process_time if timer is None else timer
        if bias is not None:
            self.bias = bias
        self._open = []
        self._depth = {}
        self._tally = {}
        self.stats = {}

    # --- events ------------------------------------------------------------------

    def _event(self, frame, what, arg):
        now = self.timer()
        if what == "call":
            code = frame.f_code
            self._push((code.co_filename, code.co_firstlineno, code.co_name), now)
        elif what == "return":
            self._pop(now)
        elif what == "c_call":
            self._push(("~", 0, "<%s>" % _builtin_name(arg)), now)
        elif what == "c_return" or what == "c_exception":
            if self._open and self._open[-1][0][0] == "~":
                self._pop(now)

    def _push(self, key, now):
        self._open.append([key, now, 0.0])
        depth = self._depth
        depth[key] = depth.get(key, 0) + 1

    def _pop(self, now):
        if not self._open:
            return
        key, started, below = self._open.pop()
        elapsed = now - started
        own = elapsed - below - self.bias
        parent = self._open[-1] if self._open else None
        if parent is not None:
            parent[2] += elapsed
        depth = self._depth
        outermost = depth[key] == 1
        depth[key] -= 1
        row = self._tally.get(key)
        if row is None:
            row = self._tally[key] = [0, 0, 0.0, 0.0, {}]
        row[1] += 1
        row[2] += own
        if outermost:
            row[0] += 1
            row[3] += elapsed
        if parent is not None:
            link = row[4].get(parent[0])
            if link is None:
                link = row[4][parent[0]] = [0, 0, 0.0, 0.0]
            link[1] += 1
            link[2] += own
            if outermost:
                link[0] += 1
                link[3] += elapsed

    # --- switching on and off ------------------------------------------------------

    def enable(self):
        """Start profiling calls made from now on."""
        sys.setprofile(self._event)

    def disable(self):
        """Stop profiling."""
        sys.setprofile(None)

    def __enter__(self):
        self.enable()
        return self

    def __exit__(self, *exc_info):
        self.disable()

    # --- running code ----------------------------------------------------------------

    def run(self, cmd):
        """Profile exec(cmd) in __main__'s namespace; return self."""
        import __main__
        namespace = __main__.__dict__
        return self.runctx(cmd, namespace, namespace)

    def runctx(self, cmd, globals, locals):
        """Profile exec(cmd, globals, locals); return self."""
        if isinstance(cmd, str):
            cmd = compile(cmd, "<string>", "exec")
        sys.setprofile(self._event)
        try:
            exec(cmd, globals, locals)
        finally:
            sys.setprofile(None)
        return self

    def runcall(self, func, /, *args, **kwargs):
        """Profile func(*args, **kwargs) and return its result."""
        sys.setprofile(self._event)
        try:
            return func(*args, **kwargs)
        finally:
            sys.setprofile(None)

    # --- results ----------------------------------------------------------------------

    def create_stats(self):
        """Fill `stats` from the calls profiled so far.  Calls still open
        (the switch that turned profiling off, the code that called
        disable) have no end to time and are dropped."""
        while self._open:
            self._depth[self._open.pop()[0]] -= 1
        self.stats = {}
        for key, tally in self._tally.items():
            callers = {who: tuple(link) for who, link in tally[4].items()}
            self.stats[key] = (*tally[:4], callers)

    def print_stats(self, sort=-1):
        """Print the statistics table, sorted by sort (see pstats): one
        key, or a tuple of keys."""
        from pstats import Stats
        keys = sort if type(sort) is tuple else [sort]
        table = Stats(self)
        table.strip_dirs()
        table.sort_stats(*keys)
        table.print_stats()

    def dump_stats(self, filename):
        """Write the statistics to filename in the marshal format pstats reads."""
        import marshal
        self.create_stats()
        with open(filename, "wb") as f:
            marshal.dump(self.stats, f)

    # --- the profiler's own cost ---------------------------------------------------------

    def calibrate(self, calls, verbose=False):
        """Estimate the time the profiler adds to each event, in seconds:
        make `calls` calls of an empty function with and without the
        profiler and share the difference among the events.  The result
        is meant for the bias."""
        timer = self.timer

        def empty():
            return None

        def repeat(count):
            for _ in range(count):
                empty()

        start = timer()
        repeat(calls)
        plain = timer() - start
        start = timer()
        Profile(timer).runcall(repeat, calls)
        profiled = timer() - start
        # Each call of the empty function is two events, its call and return.
        per_event = (profiled - plain) / (2 * calls) if calls else 0.0
        if verbose:
            print("%d calls: %r s unprofiled, %r s profiled"
                  % (calls, plain, profiled))
            print("added per event: %r s" % per_event)
        return per_event


def _builtin_name(func):
    # "builtins.len" for a function of a module, "method 'append' of
    # 'list' objects" for a method of an object.
    name = getattr(func, "__qualname__", None) or getattr(func, "__name__", "?")
    owner = getattr(func, "__self__", None)
    if owner is None or isinstance(owner, type(sys)):
        module = getattr(func, "__module__", None)
        return "built-in method %s.%s" % (module, name) if module else \
            "built-in method %s" % name
    cls = owner if isinstance(owner, type) else type(owner)
    return "method '%s' of '%s' objects" % (name.rsplit(".", 1)[-1], cls.__name__)


def _command_line():
    import argparse
    parser = argparse.ArgumentParser(
        usage="profile.py [-o output_file_path] [-s sort] [-m module | scriptfile] [arg] ...")
    parser.add_argument("-o", "--outfile", help="Save stats to <outfile>")
    parser.add_argument("-m", dest="as_module", action="store_true",
                        help="Profile a library module.")
    parser.add_argument("-s", "--sort",
                        help="Sort order when printing to stdout, based on "
                             "pstats.Stats class")
    parser.add_argument("target", nargs="?")
    parser.add_argument("args", nargs="...")
    # Without -s the printed table is in standard-name order, as for run().
    parser.set_defaults(sort=-1)
    return parser


def _program(target, as_module):
    """The code the command line profiles and the globals it runs in.  The
    program runs as __main__ and sees its file and, for a module, its
    import details; a script's directory goes first on sys.path."""
    if as_module:
        import importlib.util
        found = importlib.util.find_spec(target)
        if found is None or found.loader is None:
            sys.exit("No module named %s" % target)
        code = found.loader.get_code(target)
        path, package = found.origin, found.parent
    else:
        import os
        sys.path.insert(0, os.path.dirname(target))
        with open(target, "rb") as f:
            code = compile(f.read(), target, "exec")
        found = package = None
        path = target
    return code, {"__name__": "__main__", "__file__": path,
                  "__spec__": found, "__package__": package}


def main():
    """Profile a script (or with -m a module) given on the command line,
    with the rest of the line as its sys.argv; print the table, or with -o
    save the statistics to a file."""
    parser = _command_line()
    opts = parser.parse_args()
    if opts.target is None:
        parser.print_usage()
        sys.exit(2)
    sys.argv[:] = [opts.target, *opts.args]
    code, namespace = _program(opts.target, opts.as_module)
    runctx(code, namespace, None, opts.outfile, opts.sort)


if __name__ == "__main__":
    main()
