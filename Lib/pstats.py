"""Reports on profiler statistics: load, merge, sort, restrict and print
the tables that profile.Profile collects."""

# Design
# ------
# A Stats object holds the profiler's dict, `stats`: (file, line, name) ->
# (primitive calls, calls, own time, cumulative time, {caller: the same
# four numbers}).  Loading, merging and strip_dirs all rebuild that dict
# the same way: every row is added into a working table of lists
# (`_absorb`), which is then frozen back into tuples and installed with
# fresh header totals.  Sort keys name `_Measure`s (the header's words,
# the direction, how to read a value); sort_stats applies them as stable
# sorts from the last key to the first and keeps the resulting key list
# in `_order` (None while unsorted).  Every report starts from
# `_selection`, which applies the restrictions in turn and returns the
# header's notes with the functions kept; the reports are built as lists
# of lines and written in one go.

import marshal
import math
import os
import re
import sys
from dataclasses import dataclass
from enum import StrEnum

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


def _label(key):
    """How a function is shown: "file:line(name)"; built-ins, which have
    no file ("~"), show their name in braces."""
    where, line, name = key
    if where == "~":
        return "{%s}" % name.removeprefix("<").removesuffix(">")
    return "%s:%d(%s)" % (where, line, name)


class _Measure:
    """One way of ordering the table: the words the header shows, whether
    larger values are listed first, and how to read the value."""

    def __init__(self, words, largest_first, read):
        self.words = words
        self.largest_first = largest_first
        self.read = read


# Every documented sort key names one of these.
_MEASURES = {
    "calls ncalls": _Measure("call count", True, lambda k, r: r[1]),
    "pcalls": _Measure("primitive call count", True, lambda k, r: r[0]),
    "time tottime": _Measure("internal time", True, lambda k, r: r[2]),
    "cumulative cumtime": _Measure("cumulative time", True,
                                   lambda k, r: r[3]),
    "file filename module": _Measure("file name", False, lambda k, r: k[0]),
    "line": _Measure("line number", False, lambda k, r: k[1]),
    "name": _Measure("function name", False, lambda k, r: k[2]),
    "nfl": _Measure("name/file/line", False, lambda k, r: (k[2], k[0], k[1])),
    "stdname": _Measure("standard name", False, lambda k, r: _label(k)),
}

# The integers sort_stats accepted before it took names.
_BY_NUMBER = {-1: "stdname", 0: "calls", 1: "time", 2: "cumulative"}


def _measure_for(word):
    """The measure a sort key names; any unambiguous beginning of a key
    will do."""
    found = {measure for names, measure in _MEASURES.items()
             if any(n.startswith(word) for n in names.split())}
    if len(found) != 1:
        raise KeyError(word)
    return found.pop()


def _measures_for(fields):
    if any(isinstance(f, int) for f in fields):
        if len(fields) != 1:
            raise TypeError("Can't have mixed argument type")
        fields = [_BY_NUMBER[fields[0]]]
    return [_measure_for(str(f)) for f in fields]


def _cell(seconds):
    """A time column of the tables: eight wide with three decimals, or
    blank when there is no value."""
    return " " * 8 if seconds is None else format(seconds, "8.3f")


def _calls_text(primitive, calls):
    # "calls/primitive" when recursion made them differ.
    return str(calls) if calls == primitive else "%d/%d" % (calls, primitive)


def _kept(rule, count):
    """How many of count lines a numeric restriction keeps: an int that
    many, a float in [0, 1) that fraction (rounded half up); anything
    else keeps them all."""
    if isinstance(rule, float):
        return math.floor(count * rule + 0.5) if 0.0 <= rule < 1.0 else count
    if isinstance(rule, int) and rule >= 0:
        return min(rule, count)
    return count


# While tables are merged each row is a mutable list, so the numbers can
# be added in place; callers' numbers too.  The finished table is frozen
# back into tuples.

