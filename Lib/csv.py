"""CSV file reading and writing.

The reader and writer come from the native-level `_csv` module; this module
adds the dialect classes, DictReader, DictWriter and Sniffer.
"""

import re
from io import StringIO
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
    """Describe a CSV dialect.

    Subclasses set the class attributes; the values are checked when a
    subclass is instantiated.
    """
    _name = ""
    _valid = False
    delimiter = None
    quotechar = None
    escapechar = None
    doublequote = None
    skipinitialspace = None
    lineterminator = None
    quoting = None

    def __init__(self):
        if self.__class__ != Dialect:
            self._valid = True
        self._validate()

    def _validate(self):
        try:
            _Dialect(self)
        except TypeError as e:
            raise Error(str(e)) from None


class excel(Dialect):
    """Describe the usual properties of Excel-generated CSV files."""
    delimiter = ','
    quotechar = '"'
    doublequote = True
    skipinitialspace = False
    lineterminator = '\r\n'
    quoting = QUOTE_MINIMAL


register_dialect("excel", excel)


class excel_tab(excel):
    """Describe the usual properties of Excel-generated TAB-delimited files."""
    delimiter = '\t'


register_dialect("excel-tab", excel_tab)


class unix_dialect(Dialect):
    """Describe the usual properties of Unix-generated CSV files."""
    delimiter = ','
    quotechar = '"'
    doublequote = True
    skipinitialspace = False
    lineterminator = '\n'
    quoting = QUOTE_ALL


register_dialect("unix", unix_dialect)


class DictReader:
    def __init__(self, f, fieldnames=None, restkey=None, restval=None,
                 dialect="excel", *args, **kwds):
        if fieldnames is not None and iter(fieldnames) is fieldnames:
            fieldnames = list(fieldnames)
        self._fieldnames = fieldnames
        self.restkey = restkey
        self.restval = restval
        self.reader = reader(f, dialect, *args, **kwds)
        self.dialect = dialect
        self.line_num = 0

    def __iter__(self):
        return self

    @property
    def fieldnames(self):
        if self._fieldnames is None:
            try:
                self._fieldnames = next(self.reader)
            except StopIteration:
                pass
        self.line_num = self.reader.line_num
        return self._fieldnames

    @fieldnames.setter
    def fieldnames(self, value):
        self._fieldnames = value

    def __next__(self):
        if self.line_num == 0:
            # Reading the names consumes the header line.
            self.fieldnames
        row = next(self.reader)
        self.line_num = self.reader.line_num
        # Blank lines separate nothing: skip them.
        while row == []:
            row = next(self.reader)
        self.line_num = self.reader.line_num
        d = dict(zip(self.fieldnames, row))
        lf = len(self.fieldnames)
        lr = len(row)
        if lf < lr:
            d[self.restkey] = row[lf:]
        elif lf > lr:
            for key in self.fieldnames[lr:]:
                d[key] = self.restval
        return d

    __class_getitem__ = classmethod(lambda cls, item: cls)


class DictWriter:
    def __init__(self, f, fieldnames, restval="", extrasaction="raise",
                 dialect="excel", *args, **kwds):
        if fieldnames is not None and iter(fieldnames) is fieldnames:
            fieldnames = list(fieldnames)
        self.fieldnames = fieldnames
        self.restval = restval
        if extrasaction.lower() not in ("raise", "ignore"):
            raise ValueError("extrasaction (%s) must be 'raise' or 'ignore'" % extrasaction)
        self.extrasaction = extrasaction
        self.writer = writer(f, dialect, *args, **kwds)

    def writeheader(self):
        header = dict(zip(self.fieldnames, self.fieldnames))
        return self.writerow(header)

    def _dict_to_list(self, rowdict):
        if self.extrasaction == "raise":
            wrong = [k for k in rowdict if k not in self.fieldnames]
            if wrong:
                raise ValueError("dict contains fields not in fieldnames: "
                                 + ", ".join([repr(x) for x in wrong]))
        return (rowdict.get(key, self.restval) for key in self.fieldnames)

    def writerow(self, rowdict):
        return self.writer.writerow(self._dict_to_list(rowdict))

    def writerows(self, rowdicts):
        return self.writer.writerows(map(self._dict_to_list, rowdicts))

    __class_getitem__ = classmethod(lambda cls, item: cls)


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
