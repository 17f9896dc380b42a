"""CSV file reading and writing.

The reader and writer come from the native-level `_csv` module; this module
adds the dialect classes, DictReader, DictWriter and Sniffer.
"""

import re
from io import StringIO
from itertools import islice
from types import GenericAlias
import _csv

# The reader, the writer, their error and the dialect registry are native;
# this module hands them on under the same names.
reader, writer, Error = _csv.reader, _csv.writer, _csv.Error
register_dialect, unregister_dialect = _csv.register_dialect, _csv.unregister_dialect
get_dialect, list_dialects = _csv.get_dialect, _csv.list_dialects
field_size_limit, __version__ = _csv.field_size_limit, _csv.__version__

# The quoting modes, by value: 0 quotes only fields that need it, 1 every
# field, 2 every non-number, 3 none, 4 every str, 5 every non-None field.
QUOTE_MINIMAL = _csv.QUOTE_MINIMAL
QUOTE_ALL = _csv.QUOTE_ALL
QUOTE_NONNUMERIC = _csv.QUOTE_NONNUMERIC
QUOTE_NONE = _csv.QUOTE_NONE
QUOTE_STRINGS = _csv.QUOTE_STRINGS
QUOTE_NOTNULL = _csv.QUOTE_NOTNULL

__all__ = ["QUOTE_MINIMAL", "QUOTE_ALL", "QUOTE_NONNUMERIC", "QUOTE_NONE",
           "QUOTE_STRINGS", "QUOTE_NOTNULL",
           "Error", "Dialect", "excel", "excel_tab", "field_size_limit",
           "reader", "writer", "register_dialect", "get_dialect",
           "list_dialects", "Sniffer", "unregister_dialect",
           "DictReader", "DictWriter", "unix_dialect"]


class Dialect:
    """A CSV dialect written as a class: its class attributes are the
    reader and writer settings (delimiter, doublequote, escapechar,
    lineterminator, quotechar, quoting, skipinitialspace).

    Making an instance checks the settings; a class whose settings do not
    make a dialect raises Error then (or ValueError for characters that
    clash).
    """
    # Every setting starts unset; a subclass fills in the ones it needs.
    delimiter = doublequote = escapechar = lineterminator = None
    quotechar = quoting = skipinitialspace = None

    def __init__(self):
        # Building the native settings record from this instance is the
        # check: it rejects a missing or mistyped setting with TypeError,
        # which a dialect class reports as Error.
        try:
            _csv.Dialect(self)
        except TypeError as problem:
            raise Error(str(problem)) from None


class excel(Dialect):
    """Comma-separated fields, quoted with '"' only where needed and
    '""' for a quote inside; rows end in CRLF. Registered as "excel"."""
    delimiter = ','
    doublequote = True
    lineterminator = '\r\n'
    quotechar = '"'
    quoting = QUOTE_MINIMAL
    skipinitialspace = False


register_dialect("excel", excel)


class excel_tab(excel):
    """The excel dialect with tabs between fields. Registered as
    "excel-tab"."""
    delimiter = '\t'


register_dialect("excel-tab", excel_tab)


class unix_dialect(Dialect):
    """Comma-separated fields, every one quoted with '"'; rows end in LF.
    Registered as "unix"."""
    delimiter = ','
    doublequote = True
    lineterminator = '\n'
    quotechar = '"'
    quoting = QUOTE_ALL
    skipinitialspace = False


register_dialect("unix", unix_dialect)


def _settle_names(fieldnames):
    # A one-shot iterable of names (an iterator or generator, which has no
    # length) is read into a list so that every row can walk it again.
    if fieldnames is None or hasattr(fieldnames, "__len__"):
        return fieldnames
    return list(fieldnames)


class DictReader:
    """Reads CSV rows as dicts keyed by fieldnames (by default, the first
    row). Values beyond the names go in a list under restkey; names beyond
    the values get restval. Empty rows are skipped."""

    def __init__(self, f, fieldnames=None, restkey=None, restval=None,
                 dialect="excel", *args, **kwds):
        self.dialect = dialect
        self.reader = reader(f, dialect, *args, **kwds)
        self.restkey, self.restval = restkey, restval
        self._fieldnames = _settle_names(fieldnames)

    def __iter__(self):
        return self

    @property
    def line_num(self):
        # Counted by the wrapped reader, which has read every line so far.
        return self.reader.line_num

    @property
    def fieldnames(self):
        # Without names given, the first row read supplies them (None for
        # an empty input).
        if self._fieldnames is None:
            self._fieldnames = next(self.reader, None)
        return self._fieldnames

    @fieldnames.setter
    def fieldnames(self, value):
        self._fieldnames = value

    def __next__(self):
        names = self.fieldnames
        row = next(self.reader)
        while not row:
            row = next(self.reader)
        record = dict(zip(names, row))
        given = len(row)
        # Names past the row's end (duplicates too) take restval; fields
        # past the last name are gathered under restkey.
        for name in islice(names, given, None):
            record[name] = self.restval
        if given > len(names):
            record[self.restkey] = row[len(names):]
        return record

    __class_getitem__ = classmethod(GenericAlias)


