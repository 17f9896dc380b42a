"""IANA time zones from the system's TZif files.

ZoneInfo(key) reads the zone's file from the first directory of TZPATH that
has it.  Transitions listed in the file decide offsets within the table's
range; later times follow the POSIX TZ rule of the file's footer.
"""

import os
import bisect
from datetime import tzinfo, timedelta, datetime

__all__ = ["ZoneInfo", "reset_tzpath", "available_timezones",
           "ZoneInfoNotFoundError", "InvalidTZPathWarning"]


class ZoneInfoNotFoundError(KeyError):
    """No time zone file for the key was found on the time zone path."""


class InvalidTZPathWarning(RuntimeWarning):
    """A relative path in PYTHONTZPATH, which is ignored."""


# --- The search path -------------------------------------------------------

# The directories searched for zone files, in order; reset_tzpath() replaces
# the tuple.
TZPATH = ()


def _parse_path_list(text, from_env):
    """The absolute paths of an os.pathsep-separated list; relative ones
    are dropped, with one InvalidTZPathWarning naming them all when the
    list came from PYTHONTZPATH."""
    if not text:
        return ()
    entries = [p for p in text.split(os.pathsep) if p]
    relative = [p for p in entries if not os.path.isabs(p)]
    if relative and from_env:
        import warnings
        warnings.warn("PYTHONTZPATH may hold only absolute paths; ignoring %s"
                      % ", ".join(map(repr, relative)), InvalidTZPathWarning, stacklevel=4)
    return tuple(p for p in entries if os.path.isabs(p))


def reset_tzpath(to=None):
    """Sets TZPATH: to `to` (a sequence of absolute paths), else from the
    PYTHONTZPATH environment variable, else from the build configuration."""
    global TZPATH
    if to is not None:
        if isinstance(to, (str, bytes)):
            raise TypeError("tzpaths must be a list or tuple, not %s: %r"
                            % (type(to).__name__, to))
        to = tuple(to)
        for p in to:
            if not isinstance(p, str) and not hasattr(p, "__fspath__"):
                raise TypeError("tzpaths must contain str or path-like objects, not %s"
                                % type(p).__name__)
            if not os.path.isabs(p):
                raise ValueError("tzpaths must contain only absolute paths, not %r" % (p,))
        TZPATH = tuple(os.fspath(p) for p in to)
        return
    env = os.environ.get("PYTHONTZPATH")
    if env is not None:
        TZPATH = _parse_path_list(env, True)
        return
    try:
        import sysconfig
        configured = sysconfig.get_config_var("TZPATH")
    except ImportError:
        configured = None
    TZPATH = _parse_path_list(configured or "/usr/share/zoneinfo", False)


def _check_key(key):
    """Rejects keys that are not relative paths staying below a zone
    directory."""
    if not isinstance(key, str):
        raise TypeError("key must be a str, not %s" % type(key).__name__)
    if not key or key.startswith("/") or "\0" in key:
        raise ValueError("ZoneInfo keys must be relative paths, got: %r" % (key,))
    for part in key.split("/"):
        if part in ("", ".", ".."):
            raise ValueError("ZoneInfo keys must be normalized relative paths, got: %r" % (key,))


def _find_file(key):
    for root in TZPATH:
        path = os.path.join(root, key)
        if os.path.isfile(path):
            return path
    return None


def available_timezones():
    """The keys of every TZif file found on TZPATH."""
    keys = set()
    for root in TZPATH:
        if not os.path.isdir(root):
            continue
        for dirpath, dirnames, filenames in os.walk(root):
            if dirpath == root:
                # Alternative trees and the machine's own link are not keys.
                for skip in ("right", "posix"):
                    if skip in dirnames:
                        dirnames.remove(skip)
            for name in filenames:
                path = os.path.join(dirpath, name)
                key = os.path.relpath(path, root)
                if key in keys or key in ("posixrules", "localtime"):
                    continue
                try:
                    with open(path, "rb") as f:
                        if f.read(4) == b"TZif":
                            keys.add(key)
                except OSError:
                    pass
    return keys


# --- Reading TZif data -----------------------------------------------------

def _invalid(why):
    return ValueError("Invalid TZif file: " + why)


class _Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        end = self.pos + n
        if end > len(self.data):
            raise _invalid("unexpected end of data")
        chunk = self.data[self.pos:end]
        self.pos = end
        return chunk

    def ints(self, count, size, signed=True):
        raw = self.take(count * size)
        return [int.from_bytes(raw[i:i + size], "big", signed=signed)
                for i in range(0, count * size, size)]


