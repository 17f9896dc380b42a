"""String constants, capwords(), and the Template and Formatter classes."""

# How this module is put together
# - The character-class constants are plain str values composed from the
#   smaller ones.
# - Template keeps its text in .template.  Each class has a compiled regex in
#   the class attribute `pattern`, made when the class is created by
#   _template_regex(): from the class's own `pattern` source when it sets one,
#   otherwise from its delimiter, idpattern, braceidpattern and flags.  A
#   match is read by _placeholder(), which answers with one of the _NAME,
#   _ESCAPE, _BAD tags (and the name for _NAME); every public method is a loop
#   or a re.sub over those answers.
# - Formatter is driven by the parser of the _string module.  One vformat()
#   call owns a _Numbering record (the next automatic field index, or None once
#   a field was numbered by hand) that is shared by nested format specs, which
#   are expanded recursively with a depth budget of two levels.

import re as _re
import _string

__all__ = ["ascii_letters", "ascii_lowercase", "ascii_uppercase", "capwords",
           "digits", "hexdigits", "octdigits", "printable", "punctuation",
           "whitespace", "Formatter", "Template"]

digits = "0123456789"
octdigits = digits[:8]
hexdigits = digits + "abcdef" + "ABCDEF"
ascii_lowercase = "abcdefghijklmnopqrstuvwxyz"
ascii_uppercase = ascii_lowercase.upper()
ascii_letters = ascii_lowercase + ascii_uppercase
whitespace = " \t\n\r\v\f"
punctuation = r"""!"#$%&'()*+,-./:;<=>?@[\]^_`{|}~"""
printable = digits + ascii_letters + punctuation + whitespace


def capwords(s, sep=None):
    """Split s on sep (runs of whitespace when sep is None), capitalize each
    word and join the words again with sep (a single space when None)."""
    words = [word.capitalize() for word in s.split(sep)]
    return (" " if sep is None else sep).join(words)


# ---------------------------------------------------------------------------
# Template

_NAME, _ESCAPE, _BAD = range(3)
_NO_MAPPING = object()


def _template_regex(cls):
    source = cls.__dict__.get("pattern")
    if source is None:
        mark = _re.escape(cls.delimiter)
        name = cls.idpattern
        braced = cls.braceidpattern or name
        source = (r"%s (?: (?P<escaped>%s) | (?P<named>%s)"
                  r" | \{ (?P<braced>%s) \} | (?P<invalid>) )"
                  % (mark, mark, name, braced))
    return _re.compile(source, cls.flags | _re.VERBOSE)


def _placeholder(match, regex):
    """Classify one match of a template regex as (_NAME, name), (_ESCAPE,
    None) or (_BAD, None)."""
    name = match.group("named")
    if name is None:
        name = match.group("braced")
    if name is not None:
        return _NAME, name
    if match.group("escaped") is not None:
        return _ESCAPE, None
    if match.group("invalid") is not None:
        return _BAD, None
    raise ValueError("Unrecognized named group in pattern", regex)


def _value_source(mapping, kws):
    """A function looking a placeholder name up; keywords win over mapping."""
    if mapping is _NO_MAPPING:
        return kws.__getitem__
    if not kws:
        return lambda key: mapping[key]

    def either(key):
        if key in kws:
            return kws[key]
        return mapping[key]
    return either