def _absorb(work, key, row, rename=None):
    """Add a row of a stats dict into work under key.  rename, if given,
    maps the keys of the row's callers."""
    into = work.get(key)
    if into is None:
        into = work[key] = list(row[:4]) + [{}]
    else:
        for i in range(4):
            into[i] += row[i]
    links = into[4]
    for who, numbers in row[4].items():
        if rename is not None:
            who = rename(who)
        link = links.get(who)
        if link is None:
            links[who] = list(numbers)
        else:
            for i in range(4):
                link[i] += numbers[i]


def _frozen(work):
    return {key: (*row[:4], {who: tuple(link) for who, link in row[4].items()})
            for key, row in work.items()}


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

    # --- loading and merging ----------------------------------------------------

    def load_stats(self, arg):
        """Replace the statistics with those of arg (a file name, a
        profiler or a Stats), and recount the totals."""
        self.stats = {}
        self._sources = []
        self._merge([arg])

    def add(self, *arg_list):
        """Fold the statistics of each argument into these; return self."""
        self._merge(arg_list)
        self._order = None
        return self

    def _table_of(self, arg):
        """The stats dict arg stands for, noting the files it came from."""
        if isinstance(arg, Stats):
            self._sources.extend(arg._sources)
            return arg.stats
        if isinstance(arg, (str, bytes, os.PathLike)):
            with open(arg, "rb") as f:
                table = marshal.load(f)
            self._sources.append(os.fsdecode(arg))
            return table
        if hasattr(arg, "create_stats"):
            arg.create_stats()
            return arg.stats
        raise TypeError("Cannot create or construct a %r object from %r"
                        % (self.__class__, arg))

    def _merge(self, sources):
        work = {}
        for key, row in self.stats.items():
            _absorb(work, key, row)
        for arg in sources:
            if arg is not None:
                for key, row in self._table_of(arg).items():
                    _absorb(work, key, row)
        self._install(_frozen(work))

    def _install(self, table):
        # Take table as the statistics and bring the header's totals up to date.
        rows = table.values()
        self.stats = table
        self._primitive = sum(row[0] for row in rows)
        self._calls = sum(row[1] for row in rows)
        self.total_tt = sum((row[2] for row in rows), 0.0)

    def dump_stats(self, filename):
        """Write the statistics to filename in the marshal format."""
        with open(filename, "wb") as f:
            marshal.dump(self.stats, f)

    # --- reshaping -----------------------------------------------------------------

    def strip_dirs(self):
        """Drop the directories from file names, merging functions whose
        names then coincide; return self.  The order is lost."""
        def short(key):
            return (os.path.basename(key[0]),) + key[1:]

        work = {}
        for key, row in self.stats.items():
            _absorb(work, short(key), row, short)
        self._install(_frozen(work))
        self._order = None
        return self

    def sort_stats(self, *field):
        """Sort by the given keys (names of the documented keys, SortKey
        members, or one old-style integer); return self.  With no keys the
        listing is left unordered."""
        measures = _measures_for(field)
        if not measures:
            self._order = None
            self._order_words = ""
            return self
        rows = self.stats
        order = list(rows)
        # Stable sorts, least significant key first, give the order of
        # all the keys together.
        for m in reversed(measures):
            order.sort(key=lambda k, read=m.read: read(k, rows[k]),
                       reverse=m.largest_first)
        self._order = order
        self._order_words = ", ".join(m.words for m in measures)
        return self

    def reverse_order(self):
        """Reverse the current order; return self."""
        if self._order:
            self._order.reverse()
        return self

    # --- choosing what to print ---------------------------------------------------------

    def _selection(self, restrictions):
        """The functions to print, in order, and the lines telling how they
        were ordered and chosen.  A str keeps the functions whose shown
        name it matches as a regular expression; numbers are as _kept
        reads them.  A pattern that does not compile ends the choosing."""
        funcs = list(self._order or self.stats)
        if self._order:
            notes = ["Ordered by: " + self._order_words]
        else:
            notes = ["Random listing order was used"]
        for rule in restrictions:
            if isinstance(rule, str):
                try:
                    matches = re.compile(rule).search
                except re.error:
                    notes.append("<Invalid regular expression %r>" % rule)
                    break
                kept = [f for f in funcs if matches(_label(f))]
            else:
                kept = funcs[:_kept(rule, len(funcs))]
            if len(kept) != len(funcs):
                notes.append("List reduced from %r to %r due to "
                             "restriction <%r>" % (len(funcs), len(kept), rule))
            funcs = kept
        return ["   " + note for note in notes], funcs

    # --- printing ---------------------------------------------------------------------------

    def _emit(self, lines):
        self.stream.write("".join(line + "\n" for line in lines))

    def print_stats(self, *amount):
        """Print the header and one line per chosen function; return self."""
        report = list(self._sources)
        if report:
            report.append("")
        totals = "%d function calls" % self._calls
        if self._calls != self._primitive:
            totals += " (%d primitive calls)" % self._primitive
        report.append("%9s%s in %.3f seconds" % ("", totals, self.total_tt))
        notes, funcs = self._selection(amount)
        report += [""] + notes + [""]
        if funcs:
            report.append("   ncalls  tottime  percall  cumtime  percall "
                          "filename:lineno(function)")
            report += map(self._row_text, funcs)
            report += ["", ""]
        self._emit(report)
        return self

    def _row_text(self, key):
        row = self.stats[key]
        calls, own, cum = row[1], row[2], row[3]
        return "%9s %s %s %s %s %s" % (
            _calls_text(row[0], calls), _cell(own),
            _cell(own / calls if calls else None), _cell(cum),
            _cell(cum / row[0] if row[0] else None), _label(key))

    def print_callees(self, *amount):
        """For each chosen function, list the functions it called."""
        notes, funcs = self._selection(amount)
        if funcs:
            called = {}
            for key, row in self.stats.items():
                for who, numbers in row[4].items():
                    called.setdefault(who, {})[key] = numbers
            self._links_report(notes, funcs, "called...", "->",
                               lambda key: called.get(key, {}))
        return self

    def print_callers(self, *amount):
        """For each chosen function, list the functions that called it."""
        notes, funcs = self._selection(amount)
        if funcs:
            self._links_report(notes, funcs, "was called by...", "<-",
                               lambda key: self.stats[key][4])
        return self

    def _links_report(self, notes, funcs, title, arrow, links_of):
        # One block per function: its name and arrow, then one line per
        # linked function (calls, own time, cumulative time, name), the
        # first on the same line as the arrow.
        width = max(len(_label(f)) for f in funcs) + 1
        report = notes + ["", "Function ".ljust(width) + title]
        if any(links_of(f) for f in funcs):
            report.append(" " * width + "    ncalls  tottime  cumtime")
        for key in funcs:
            links = links_of(key)
            lead = _label(key).ljust(width) + arrow
            if not links:
                report.append(lead)
            for who in sorted(links, key=_label):
                numbers = links[who]
                report.append("%s %6s %s %s %s" % (
                    lead, _calls_text(numbers[0], numbers[1]),
                    _cell(numbers[2]), _cell(numbers[3]), _label(who)))
                lead = " " * len(lead)
        report += ["", ""]
        self._emit(report)

    # --- as data ---------------------------------------------------------------------------------

    def get_stats_profile(self):
        """The statistics as a StatsProfile, in the current order, keyed
        by function name."""
        profiles = {}
        for key in self._order or self.stats:
            primitive, calls, own, cum = self.stats[key][:4]
            profiles[key[2]] = FunctionProfile(
                _calls_text(primitive, calls), round(own, 3),
                round(own / calls, 3) if calls else 0.0, round(cum, 3),
                round(cum / primitive, 3) if primitive else 0.0,
                key[0], key[1])
        return StatsProfile(round(self.total_tt, 3), profiles)