def _read_block(r, time_size):
    """Transition times, their type indices and the types of one data block."""
    if r.take(4) != b"TZif":
        raise _invalid("magic not found")
    version = r.take(1)
    if version not in (b"\0", b"2", b"3", b"4"):
        raise _invalid("unknown version %r" % version)
    r.take(15)
    isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt = r.ints(6, 4, False)
    if typecnt == 0:
        raise _invalid("no local time types")
    if isutcnt not in (0, typecnt) or isstdcnt not in (0, typecnt):
        raise _invalid("bad indicator counts")
    times = r.ints(timecnt, time_size)
    indices = list(r.take(timecnt))
    types = []
    for _ in range(typecnt):
        raw = r.take(6)
        utoff = int.from_bytes(raw[0:4], "big", signed=True)
        if not -89999 <= utoff <= 93599:
            raise _invalid("UT offset out of range")
        isdst = raw[4]
        if isdst > 1:
            raise _invalid("bad DST flag")
        types.append((utoff, isdst, raw[5]))
    chars = r.take(charcnt)
    r.take(leapcnt * (time_size + 4) + isstdcnt + isutcnt)
    for i in indices:
        if i >= typecnt:
            raise _invalid("transition type index out of range")
    for i in range(1, timecnt):
        if times[i] <= times[i - 1]:
            raise _invalid("transition times not ascending")
    named = []
    for utoff, isdst, idx in types:
        if idx >= charcnt and charcnt:
            raise _invalid("designation index out of range")
        end = chars.find(b"\0", idx)
        if end < 0:
            end = len(chars)
        try:
            name = chars[idx:end].decode("ascii")
        except UnicodeDecodeError:
            raise _invalid("designation is not ASCII") from None
        named.append((utoff, isdst, name))
    return version, times, indices, named


def _parse_tzif(data):
    """(transition UTC times, type index per transition, types, footer rule)
    from the bytes of a TZif file."""
    r = _Reader(data)
    version, times, indices, types = _read_block(r, 4)
    footer = None
    if version != b"\0":
        version, times, indices, types = _read_block(r, 8)
        if r.take(1) != b"\n":
            raise _invalid("footer does not start with a newline")
        end = data.find(b"\n", r.pos)
        if end < 0:
            raise _invalid("footer does not end with a newline")
        text = data[r.pos:end]
        if text:
            try:
                footer = _PosixRule(text.decode("ascii"))
            except UnicodeDecodeError:
                raise _invalid("footer is not ASCII") from None
    return times, indices, types, footer


# --- POSIX TZ rules --------------------------------------------------------

def _ordinal(year, month, day):
    y = year - 1
    before = (0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334)[month]
    if month > 2 and _is_leap(year):
        before += 1
    return y * 365 + y // 4 - y // 100 + y // 400 + before + day


def _is_leap(year):
    return year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)


_EPOCH_ORD = 719163                  # 1970-01-01
_MONTH_DAYS = (0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)


def _wall_seconds(dt):
    """Seconds from 1970-01-01 00:00 to the reading of dt's clock, as if
    that clock kept UTC; the microseconds are dropped."""
    days = dt.toordinal() - _EPOCH_ORD
    return ((days * 24 + dt.hour) * 60 + dt.minute) * 60 + dt.second


_DURATIONS = {}


def _regime(offset, dst, name):
    """What a zone answers while one set of its rules holds:
    (utcoffset(), dst(), tzname(), the offset in seconds)."""
    spans = []
    for seconds in (offset, dst):
        span = _DURATIONS.get(seconds)
        if span is None:
            span = _DURATIONS[seconds] = timedelta(seconds=seconds)
        spans.append(span)
    return (spans[0], spans[1], name, offset)


class _Change:
    """A switch from regime `before` to regime `after` at UTC second `at`.

    On the wall clock it covers [low, high): the readings between the
    clock just before the switch and just after it.  Moving forward the
    clock skips them, moving back it shows them twice; either way a wall
    time in there means the regime before with fold 0 and the one after
    with fold 1."""

    __slots__ = ("at", "before", "after", "low", "high")

    def __init__(self, at, before, after):
        self.at = at
        self.before = before
        self.after = after
        self.low, self.high = sorted((at + before[3], at + after[3]))

    def wall_regime(self, w, fold):
        """The regime of wall time w, which is not below self.low, when no
        later change has begun."""
        return self.before if fold == 0 and w < self.high else self.after

    def shown_twice(self, u, regime):
        """Whether the wall time of UTC second u (at or after the switch)
        under `regime` was already shown before the switch."""
        return u + regime[3] < self.at + self.before[3]