class Template:
    """A string with $-placeholders, filled in by substitute()."""

    delimiter = "$"
    # Names are ASCII.  With IGNORECASE a bare [a-z] would also take the odd
    # non-ASCII letter that folds into that range (the Kelvin sign, for one);
    # the inline (?a:...) closes that door for this pattern alone.
    idpattern = r"(?a:[_a-z][_a-z0-9]*)"
    braceidpattern = None
    flags = _re.IGNORECASE

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        cls.pattern = _template_regex(cls)

    def __init__(self, template):
        self.template = template

    def _bad_placeholder(self, match):
        # Lines are counted the way str.splitlines() counts them; the column
        # is the offset of the invalid group within its line.
        at = match.start("invalid")
        lines = self.template[:at].splitlines(True)
        if lines:
            line, col = len(lines), len(lines[-1])
        else:
            line = col = 1
        return ValueError(f"Invalid placeholder in string: line {line}, col {col}")

    def substitute(self, mapping=_NO_MAPPING, /, **kws):
        """Replace every placeholder; a missing name raises KeyError and a
        malformed placeholder ValueError."""
        lookup = _value_source(mapping, kws)
        regex = self.pattern

        def replace(match):
            kind, name = _placeholder(match, regex)
            if kind == _NAME:
                return str(lookup(name))
            if kind == _ESCAPE:
                return self.delimiter
            raise self._bad_placeholder(match)
        return regex.sub(replace, self.template)

    def safe_substitute(self, mapping=_NO_MAPPING, /, **kws):
        """Like substitute(), but missing names and malformed placeholders
        are left in the result as they were written."""
        lookup = _value_source(mapping, kws)
        regex = self.pattern

        def replace(match):
            kind, name = _placeholder(match, regex)
            if kind == _NAME:
                try:
                    return str(lookup(name))
                except KeyError:
                    return match.group()
            if kind == _ESCAPE:
                return self.delimiter
            return match.group()
        return regex.sub(replace, self.template)

    def is_valid(self):
        """True when the template has no malformed placeholder."""
        regex = self.pattern
        for match in regex.finditer(self.template):
            if _placeholder(match, regex)[0] == _BAD:
                return False
        return True

    def get_identifiers(self):
        """The placeholder names, each once, in order of first appearance."""
        regex = self.pattern
        seen = {}
        for match in regex.finditer(self.template):
            kind, name = _placeholder(match, regex)
            if kind == _NAME:
                seen.setdefault(name)
        return list(seen)


Template.pattern = _template_regex(Template)


# ---------------------------------------------------------------------------
# Formatter

class _Numbering:
    """Field numbering state of one vformat() call."""

    __slots__ = ("next",)

    def __init__(self):
        self.next = 0          # next automatic index; None once manual

    def automatic(self):
        index = self.next
        if index is None:
            raise ValueError("cannot switch from manual field specification"
                             " to automatic field numbering")
        self.next = index + 1
        return str(index)

    def explicit(self):
        if self.next:
            raise ValueError("cannot switch from automatic field numbering"
                             " to manual field specification")
        self.next = None


class Formatter:
    """str.format() as a class whose steps can be overridden."""

    def format(self, format_string, /, *args, **kwargs):
        return self.vformat(format_string, args, kwargs)

    def vformat(self, format_string, args, kwargs):
        used = set()
        text = self._expand(format_string, args, kwargs, used, _Numbering(), 2)
        self.check_unused_args(used, args, kwargs)
        return text

    def _expand(self, text, args, kwargs, used, numbering, depth):
        # depth counts how many more levels of nested specs may be expanded.
        pieces = []
        for literal, field, spec, conversion in self.parse(text):
            if literal:
                pieces.append(literal)
            if field is None:
                continue
            if field == "":
                field = numbering.automatic()
            elif field.isdigit():
                numbering.explicit()
            value, key = self.get_field(field, args, kwargs)
            used.add(key)
            value = self.convert_field(value, conversion)
            if depth == 0:
                # a field inside a spec nested two levels deep
                raise ValueError("Max string recursion exceeded")
            if spec:
                spec = self._expand(spec, args, kwargs, used, numbering, depth - 1)
            pieces.append(self.format_field(value, spec))
        return "".join(pieces)

    def parse(self, format_string):
        """Split into (literal_text, field_name, format_spec, conversion)
        tuples; the last three are None after trailing literal text."""
        return _string.formatter_parser(format_string)

    def get_field(self, field_name, args, kwargs):
        """Resolve a field name such as "0.attr[key]"; returns (object,
        key given to get_value)."""
        first, accesses = _string.formatter_field_name_split(field_name)
        value = self.get_value(first, args, kwargs)
        for is_attribute, part in accesses:
            value = getattr(value, part) if is_attribute else value[part]
        return value, first

    def get_value(self, key, args, kwargs):
        """An int key indexes args, any other key looks up kwargs."""
        if isinstance(key, int):
            return args[key]
        return kwargs[key]

    def check_unused_args(self, used_args, args, kwargs):
        """Hook for rejecting unused arguments; accepts everything."""

    def format_field(self, value, format_spec):
        return format(value, format_spec)

    def convert_field(self, value, conversion):
        """Apply the !s, !r or !a conversion (None leaves value as is)."""
        if conversion is None:
            return value
        if conversion == "s":
            return str(value)
        if conversion == "r":
            return repr(value)
        if conversion == "a":
            return ascii(value)
        raise ValueError(f"Unknown conversion specifier {conversion!s}")
