// CSV through the csv module and _csv, in a full interpreter (the library
// beside the build directory). The first four bytes choose the dialect
// (delimiter, quote character, escape character, then the flags, quoting
// mode and line terminator); the rest, decoded as UTF-8 with undecodable
// bytes as lone surrogates, is read as a file opened with newline="". A
// dialect the module refuses, and input it refuses with one of its own
// errors, are ordinary outcomes. Rows it reads are written back with the
// same dialect and must read back equal; only a number whose text holds a
// character the writer quotes comes back as its text.
#include <cstdio>
#include <string>

#include "fuzz/python_check.h"

namespace {

using namespace dz;

const char* const kCsvChecks = R"PY(
import csv, io

_CHARS = ',;\t|"\':. e-\\\x00\u00e9\u00c3'
_TERMS = ('\r\n', '\n', '\r')

def _dialect(a, b, c, f):
    opts = dict(delimiter=_CHARS[a % len(_CHARS)],
                quotechar=None if b >= 0xF0 else _CHARS[b % len(_CHARS)],
                escapechar=_CHARS[(c >> 1) % len(_CHARS)] if c & 1 else None,
                doublequote=bool(f & 1), skipinitialspace=bool(f & 2), strict=bool(f & 4),
                quoting=(f >> 3) % 6, lineterminator=_TERMS[(f >> 6) % 3])
    # A space delimiter that the reader skips cannot carry an empty field
    # without quotes.
    if (opts['delimiter'] == ' ' and opts['skipinitialspace']
            and opts['quoting'] in (csv.QUOTE_NONE, csv.QUOTE_STRINGS, csv.QUOTE_NOTNULL)):
        return None
    return opts

def check(data):
    if len(data) < 4:
        return
    opts = _dialect(data[0], data[1], data[2], data[3])
    if opts is None:
        return
    try:
        csv.reader([], **opts)
    except (TypeError, ValueError):
        return
    text = data[4:].decode('utf-8', 'surrogateescape')
    try:
        rows = list(csv.reader(io.StringIO(text, newline=''), **opts))
    except (csv.Error, ValueError):
        return
    out = io.StringIO()
    try:
        csv.writer(out, **opts).writerows(rows)
    except csv.Error:
        return
    except TypeError as e:
        if str(e) != 'quotechar must be set if quoting enabled':
            raise
        return
    written = out.getvalue()
    again = list(csv.reader(io.StringIO(written, newline=''), **opts))
    specials = set(opts['delimiter'] + '\r\n' + (opts['quotechar'] or ''))
    expected = [[str(v) if isinstance(v, float) and specials & set(str(v)) else v for v in row]
                for row in rows]
    if repr(again) != repr(expected):
        raise AssertionError('%r with %r wrote %r, which reads back as %r' % (rows, opts, written, again))
)PY";

}  // namespace

DZ_FUZZ_PYTHON_CHECKS(kCsvChecks, "csv", 0)