class _PosixRule:
    """A TZ rule such as "EST5EDT,M3.2.0,M11.1.0": a standard offset and
    name, and optionally a DST offset and name with the dates and times it
    starts and ends each year."""

    def __init__(self, text):
        self.text = text
        self.pos = 0
        self.std_name = self._name()
        self.std = -self._offset(24)
        self.std_regime = _regime(self.std, 0, self.std_name)
        self.dst_regime = None
        if self.pos == len(text):
            return
        self.dst_name = self._name()
        self.dst = self.std + 3600
        if self.pos < len(text) and text[self.pos] != ",":
            self.dst = -self._offset(24)
        if self.pos >= len(text) or text[self.pos] != ",":
            raise self._bad()
        self.pos += 1
        self.start = self._date_time()
        if self.pos >= len(text) or text[self.pos] != ",":
            raise self._bad()
        self.pos += 1
        self.end = self._date_time()
        if self.pos != len(text):
            raise self._bad()
        self.dst_regime = _regime(self.dst, self.dst - self.std, self.dst_name)

    def _bad(self):
        return _invalid("bad TZ rule %r" % (self.text,))

    def _name(self):
        t = self.text
        if self.pos < len(t) and t[self.pos] == "<":
            end = t.find(">", self.pos)
            if end < 0:
                raise self._bad()
            name = t[self.pos + 1:end]
            self.pos = end + 1
        else:
            start = self.pos
            while self.pos < len(t) and t[self.pos].isalpha():
                self.pos += 1
            name = t[start:self.pos]
        if len(name) < 3:
            raise self._bad()
        return name

    def _number(self, limit):
        t = self.text
        start = self.pos
        while self.pos < len(t) and t[self.pos].isdigit() and self.pos - start < 3:
            self.pos += 1
        if self.pos == start:
            raise self._bad()
        n = int(t[start:self.pos])
        if n > limit:
            raise self._bad()
        return n

    def _offset(self, hour_limit):
        """Seconds of [+-]hh[:mm[:ss]]."""
        t = self.text
        sign = 1
        if self.pos < len(t) and t[self.pos] in "+-":
            if t[self.pos] == "-":
                sign = -1
            self.pos += 1
        seconds = self._number(hour_limit) * 3600
        for scale in (60, 1):
            if self.pos < len(t) and t[self.pos] == ":":
                self.pos += 1
                seconds += self._number(59) * scale
            else:
                break
        return sign * seconds

    def _date_time(self):
        """(kind, a, b, c, seconds after midnight) of Mm.w.d, Jn or n, with
        an optional /time."""
        t = self.text
        if self.pos < len(t) and t[self.pos] == "M":
            self.pos += 1
            month = self._number(12)
            parts = []
            for _ in range(2):
                if self.pos >= len(t) or t[self.pos] != ".":
                    raise self._bad()
                self.pos += 1
                parts.append(self._number(6))
            week, day = parts
            if month < 1 or not 1 <= week <= 5:
                raise self._bad()
            spec = ("M", month, week, day)
        elif self.pos < len(t) and t[self.pos] == "J":
            self.pos += 1
            n = self._number(365)
            if n < 1:
                raise self._bad()
            spec = ("J", n, 0, 0)
        else:
            spec = ("n", self._number(365), 0, 0)
        seconds = 7200
        if self.pos < len(t) and t[self.pos] == "/":
            self.pos += 1
            seconds = self._offset(167)
        return spec + (seconds,)

    def _day(self, spec, year):
        """The ordinal of the rule's day in year."""
        kind, a, b, c, _ = spec
        if kind == "M":
            first = _ordinal(year, a, 1)
            day = 1 + (c - first % 7) % 7 + 7 * (b - 1)
            dim = _MONTH_DAYS[a] + (1 if a == 2 and _is_leap(year) else 0)
            while day > dim:
                day -= 7
            return first + day - 1
        if kind == "J":
            n = a
            if n >= 60 and _is_leap(year):
                n += 1
            return _ordinal(year, 1, 1) + n - 1
        return _ordinal(year, 1, 1) + a

    def _changes_in(self, year):
        """The two changes of `year`: into DST and back out of it."""
        def utc_second(when, offset_before):
            return ((self._day(when, year) - _EPOCH_ORD) * 86400 + when[4]
                    - offset_before[3])
        return (_Change(utc_second(self.start, self.std_regime), self.std_regime,
                        self.dst_regime),
                _Change(utc_second(self.end, self.dst_regime), self.dst_regime,
                        self.std_regime))

    def _changes_near(self, seconds):
        """The changes of the years before, of and after the one holding
        `seconds` (since the epoch), in time order."""
        year = _year_of_ordinal(seconds // 86400 + _EPOCH_ORD)
        found = []
        for y in (year - 1, year, year + 1):
            found.extend(self._changes_in(y))
        found.sort(key=lambda change: change.at)
        return found

    def wall_regime(self, w, fold):
        """The regime in force at wall time w (seconds, see _wall_seconds)."""
        if self.dst_regime is None:
            return self.std_regime
        changes = self._changes_near(w)
        regime = changes[0].before
        for change in changes:
            if change.low > w:
                break
            regime = change.wall_regime(w, fold)
        return regime

    def utc_regime(self, u):
        """The regime in force at UTC second u, and the change that began
        it (None for a rule without DST)."""
        if self.dst_regime is None:
            return self.std_regime, None
        begun = None
        for change in self._changes_near(u + self.std_regime[3]):
            if change.at > u:
                break
            begun = change
        return begun.after, begun


def _year_of_ordinal(n):
    year = (n - 1) * 400 // 146097 + 1
    while _ordinal(year, 1, 1) > n:
        year -= 1
    while _ordinal(year + 1, 1, 1) <= n:
        year += 1
    return year


# --- ZoneInfo --------------------------------------------------------------

# How a ZoneInfo came to be; this decides how it pickles and, without a
# key, how it prints.
_SHARED = "shared"        # ZoneInfo(key): one instance per class and key
_PRIVATE = "private"      # ZoneInfo.no_cache(key): a fresh instance
_FROM_FILE = "file"       # ZoneInfo.from_file(): data from a file object

class _Shelf(dict):
    """The zones ZoneInfo(key) has handed out for one class, by key.  A
    missing key is opened on first use; should another thread have stored
    that key while the file was read, its zone stays the one handed out."""

    def __init__(self, zone_class):
        super().__init__()
        self.zone_class = zone_class

    def __missing__(self, key):
        opened = self.zone_class._open_key(key, _SHARED)
        return self.setdefault(key, opened)


# {class: _Shelf}.  Each class keeps its own, so a subclass never receives
# a ZoneInfo made for its base, and clear_cache() on one class leaves the
# others alone.
_shelves = {}


def _shelf_of(cls):
    shelf = _shelves.get(cls)
    if shelf is None:
        shelf = _shelves.setdefault(cls, _Shelf(cls))
    return shelf


class ZoneInfo(tzinfo):
    """The time zone of an IANA key such as "Europe/London"."""

    def __new__(cls, key):
        return _shelf_of(cls)[key]

    @classmethod
    def no_cache(cls, key):
        """A new ZoneInfo for key, bypassing and not filling the cache."""
        return cls._open_key(key, _PRIVATE)

    @classmethod
    def from_file(cls, file_obj, /, key=None):
        """A ZoneInfo from a binary file object holding TZif data."""
        data = file_obj.read()
        if not isinstance(data, bytes):
            raise TypeError("from_file() needs a binary file, read() returned %s"
                            % type(data).__name__)
        return cls._assemble(data, key, (_FROM_FILE, repr(file_obj)))

    @classmethod
    def clear_cache(cls, *, only_keys=None):
        """Empties the cache, or removes only the given keys."""
        shelf = _shelves.get(cls)
        if shelf is None:
            return
        if only_keys is None:
            shelf.clear()
            return
        for key in only_keys:
            shelf.pop(key, None)

    @classmethod
    def _open_key(cls, key, origin):
        _check_key(key)
        path = _find_file(key)
        if path is None:
            raise ZoneInfoNotFoundError("No time zone found with key %s" % key)
        with open(path, "rb") as f:
            data = f.read()
        return cls._assemble(data, key, (origin, None))

    @classmethod
    def _assemble(cls, data, key, provenance):
        """A new instance of cls for TZif data; `provenance` is (one of
        _SHARED, _PRIVATE, _FROM_FILE, the file's repr or None)."""
        zone = object.__new__(cls)
        zone._zone_key = key
        zone._provenance = provenance
        zone._setup(data)
        return zone

    def _setup(self, data):
        times, indices, types, footer = _parse_tzif(data)
        # The DST part of a DST type's offset: its offset less that of the
        # nearest standard type in force before it (or after, at the start).
        n = len(times)
        dst_of = [0] * n
        last_std = None
        for i in range(n):
            off, isdst, _ = types[indices[i]]
            if not isdst:
                last_std = off
            elif last_std is not None:
                dst_of[i] = off - last_std
        for i in range(n - 1, -1, -1):
            off, isdst, _ = types[indices[i]]
            if isdst and dst_of[i] == 0:
                later = next((types[indices[j]][0] for j in range(i + 1, n)
                              if not types[indices[j]][1]), None)
                if later is not None:
                    dst_of[i] = off - later
        # Before the first change the first type holds.
        first = types[0]
        self._first = _regime(first[0], 0, first[2])
        self._changes = []
        previous = self._first
        for k, (at, i) in enumerate(zip(times, indices)):
            offset, isdst, name = types[i]
            regime = _regime(offset, dst_of[k] if isdst else 0, name)
            self._changes.append(_Change(at, previous, regime))
            previous = regime
        # Sorted like the changes themselves, for bisection by UTC second
        # and by the wall time where each change's window opens.
        self._change_times = times
        self._window_lows = [change.low for change in self._changes]
        self._footer = footer

    @property
    def key(self):
        return self._zone_key

    def __str__(self):
        return repr(self) if self._zone_key is None else self._zone_key

    def __repr__(self):
        cls = type(self)
        if self._zone_key is None:
            # Only from_file() makes a zone without a key.
            return "%s.%s.from_file(%s)" % (cls.__module__, cls.__qualname__,
                                            self._provenance[1])
        return "%s.%s(key=%r)" % (cls.__module__, cls.__qualname__, self._zone_key)

    def __reduce__(self):
        # A zone pickles as the public call that gives it back: the class
        # itself for a shared zone (unpickling finds the shared instance),
        # no_cache for a private one.  Data read from a file has no key to
        # reload it by.
        origin = self._provenance[0]
        if origin == _SHARED:
            return (type(self), (self._zone_key,))
        if origin == _PRIVATE:
            return (type(self).no_cache, (self._zone_key,))
        raise TypeError("cannot pickle a ZoneInfo object made by from_file()")

    # Lookups.

    def _wall_regime(self, dt):
        """The regime in force at the wall time of dt (None for None)."""
        if dt is None:
            return None
        w = _wall_seconds(dt)
        fold = dt.fold
        changes = self._changes
        # How many changes have their window open by w; the latest of them
        # decides unless the rule of the footer takes over past the table.
        opened = bisect.bisect_right(self._window_lows, w)
        if opened:
            latest = changes[opened - 1]
            if fold == 0 and w < latest.high:
                return latest.before
        if opened == len(changes) and self._footer is not None:
            return self._footer.wall_regime(w, fold)
        return changes[opened - 1].after if opened else self._first

    def utcoffset(self, dt):
        regime = self._wall_regime(dt)
        return None if regime is None else regime[0]

    def dst(self, dt):
        regime = self._wall_regime(dt)
        return None if regime is None else regime[1]

    def tzname(self, dt):
        regime = self._wall_regime(dt)
        return None if regime is None else regime[2]

    def fromutc(self, dt):
        """The local time of dt, a UTC time with this zone attached, with
        fold set for the second of two equal wall times."""
        if not isinstance(dt, datetime):
            raise TypeError("fromutc() requires a datetime argument")
        if dt.tzinfo is not self:
            raise ValueError("dt.tzinfo is not self")
        u = _wall_seconds(dt)
        changes = self._changes
        passed = bisect.bisect_right(self._change_times, u)
        latest = changes[passed - 1] if passed else None
        if passed == len(changes) and self._footer is not None:
            regime, by_rule = self._footer.utc_regime(u)
            # The rule's own change counts once the table has nothing later.
            if by_rule is not None and (latest is None or by_rule.at >= latest.at):
                latest = by_rule
        else:
            regime = latest.after if latest else self._first
        local = dt + regime[0]
        if latest is not None and latest.shown_twice(u, regime):
            local = local.replace(fold=1)
        return local


reset_tzpath()
