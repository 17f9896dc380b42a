"""Reports on profiler statistics: load, merge, sort, restrict and print
the tables that profile.Profile collects."""

# Design
# ------
# A Stats object holds the profiler's dict, `stats`: (file, line, name) ->
# (primitive calls, calls, own time, cumulative time, {caller: numbers}),
# where a caller's numbers are the same four (or a bare call count in old
# files).  Loading and merging (`add`) fold another profile's dict into it;
# `_recount` refreshes the totals shown in the header.  `_order` is the
# sorted list of keys once sort_stats has run with keys (None before, and
# after a call with none).  Sorting works from `_ORDERS`, one entry per
# documented key: a function that reads a sortable value out of (key,
# row), whether bigger values come first, and the words the header uses;
# `_order_names` maps the arguments of sort_stats (names, abbreviations,
# one old number) to its entries.  Printing goes through `_chosen`, which
# applies the restrictions in turn (an int keeps that many lines, a float
# below 1 keeps that fraction, a str is a regular expression searched in the
# function's standard name) and says how the list was reduced.

import marshal
import os
import re
import sys
from dataclasses import dataclass
from enum import StrEnum
from functools import cmp_to_key

__all__ = ["Stats", "SortKey", "FunctionProfile", "StatsProfile"]


class SortKey(StrEnum):
    CALLS = "calls"
    CUMULATIVE = "cumulative"
    FILENAME = "filename"
    LINE = "line"
    NAME = "name"
    NFL = "nfl"
    PCALLS = "pcalls"
    STDNAME = "stdname"
    TIME = "time"


@dataclass(unsafe_hash=True)
class FunctionProfile:
    ncalls: str
    tottime: float
    percall_tottime: float
    cumtime: float
    percall_cumtime: float
    file_name: str
    line_number: int


@dataclass(unsafe_hash=True)
class StatsProfile:
    """The whole profile: total time and one FunctionProfile per function
    name."""
    total_tt: float
    func_profiles: dict


def _std_name(key):
    """How a function is shown: "file:line(name)", or "{name}" for the
    built-in entries."""
    filename, line, name = key
    if filename == "~" and line == 0:
        if name.startswith("<") and name.endswith(">"):
            return "{%s}" % name[1:-1]
        return name
    return "%s:%d(%s)" % (filename, line, name)


def _natural_cmp(a, b):
    return (a > b) - (a < b)


# key -> (value of (key, row), bigger first, header words)
_ORDERS = {
    "calls": (lambda k, r: r[1], True, "call count"),
    "ncalls": (lambda k, r: r[1], True, "call count"),
    "cumtime": (lambda k, r: r[3], True, "cumulative time"),
    "cumulative": (lambda k, r: r[3], True, "cumulative time"),
    "file": (lambda k, r: k[0], False, "file name"),
    "filename": (lambda k, r: k[0], False, "file name"),
    "line": (lambda k, r: k[1], False, "line number"),
    "module": (lambda k, r: k[0], False, "file name"),
    "name": (lambda k, r: k[2], False, "function name"),
    "nfl": (lambda k, r: (k[2], k[0], k[1]), False, "name/file/line"),
    "pcalls": (lambda k, r: r[0], True, "primitive call count"),
    "stdname": (lambda k, r: _std_name(k), False, "standard name"),
    "time": (lambda k, r: r[2], True, "internal time"),
    "tottime": (lambda k, r: r[2], True, "internal time"),
}

# The old integer arguments of sort_stats.
_NUMBERED = {-1: "stdname", 0: "calls", 1: "time", 2: "cumulative"}


def _order_name(word):
    """The _ORDERS entry a sort key names: the key itself, or the entries
    an abbreviation stands for when they all sort alike."""
    if word in _ORDERS:
        return word
    fits = sorted(n for n in _ORDERS if n.startswith(word))
    if not fits or len({_ORDERS[n][2] for n in fits}) > 1:
        raise KeyError(word)
    return fits[0]


def _order_names(fields):
    """The _ORDERS entries for the arguments of sort_stats.  A number is
    one of the old single-key orders and cannot be combined with others."""
    numbers = [f for f in fields if isinstance(f, int)]
    if not numbers:
        return [_order_name(str(f)) for f in fields]
    if len(fields) > 1:
        raise TypeError("Can't have mixed argument type")
    return [_NUMBERED[numbers[0]]]


def _cell(seconds):
    """A time column of the tables: eight wide with three decimals, or
    blank when there is no value."""
    return " " * 8 if seconds is None else format(seconds, "8.3f")


def _merge_numbers(a, b):
    if isinstance(a, tuple) or isinstance(b, tuple):
        if not isinstance(a, tuple):
            a = (a, a, 0.0, 0.0)
        if not isinstance(b, tuple):
            b = (b, b, 0.0, 0.0)
        return tuple(x + y for x, y in zip(a, b))
    return a + b


