"""CSV file reading and writing.

The reader and writer come from the native-level `_csv` module; this module
adds the dialect classes, DictReader, DictWriter and Sniffer.
"""

import re
from io import StringIO
from types import GenericAlias
from _csv import (Error, __version__, writer, reader, register_dialect,
                  unregister_dialect, get_dialect, list_dialects,
                  field_size_limit, QUOTE_MINIMAL, QUOTE_ALL, QUOTE_NONNUMERIC,
                  QUOTE_NONE, QUOTE_STRINGS, QUOTE_NOTNULL)
from _csv import Dialect as _Dialect

__all__ = ["QUOTE_MINIMAL", "QUOTE_ALL", "QUOTE_NONNUMERIC", "QUOTE_NONE",
           "QUOTE_STRINGS", "QUOTE_NOTNULL",
           "Error", "Dialect", "excel", "excel_tab", "field_size_limit",
           "reader", "writer", "register_dialect", "get_dialect",
           "list_dialects", "Sniffer", "unregister_dialect",
           "DictReader", "DictWriter", "unix_dialect"]


class Dialect:
    """A CSV dialect written as a class: its class attributes are the
    reader and writer settings (delimiter, quotechar, escapechar,
    doublequote, skipinitialspace, lineterminator, quoting).

    Making an instance checks the settings; a class whose settings do not
    make a dialect raises Error then (or ValueError for characters that
    clash).
    """
    delimiter = None
    quotechar = None
    escapechar = None
    doublequote = None
    skipinitialspace = None
    lineterminator = None
    quoting = None

    def __init__(self):
        # The native dialect record reads the same attributes and refuses a
        # missing or mistyped one with TypeError, reported here as Error.
        try:
            _Dialect(self)
        except TypeError as problem:
            raise Error(str(problem)) from None


class excel(Dialect):
    """Comma-separated fields, quoted with '"' only where needed and
    '""' for a quote inside; rows end in CRLF. Registered as "excel"."""
    delimiter = ','
    quotechar = '"'
    doublequote = True
    skipinitialspace = False
    lineterminator = '\r\n'
    quoting = QUOTE_MINIMAL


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
    quotechar = '"'
    doublequote = True
    skipinitialspace = False
    lineterminator = '\n'
    quoting = QUOTE_ALL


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
        self._fieldnames = _settle_names(fieldnames)
        self.restkey = restkey
        self.restval = restval
        self.reader = reader(f, dialect, *args, **kwds)
        self.dialect = dialect
        self.line_num = 0

    def __iter__(self):
        return self

    @property
    def fieldnames(self):
        # Without names given, the first row read supplies them (None for
        # an empty input).
        if self._fieldnames is None:
            self._fieldnames = next(self.reader, None)
        self.line_num = self.reader.line_num
        return self._fieldnames

    @fieldnames.setter
    def fieldnames(self, value):
        self._fieldnames = value

    def __next__(self):
        names = self.fieldnames
        row = []
        while not row:
            row = next(self.reader)
            self.line_num = self.reader.line_num
        values = iter(row)
        record = {}
        for name in names:
            record[name] = next(values, self.restval)
        surplus = list(values)
        if surplus:
            record[self.restkey] = surplus
        return record

    __class_getitem__ = classmethod(GenericAlias)


class DictWriter:
    """Writes dicts as CSV rows, one field per name of fieldnames, in that
    order; a missing key writes restval. A key outside fieldnames raises
    ValueError when extrasaction is "raise" and is left out when it is
    "ignore"."""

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
        if self.extrasaction == "raise":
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


class Sniffer:
    """Deduce the format of a CSV file from a sample of it."""

    def __init__(self):
        self.preferred = list(_PREFERRED)

    def sniff(self, sample, delimiters=None):
        """Return a Dialect subclass describing the sample."""
        quotechar, delimiter, skipinitialspace = self._guess_quote(sample, delimiters)
        if not delimiter:
            delimiter, skipinitialspace = self._guess_delimiter(sample, delimiters)
        if not delimiter:
            raise Error("Could not determine delimiter")
        doublequote, escapechar = True, None
        if quotechar:
            if "\\" + quotechar in sample and quotechar * 2 not in sample:
                doublequote, escapechar = False, "\\"

        class dialect(Dialect):
            _name = "sniffed"
            lineterminator = '\r\n'
            quoting = QUOTE_MINIMAL

        dialect.delimiter = delimiter
        dialect.quotechar = quotechar or '"'
        dialect.doublequote = doublequote
        dialect.escapechar = escapechar
        dialect.skipinitialspace = skipinitialspace
        return dialect

    def _guess_quote(self, sample, delimiters):
        # A quoted field stands between a delimiter (or a line start) and a
        # delimiter (or a line end).
        best = None
        for q in ('"', "'"):
            qe = re.escape(q)
            pattern = re.compile(r'(?:^|([^\w\s' + qe + r']) ?)' + qe + r'[^' + qe + r'\n]*' + qe
                                 + r'(?: ?([^\w\s' + qe + r'])|$)', re.MULTILINE)
            found = pattern.findall(sample)
            if found and (best is None or len(found) > len(best[1])):
                best = (q, found)
        if best is None:
            return '', '', False
        q, found = best
        counts = {}
        for before, after in found:
            for d in (before, after):
                if d and d != '\n' and (delimiters is None or d in delimiters):
                    counts[d] = counts.get(d, 0) + 1
        if not counts:
            return q, '', False
        delim = max(counts, key=lambda d: (counts[d], -self._rank(d)))
        skip = re.search(re.escape(delim) + ' ' + re.escape(q), sample) is not None
        return q, delim, skip

    def _rank(self, ch):
        try:
            return self.preferred.index(ch)
        except ValueError:
            return len(self.preferred)

    def _guess_delimiter(self, sample, delimiters):
        lines = [ln for ln in sample.split('\n')[:20] if ln.strip()]
        if not lines:
            return '', False
        if len(lines) > 1 and not sample.endswith('\n'):
            # The last line of a sample may be cut short.
            lines = lines[:-1]
        if delimiters is not None:
            candidates = list(delimiters)
        else:
            candidates = sorted({ch for ln in lines for ch in ln
                                 if not ch.isalnum() and ch not in '"\'\r\n'
                                 and ch.isprintable() or ch == '\t'})
        consistent = []
        for ch in candidates:
            counts = [ln.count(ch) for ln in lines]
            if counts[0] > 0 and all(c == counts[0] for c in counts):
                consistent.append(ch)
        if not consistent:
            return '', False
        delim = min(consistent, key=lambda d: (self._rank(d), d))
        skip = all(ln.count(delim) == ln.count(delim + ' ') for ln in lines) and delim != ' '
        return delim, skip

    def has_header(self, sample):
        """Return True when the first row of the sample looks like a header."""
        rdr = reader(StringIO(sample), self.sniff(sample))
        header = next(rdr)
        columns = len(header)
        rows = []
        for row in rdr:
            if len(rows) >= 20:
                break
            if len(row) == columns:
                rows.append(row)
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
