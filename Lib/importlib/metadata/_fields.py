"""The core-metadata file of a distribution (METADATA or PKG-INFO) read
into a mapping-like object over its header fields."""

# Design
# ------
# The file is a block of `Key: value` lines (a line starting with a space or
# a tab continues the previous value), then an optional blank line and a
# free-text body, the long description.  `read_fields(text)` turns it into
# a flat list of (key, value) pairs in file order; repeated keys stay
# repeated, and the body, when there is one, becomes a trailing
# `Description` pair so that lookups and the JSON form both see it.
#
# `PackageMetadata` wraps that list.  Lookups compare keys case-blind; a
# second dict, built on first use, maps each lower-cased key to all its
# values so that repeated queries cost one dict probe.

import re

__all__ = ['PackageMetadata', 'read_fields']

# Fields the core-metadata format allows more than once; the JSON form
# gives each of them as a list.
_REPEATABLE = frozenset(key.lower() for key in (
    'Classifier', 'Dynamic', 'License-File', 'Obsoletes', 'Obsoletes-Dist',
    'Platform', 'Project-URL', 'Provides', 'Provides-Dist', 'Provides-Extra',
    'Requires', 'Requires-Dist', 'Requires-External', 'Supported-Platform',
))

_FIELD_LINE = re.compile(r'([\x21-\x39\x3b-\x7e]+):[ \t]*(.*)')
_BLANKS = re.compile(r'\s+')

# Old tools indent every continuation line of a long field by eight
# columns (often followed by '|'); at most that much is taken off.
_FOLD_INDENT = 8


def _unfold(first, more):
    """Join a field's first line and its continuation lines, taking off
    the indentation the folding added (at most eight columns)."""
    cut = _FOLD_INDENT
    for line in more:
        body = line.lstrip(' \t')
        if body:
            cut = min(cut, len(line) - len(body))
    return '\n'.join([first] + [line[cut:] for line in more])


def read_fields(text):
    """The (key, value) pairs of a metadata file, in file order; the body
    after the first blank line is given as a last 'Description' pair."""
    lines = text.splitlines()
    pairs = []
    key = None
    first = None
    more = []
    at = 0
    count = len(lines)
    while at < count:
        line = lines[at]
        if line[:1] in (' ', '\t') and key is not None and line.strip():
            more.append(line)
            at += 1
            continue
        if key is not None:
            pairs.append((key, _unfold(first, more) if more else first))
            key = None
            more = []
        if not line.strip():
            at += 1          # the separator line itself is not in the body
            break
        found = _FIELD_LINE.fullmatch(line)
        if found is None:
            break            # not a field: the body starts here
        key, first = found.group(1), found.group(2)
        at += 1
    if key is not None:
        pairs.append((key, _unfold(first, more) if more else first))
    if at < count:
        body = '\n'.join(lines[at:])
        if text.endswith(('\n', '\r')):
            body += '\n'
        if body.strip():
            pairs.append(('Description', body))
    return pairs


class PackageMetadata:
    """The header fields of a distribution's metadata. Keys are matched
    without regard to case; a field may occur several times."""

    __slots__ = ('_pairs', '_by_key')

    def __init__(self, pairs=()):
        self._pairs = list(pairs)
        self._by_key = None

    @classmethod
    def from_text(cls, text):
        """Metadata read from the text of a METADATA or PKG-INFO file."""
        return cls(read_fields(text))

    def _index(self):
        table = self._by_key
        if table is None:
            table = {}
            for key, value in self._pairs:
                table.setdefault(key.lower(), []).append(value)
            self._by_key = table
        return table

    def __len__(self):
        return len(self._pairs)

    def __iter__(self):
        return iter([key for key, _ in self._pairs])

    def __contains__(self, key):
        return isinstance(key, str) and key.lower() in self._index()

    def __getitem__(self, key):
        values = self._index().get(key.lower())
        if values is None:
            raise KeyError(key)
        return values[0]

    def get(self, key, default=None):
        """The first value of field `key`, or `default` when it is absent."""
        values = self._index().get(key.lower())
        return default if values is None else values[0]

    def get_all(self, key, failobj=None):
        """Every value of field `key` in file order, or `failobj` when the
        field is absent."""
        values = self._index().get(key.lower())
        return failobj if values is None else list(values)

    def keys(self):
        """The field names in file order, repeats included."""
        return [key for key, _ in self._pairs]

    def values(self):
        """The field values in file order."""
        return [value for _, value in self._pairs]

    def items(self):
        """The (name, value) pairs in file order."""
        return list(self._pairs)

    @property
    def json(self):
        """The fields as a dict in the JSON-compatible form: keys lower-cased
        with '-' turned to '_', repeatable fields as lists, Keywords split
        at whitespace, the body as 'description'."""
        table = self._index()
        result = {}
        for key, _ in self._pairs:
            low = key.lower()
            name = low.replace('-', '_')
            if name in result:
                continue
            values = table[low]
            if low in _REPEATABLE:
                result[name] = list(values)
            elif low == 'keywords':
                result[name] = _BLANKS.split(values[0])
            else:
                result[name] = values[0]
        return result

    def __repr__(self):
        return f'<{type(self).__name__} with {len(self._pairs)} fields>'