class DictWriter:
    """Writes dicts as CSV rows, one field per name of fieldnames, in that
    order; a missing key writes restval. A key outside fieldnames raises
    ValueError when extrasaction is "raise" and is left out when it is
    "ignore" (either spelled in any case)."""

    def __init__(self, f, fieldnames, restval="", extrasaction="raise",
                 dialect="excel", *args, **kwds):
        if extrasaction.lower() not in ("raise", "ignore"):
            raise ValueError("extrasaction (%s) must be 'raise' or 'ignore'" % extrasaction)
        self.fieldnames = _settle_names(fieldnames)
        self.restval = restval
        self.extrasaction = extrasaction
        self.writer = writer(f, dialect, *args, **kwds)

    def writeheader(self):
        # The header row is the names themselves.
        return self.writer.writerow(list(self.fieldnames))

    def _fields_of(self, rowdict):
        if self.extrasaction.lower() == "raise":
            names = self.fieldnames
            unknown = [key for key in rowdict if key not in names]
            if unknown:
                raise ValueError("dict contains fields not in fieldnames: "
                                 + ", ".join(map(repr, unknown)))
        restval = self.restval
        return [rowdict.get(name, restval) for name in self.fieldnames]

    def writerow(self, rowdict):
        return self.writer.writerow(self._fields_of(rowdict))

    def writerows(self, rowdicts):
        return self.writer.writerows(self._fields_of(d) for d in rowdicts)

    __class_getitem__ = classmethod(GenericAlias)


_PREFERRED = [',', '\t', ';', ' ', ':']


def _is_number(text):
    try:
        float(text)
    except ValueError:
        return False
    return True


def _sample_lines(sample):
    # The first lines of the sample that hold more than blanks, up to 20.
    # The last line of a sample that stops mid-line may be cut short, so it
    # is left out unless it is the only one.
    lines = [ln for ln in sample.split('\n')[:20] if ln.strip()]
    if len(lines) > 1 and not sample.endswith('\n'):
        lines.pop()
    return lines


def _quoted_fields(sample):
    # A quoted field stands between a delimiter (or a line start) and a
    # delimiter (or a line end).  Returns the quote character, '"' or "'",
    # seen around more such fields ('' when neither is) and how often each
    # character stood right beside one of its fields.
    quote, found = '', []
    for q in ('"', "'"):
        qe = re.escape(q)
        pattern = re.compile(r'(?:^|([^\w\s' + qe + r']) ?)' + qe + r'[^' + qe + r'\n]*' + qe
                             + r'(?: ?([^\w\s' + qe + r'])|$)', re.MULTILINE)
        pairs = pattern.findall(sample)
        if len(pairs) > len(found):
            quote, found = q, pairs
    beside = {}
    for pair in found:
        for ch in pair:
            if ch:
                beside[ch] = beside.get(ch, 0) + 1
    return quote, beside


def _may_delimit(ch):
    # Characters that could separate fields when the caller names none.
    return ch == '\t' or (ch.isprintable() and not ch.isalnum() and ch not in '"\'')


class Sniffer:
    """Deduce the format of a CSV file from a sample of it."""

    def __init__(self):
        self.preferred = list(_PREFERRED)

    def sniff(self, sample, delimiters=None):
        """Return a Dialect subclass describing the sample."""
        quote, beside = _quoted_fields(sample)
        lines = _sample_lines(sample)
        delim = self._weigh(lines, beside, delimiters)
        settings = {"delimiter": delim, "doublequote": True, "escapechar": None,
                    "lineterminator": "\r\n", "quotechar": quote or '"',
                    "quoting": QUOTE_MINIMAL,
                    "skipinitialspace": self._spaced(delim, quote, sample, lines)}
        if quote and "\\" + quote in sample and quote * 2 not in sample:
            # Quotes inside fields are escaped by a backslash, not doubled.
            settings["doublequote"], settings["escapechar"] = False, "\\"
        return type("SniffedDialect", (Dialect,), settings)

    def _weigh(self, lines, beside, allowed):
        # Each candidate is weighed on both kinds of evidence together:
        # first how often it stood beside a quoted field, then whether it
        # occurs on every considered line (at least once) equally often;
        # the preferred list, then the character itself, settles ties.  A
        # candidate with neither kind of evidence cannot win.
        if allowed is not None:
            candidates = set(allowed)
        else:
            candidates = set(beside)
            for ln in lines:
                candidates.update(ch for ch in ln if _may_delimit(ch))
        best, best_weight = None, None
        for ch in sorted(candidates):
            votes = beside.get(ch, 0)
            steady = bool(lines) and ch in lines[0] and len({ln.count(ch) for ln in lines}) == 1
            if not votes and not steady:
                continue
            weight = (votes, steady, -self._rank(ch))
            if best is None or weight > best_weight:
                best, best_weight = ch, weight
        if best is None:
            raise Error("Could not determine delimiter")
        return best

    def _spaced(self, delim, quote, sample, lines):
        # Spaces after the delimiter are skipped when one stands between
        # the delimiter and a quoted field, or when every occurrence of the
        # delimiter on the considered lines is followed by one.
        if delim == ' ':
            return False
        if quote and re.search(re.escape(delim) + ' ' + re.escape(quote), sample):
            return True
        total = sum(ln.count(delim) for ln in lines)
        return total > 0 and total == sum(ln.count(delim + ' ') for ln in lines)

    def _rank(self, ch):
        try:
            return self.preferred.index(ch)
        except ValueError:
            return len(self.preferred)

    def has_header(self, sample):
        """Return True when the first row of the sample looks like a header."""
        # Up to 20 rows after the first, of the first row's width, are
        # compared with it column by column.
        table = reader(StringIO(sample), self.sniff(sample))
        header = next(table)
        columns = len(header)
        rows = list(islice((row for row in table if len(row) == columns), 20))
        if not rows:
            return False
        votes = 0
        for col in range(columns):
            values = [row[col] for row in rows]
            if all(_is_number(v) for v in values):
                votes += -1 if _is_number(header[col]) else 1
            elif any(len(v) != len(header[col]) for v in values):
                votes += 1
            else:
                votes -= 1
        return votes > 0