class Stats:
    """Profile statistics from files written by dump_stats, from Profile
    objects, or from other Stats."""

    def __init__(self, *args, stream=None):
        self.stream = sys.stdout if stream is None else stream
        self.stats = {}
        self._sources = []
        self._order = None
        self._order_words = ""
        self._calls = 0
        self._primitive = 0
        self.total_tt = 0.0
        if args:
            self.load_stats(args[0])
            self.add(*args[1:])

    # --- loading ---------------------------------------------------------------

    def load_stats(self, arg):
        """Replace the statistics with those of arg (a file name, a
        profiler or a Stats), and recount the totals."""
        self.stats = {}
        self._sources = []
        self._fold_in(arg)
        self._recount()

    def _fold_in(self, arg):
        if arg is None:
            return
        if isinstance(arg, Stats):
            source = arg.stats
            self._sources.extend(arg._sources)
        elif isinstance(arg, (str, bytes, os.PathLike)):
            with open(arg, "rb") as f:
                source = marshal.load(f)
            self._sources.append(os.fsdecode(arg))
        elif hasattr(arg, "create_stats"):
            arg.create_stats()
            source = arg.stats
        else:
            raise TypeError("Cannot create or construct a %r object from %r"
                            % (self.__class__, arg))
        mine = self.stats
        for key, (cc, nc, tt, ct, callers) in source.items():
            have = mine.get(key)
            if have is None:
                mine[key] = (cc, nc, tt, ct, dict(callers))
                continue
            merged = dict(have[4])
            for who, numbers in callers.items():
                merged[who] = (_merge_numbers(merged[who], numbers)
                               if who in merged else numbers)
            mine[key] = (have[0] + cc, have[1] + nc, have[2] + tt,
                         have[3] + ct, merged)

    def _recount(self):
        total = prim = 0
        tt = 0.0
        for key, (cc, nc, own, _, callers) in self.stats.items():
            total += nc
            prim += cc
            tt += own
        self._calls = total
        self._primitive = prim
        self.total_tt = tt

    def add(self, *arg_list):
        """Fold the statistics of each argument into these; return self."""
        for arg in arg_list:
            self._fold_in(arg)
        self._recount()
        self._order = None
        return self

    def dump_stats(self, filename):
        """Write the statistics to filename in the marshal format."""
        with open(filename, "wb") as f:
            marshal.dump(self.stats, f)

    # --- reshaping ---------------------------------------------------------------

    def strip_dirs(self):
        """Drop the directories from file names, merging functions whose
        names then coincide; return self.  The order is lost."""
        def short(key):
            return (os.path.basename(key[0]), key[1], key[2])

        old = self.stats
        self.stats = {}
        for key, (cc, nc, tt, ct, callers) in old.items():
            renamed = {}
            for who, numbers in callers.items():
                who = short(who)
                renamed[who] = (_merge_numbers(renamed[who], numbers)
                                if who in renamed else numbers)
            self._fold_in_row(short(key), (cc, nc, tt, ct, renamed))
        self._recount()
        self._order = None
        return self

    def _fold_in_row(self, key, row):
        have = self.stats.get(key)
        if have is None:
            self.stats[key] = row
            return
        merged = dict(have[4])
        for who, numbers in row[4].items():
            merged[who] = (_merge_numbers(merged[who], numbers)
                           if who in merged else numbers)
        self.stats[key] = (have[0] + row[0], have[1] + row[1],
                           have[2] + row[2], have[3] + row[3], merged)

    def sort_stats(self, *field):
        """Sort by the given keys (names of the documented keys, SortKey
        members, or one old-style integer); return self.  With no keys the
        listing is left unordered."""
        names = _order_names(field)
        if not names:
            self._order = None
            self._order_words = ""
            return self
        rows = self.stats

        def compare(a, b):
            for name in names:
                read, descending, _ = _ORDERS[name]
                c = _natural_cmp(read(a, rows[a]), read(b, rows[b]))
                if c:
                    return -c if descending else c
            return 0

        self._order = sorted(rows, key=cmp_to_key(compare))
        self._order_words = ", ".join(_ORDERS[n][2] for n in names)
        return self

    def reverse_order(self):
        """Reverse the current order; return self."""
        if self._order:
            self._order.reverse()
        return self

    def _callees(self):
        """Build the map from each function to the functions it called."""
        callees = {key: {} for key in self.stats}
        for key, row in self.stats.items():
            for who, numbers in row[4].items():
                callees.setdefault(who, {})[key] = numbers
        return callees

    # --- choosing what to print ------------------------------------------------------

    def _chosen(self, restrictions):
        """(message, functions) after applying the restrictions in turn."""
        if self._order:
            funcs = list(self._order)
            note = "   Ordered by: " + self._order_words + "\n"
        else:
            funcs = list(self.stats)
            note = "   Random listing order was used\n"
        for sel in restrictions:
            before = len(funcs)
            if isinstance(sel, str):
                try:
                    pattern = re.compile(sel)
                except re.error:
                    note += "   <Invalid regular expression %r>\n" % sel
                    return note, funcs
                funcs = [f for f in funcs if pattern.search(_std_name(f))]
            elif isinstance(sel, float) and 0.0 <= sel < 1.0:
                funcs = funcs[:int(before * sel + 0.5)]
            elif isinstance(sel, int) and 0 <= sel < before:
                funcs = funcs[:sel]
            else:
                continue
            if len(funcs) != before:
                note += ("   List reduced from %r to %r due to restriction <%r>\n"
                         % (before, len(funcs), sel))
        return note, funcs

    def _width(self, funcs):
        return max((len(_std_name(f)) for f in funcs), default=0)

    # --- printing -----------------------------------------------------------------------

    def _say(self, *parts, end="\n"):
        print(*parts, end=end, file=self.stream)

    def print_stats(self, *amount):
        """Print the header and one line per chosen function; return self."""
        for name in self._sources:
            self._say(name)
        if self._sources:
            self._say()
        indent = " " * 8
        calls = "%d function calls" % self._calls
        if self._calls != self._primitive:
            calls += " (%d primitive calls)" % self._primitive
        self._say(indent, calls, "in %.3f seconds" % self.total_tt)
        self._say()
        note, funcs = self._chosen(amount)
        self._say(note)
        if funcs:
            self._say("   ncalls  tottime  percall  cumtime  percall "
                      "filename:lineno(function)")
            for key in funcs:
                self._say(self._line(key))
            self._say()
            self._say()
        return self

    def _line(self, key):
        cc, nc, tt, ct, _ = self.stats[key]
        calls = str(nc) if nc == cc else "%d/%d" % (nc, cc)
        return "%s %s %s %s %s %s" % (
            calls.rjust(9), _cell(tt), _cell(tt / nc if nc else None),
            _cell(ct), _cell(ct / cc if cc else None), _std_name(key))

    def print_callees(self, *amount):
        """For each chosen function, list the functions it called."""
        note, funcs = self._chosen(amount)
        if funcs:
            callees = self._callees()
            self._relations(note, funcs, "called...", "->",
                            lambda key: callees.get(key, {}))
        return self

    def print_callers(self, *amount):
        """For each chosen function, list the functions that called it."""
        note, funcs = self._chosen(amount)
        if funcs:
            self._relations(note, funcs, "was called by...", "<-",
                            lambda key: self.stats[key][4])
        return self

    def _relations(self, note, funcs, title, arrow, links_of):
        self._say(note)
        width = self._width(funcs) + 1
        detailed = any(isinstance(n, tuple)
                       for key in funcs for n in links_of(key).values())
        self._say("Function ".ljust(width) + title)
        if detailed:
            self._say(" " * width + "    ncalls  tottime  cumtime")
        for key in funcs:
            links = links_of(key)
            head = _std_name(key).ljust(width) + arrow
            if not links:
                self._say(head)
                continue
            first = True
            for who in sorted(links, key=_std_name):
                numbers = links[who]
                if isinstance(numbers, tuple):
                    cc, nc, tt, ct = numbers
                    count = str(nc) if nc == cc else "%d/%d" % (nc, cc)
                    text = " ".join((count.rjust(3 * len(arrow)), _cell(tt),
                                     _cell(ct), _std_name(who)))
                else:
                    text = "%s(%r) %s" % (_std_name(who), numbers,
                                          _cell(self.stats[who][3]))
                if first:
                    self._say(head, text)
                    first = False
                else:
                    self._say(" " * (width + len(arrow)), text)
        self._say()
        self._say()

    # --- as data -------------------------------------------------------------------------

    def get_stats_profile(self):
        """The statistics as a StatsProfile, in the current order, keyed
        by function name."""
        order = self._order if self._order else list(self.stats)
        profiles = {}
        for key in order:
            cc, nc, tt, ct, _ = self.stats[key]
            name = key[2]
            ncalls = str(nc) if nc == cc else "%d/%d" % (nc, cc)
            profiles[name] = FunctionProfile(
                ncalls, round(tt, 3), round(tt / nc, 3) if nc else 0.0,
                round(ct, 3), round(ct / cc, 3) if cc else 0.0,
                key[0], key[1])
        return StatsProfile(round(self.total_tt, 3), profiles)

