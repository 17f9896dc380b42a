"""String constants, capwords, Template substitution and the Formatter class.

Template placeholders are found by a small scanner of its own (there is no
regular-expression module yet): a class may change `delimiter`, but
`idpattern`, `braceidpattern`, `flags` and `pattern` are not consulted;
identifiers are ASCII letters, digits and underscores, not starting with a
digit, matched without regard to case.
"""

import _string

__all__ = ["ascii_letters", "ascii_lowercase", "ascii_uppercase", "capwords", "digits", "hexdigits",
           "octdigits", "printable", "punctuation", "whitespace", "Formatter", "Template"]

whitespace = " \t\n\r\x0b\x0c"
ascii_lowercase = "abcdefghijklmnopqrstuvwxyz"
ascii_uppercase = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
ascii_letters = ascii_lowercase + ascii_uppercase
digits = "0123456789"
hexdigits = digits + "abcdef" + "ABCDEF"
octdigits = "01234567"
punctuation = r"""!"#$%&'()*+,-./:;<=>?@[\]^_`{|}~"""
printable = digits + ascii_letters + punctuation + whitespace


def capwords(s, sep=None):
    """Split s by sep, capitalize each word, join them with sep (or one space)."""
    return (sep or " ").join(word.capitalize() for word in s.split(sep))


_sentinel_dict = {}
_id_start = frozenset(ascii_letters + "_")
_id_rest = frozenset(ascii_letters + digits + "_")


class _ChainLookup:
    def __init__(self, first, second):
        self.first = first
        self.second = second

    def __getitem__(self, key):
        try:
            return self.first[key]
        except KeyError:
            return self.second[key]


class Template:
    """A string with $-placeholders, substituted from a mapping and keywords."""

    delimiter = "$"
    idpattern = r"(?a:[_a-z][_a-z0-9]*)"
    braceidpattern = None
    flags = None

    def __init__(self, template):
        self.template = template

    def _identifier_end(self, pos):
        text = self.template
        if pos >= len(text) or text[pos] not in _id_start:
            return pos
        pos += 1
        while pos < len(text) and text[pos] in _id_rest:
            pos += 1
        return pos

    def _scan(self):
        """Yield (kind, text, start) pieces: "text", "escaped", "named", "braced", "invalid"."""
        text = self.template
        delim = self.delimiter
        size = len(delim)
        pos = 0
        while True:
            found = text.find(delim, pos)
            if found < 0:
                if pos < len(text):
                    yield "text", text[pos:], pos
                return
            if found > pos:
                yield "text", text[pos:found], pos
            after = found + size
            if text.startswith(delim, after):
                yield "escaped", delim, found
                pos = after + size
                continue
            if text.startswith("{", after):
                end = self._identifier_end(after + 1)
                if end > after + 1 and text.startswith("}", end):
                    yield "braced", text[after + 1:end], found
                    pos = end + 1
                    continue
            else:
                end = self._identifier_end(after)
                if end > after:
                    yield "named", text[after:end], found
                    pos = end
                    continue
            yield "invalid", delim, after
            pos = after

    def _invalid(self, index):
        lines = self.template[:index].splitlines(keepends=True)
        if not lines:
            colno = 1
            lineno = 1
        else:
            colno = index - len("".join(lines[:-1]))
            lineno = len(lines)
        raise ValueError("Invalid placeholder in string: line %d, col %d" % (lineno, colno))

    def _mapping(self, mapping, kws):
        if mapping is _sentinel_dict:
            return kws
        if kws:
            return _ChainLookup(kws, mapping)
        return mapping

    def substitute(self, mapping=_sentinel_dict, /, **kws):
        mapping = self._mapping(mapping, kws)
        parts = []
        for kind, piece, start in self._scan():
            if kind in ("named", "braced"):
                parts.append(str(mapping[piece]))
            elif kind == "invalid":
                self._invalid(start)
            else:
                parts.append(piece)
        return "".join(parts)

    def safe_substitute(self, mapping=_sentinel_dict, /, **kws):
        mapping = self._mapping(mapping, kws)
        parts = []
        for kind, piece, start in self._scan():
            if kind in ("named", "braced"):
                try:
                    parts.append(str(mapping[piece]))
                except KeyError:
                    if kind == "named":
                        parts.append(self.delimiter + piece)
                    else:
                        parts.append(self.delimiter + "{" + piece + "}")
            else:
                parts.append(piece)
        return "".join(parts)

    def is_valid(self):
        return all(kind != "invalid" for kind, _, _ in self._scan())

    def get_identifiers(self):
        ids = []
        for kind, piece, start in self._scan():
            if kind in ("named", "braced") and piece not in ids:
                ids.append(piece)
            elif kind == "invalid":
                raise ValueError("Unrecognized named group in pattern", self.template)
        return ids


class Formatter:
    """str.format's machinery as overridable methods."""

    def format(self, format_string, /, *args, **kwargs):
        return self.vformat(format_string, args, kwargs)

    def vformat(self, format_string, args, kwargs):
        used_args = set()
        result, _ = self._vformat(format_string, args, kwargs, used_args, 2)
        self.check_unused_args(used_args, args, kwargs)
        return result

    def _vformat(self, format_string, args, kwargs, used_args, recursion_depth, auto_arg_index=0):
        if recursion_depth < 0:
            raise ValueError("Max string recursion exceeded")
        result = []
        for literal_text, field_name, format_spec, conversion in self.parse(format_string):
            if literal_text:
                result.append(literal_text)
            if field_name is None:
                continue
            if field_name == "":
                if auto_arg_index is False:
                    raise ValueError("cannot switch from manual field specification to automatic field numbering")
                field_name = str(auto_arg_index)
                auto_arg_index += 1
            elif field_name.isdigit():
                if auto_arg_index:
                    raise ValueError("cannot switch from automatic field numbering to manual field specification")
                auto_arg_index = False
            obj, arg_used = self.get_field(field_name, args, kwargs)
            used_args.add(arg_used)
            obj = self.convert_field(obj, conversion)
            format_spec, auto_arg_index = self._vformat(format_spec, args, kwargs, used_args,
                                                        recursion_depth - 1, auto_arg_index=auto_arg_index)
            result.append(self.format_field(obj, format_spec))
        return "".join(result), auto_arg_index

    def get_value(self, key, args, kwargs):
        if isinstance(key, int):
            return args[key]
        return kwargs[key]

    def check_unused_args(self, used_args, args, kwargs):
        pass

    def format_field(self, value, format_spec):
        return format(value, format_spec)

    def convert_field(self, value, conversion):
        if conversion is None:
            return value
        if conversion == "s":
            return str(value)
        if conversion == "r":
            return repr(value)
        if conversion == "a":
            return ascii(value)
        raise ValueError("Unknown conversion specifier {0!s}".format(conversion))

    def parse(self, format_string):
        return _string.formatter_parser(format_string)

    def get_field(self, field_name, args, kwargs):
        first, rest = _string.formatter_field_name_split(field_name)
        obj = self.get_value(first, args, kwargs)
        for is_attr, key in rest:
            if is_attr:
                obj = getattr(obj, key)
            else:
                obj = obj[key]
        return obj, first
