"""The core-metadata file of a distribution (METADATA or PKG-INFO) read
into a mapping-like object over its header fields."""

# Design
# ------
# The file is a block of `Key: value` lines, then an optional blank line and a
# free-text body, the long description.  `read_fields(text)` turns it into
# a flat list of (key, value) pairs in file order; repeated keys stay
# repeated, and the body, when there is one, becomes a trailing
# `Description` pair so that lookups and the JSON form both see it.
#
# A field may be folded over several lines: every line after its first
# starts with a space or a tab.  The value keeps those line breaks.  The
# leading whitespace that all of a field's continuation lines share is
# folding, not text, and is taken off; whatever a line has beyond it stays,
# so indented text inside a value keeps its shape.  A folded Description
# field is commonly written with whitespace and a '|' before every further
# line (which lets blank and indented lines survive the folding); when all
# its continuation lines have that form, the whitespace and the '|' are
# what is taken off.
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

_PIPE_MARGIN = re.compile(r'[ \t]*\|')


def _margin(lines):
    """The number of leading characters all of `lines` share that are
    spaces or tabs."""
    shared = None
    for line in lines:
        lead = line[:len(line) - len(line.lstrip(' \t'))]
        if shared is None:
            shared = lead
        else:
            while not lead.startswith(shared):
                shared = shared[:-1]
    return len(shared or '')


def _field_value(key, lines):
    """The value of field `key` written over `lines`: the text after the
    colon, then any continuation lines with their folding taken off."""
    head, rest = lines[0], lines[1:]
    if not rest:
        return head
    if key.lower() == 'description':
        marked = [_PIPE_MARGIN.match(line) for line in rest]
        if all(marked):
            rest = [line[found.end():] for line, found in zip(rest, marked)]
            return '\n'.join([head, *rest])
    cut = _margin(rest)
    return '\n'.join([head, *(line[cut:] for line in rest)])


def read_fields(text):
    """The (key, value) pairs of a metadata file, in file order; the body
    after the first blank line is given as a last 'Description' pair."""
    lines = text.splitlines()
    pairs = []
    key = None
    written = []         # the lines the current field is written over
    at = 0
    count = len(lines)
    while at < count:
        line = lines[at]
        if key is not None and line[:1] in (' ', '\t') and line.strip():
            written.append(line)
            at += 1
            continue
        if key is not None:
            pairs.append((key, _field_value(key, written)))
            key = None
        if not line.strip():
            at += 1          # the separator line itself is not in the body
            break
        found = _FIELD_LINE.fullmatch(line)
        if found is None:
            break            # not a field: the body starts here
        key, written = found.group(1), [found.group(2)]
        at += 1
    if key is not None:
        pairs.append((key, _field_value(key, written)))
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
