"""Read and write INI-style configuration files.

A file is a list of "[section]" headers, each followed by "key = value"
(or "key: value") lines.  Lines indented deeper than a key continue its
value; whole-line comments start with "#" or ";".  The options of the
DEFAULT section are seen by every other section.  ConfigParser also
expands "%(name)s" references between values; RawConfigParser leaves
values as they are.
"""

# Layout of this module
# ---------------------
# State.  A parser holds three mappings: `_store` (section name -> that
# section's {option: value}, all of the caller's dict_type), `_shared` (the
# default section's options, also a dict_type) and `_views` (section name
# -> the SectionProxy handed out for it, made on first request and kept so
# the same proxy comes back).  A value is a str, or None for a key written
# without a value.  UNNAMED_SECTION is a key of `_store` like any name.
#
# Reading.  Each source is read by a `_SourcePass`, which walks its lines
# once.  `_CommentRules` first reduces a line to its text without comments;
# the pass then decides whether the text continues the open value (it is
# indented deeper than the line that opened it), opens a section (it
# matches SECTCRE) or names an option (it matches the option pattern).  A
# value under construction is a list of its lines, stored in the section
# at once so later lines of the same source can replace it; when the pass
# ends, even by an error, every list still in place is joined and handed
# to the interpolation's before_read.  Unreadable option lines are
# gathered and reported together in one ParsingError at the end; other
# faults stop the pass where they occur.
#
# Values out.  `RawConfigParser.get` looks an option up in a ChainMap of
# the call's `vars`, the section and the shared options, and lets the
# interpolation rewrite what it finds.  The typed getters (getint, ...)
# and the converters added through `converters` all go through `_typed`.
# A converter named "x" becomes a `getx` attribute of the parser; section
# proxies find `getx` on demand in `__getattr__`, so a converter added or
# removed later is seen by proxies that already exist.
#
# Interpolation.  BasicInterpolation and ExtendedInterpolation share one
# scanner, `_MarkedReferences`: a marker character followed by itself is a
# literal marker, followed by an opening bracket starts a reference, and
# anything else is a syntax error.  Each style says only how the text of a
# reference is resolved.

import io
import os
import re
from collections import ChainMap
from collections.abc import MutableMapping

__all__ = ("Error", "NoSectionError", "DuplicateOptionError",
           "DuplicateSectionError", "NoOptionError", "InterpolationError",
           "InterpolationDepthError", "InterpolationMissingOptionError",
           "InterpolationSyntaxError", "ParsingError",
           "MissingSectionHeaderError", "MultilineContinuationError",
           "UnnamedSectionDisabledError", "InvalidWriteError",
           "ConfigParser", "RawConfigParser", "Interpolation",
           "BasicInterpolation", "ExtendedInterpolation", "SectionProxy",
           "ConverterMapping", "DEFAULTSECT", "MAX_INTERPOLATION_DEPTH",
           "UNNAMED_SECTION")

DEFAULTSECT = "DEFAULT"

# How many references deep a value may be expanded before giving up.
MAX_INTERPOLATION_DEPTH = 10


class _HeaderlessMarker:
    """Type of UNNAMED_SECTION; there is only the one instance."""

    __slots__ = ()

    def __repr__(self):
        return "<UNNAMED_SECTION>"

    def __reduce__(self):
        # Copies and unpickled objects resolve to the module's instance.
        return "UNNAMED_SECTION"


# The section for options that come before any header, when a parser is
# made with allow_unnamed_section=True.
UNNAMED_SECTION = _HeaderlessMarker()

# Stands for "no fallback given", since None is a valid fallback.
_NOT_GIVEN = object()


# ---------------------------------------------------------------------------
# Errors.  Every error's str() (and repr()) is its `message`.

class Error(Exception):
    """Base class of this module's errors."""

    def __init__(self, msg=''):
        self.message = msg
        Exception.__init__(self, msg)

    def __str__(self):
        return self.message

    def __repr__(self):
        return self.message


def _reading_place(source, lineno):
    """The "While reading from ..." opening of a duplicate error."""
    if lineno is None:
        return "While reading from %r" % (source,)
    return "While reading from %r [line %2d]" % (source, lineno)


# Lookups and additions.

class NoSectionError(Error):
    """A section was asked for that the parser does not have."""

    def __init__(self, section):
        Error.__init__(self, "No section: %r" % (section,))
        self.section = section
        self.args = (section,)


class NoOptionError(Error):
    """The option is in neither the section nor the defaults."""

    def __init__(self, option, section):
        Error.__init__(self, "No option %r in section: %r" % (option, section))
        self.option = option
        self.section = section
        self.args = (option, section)


class DuplicateSectionError(Error):
    """A section is added a second time, or met twice in one source."""

    def __init__(self, section, source=None, lineno=None):
        if source is None:
            text = "Section %r already exists" % (section,)
        else:
            text = "%s: section %r already exists" % (
                _reading_place(source, lineno), section)
        Error.__init__(self, text)
        self.section = section
        self.source = source
        self.lineno = lineno
        self.args = (section, source, lineno)


class DuplicateOptionError(Error):
    """An option is met twice in one section of one source."""

    def __init__(self, section, option, source=None, lineno=None):
        if source is None:
            text = "Option %r in section %r already exists" % (option, section)
        else:
            text = "%s: option %r in section %r already exists" % (
                _reading_place(source, lineno), option, section)
        Error.__init__(self, text)
        self.section = section
        self.option = option
        self.source = source
        self.lineno = lineno
        self.args = (section, option, source, lineno)


# Substitution.

class InterpolationError(Error):
    """Base class of the errors raised while expanding references."""

    def __init__(self, option, section, msg):
        Error.__init__(self, msg)
        self.option = option
        self.section = section
        self.args = (option, section, msg)


class InterpolationMissingOptionError(InterpolationError):
    """A value names an option that cannot be found."""

    def __init__(self, option, section, rawval, reference):
        text = ("Bad value substitution: option {!r} in section {!r} contains "
                "an interpolation key {!r} which is not a valid option name. "
                "Raw value: {!r}".format(option, section, reference, rawval))
        InterpolationError.__init__(self, option, section, text)
        self.reference = reference
        self.args = (option, section, rawval, reference)


class InterpolationSyntaxError(InterpolationError):
    """A value holds a marker that starts no valid reference."""


class InterpolationDepthError(InterpolationError):
    """References go more than MAX_INTERPOLATION_DEPTH levels deep."""

    def __init__(self, option, section, rawval):
        text = ("Recursion limit exceeded in value substitution: option {!r} "
                "in section {!r} contains an interpolation key which cannot "
                "be substituted in {} steps. Raw value: {!r}".format(
                    option, section, MAX_INTERPOLATION_DEPTH, rawval))
        InterpolationError.__init__(self, option, section, text)
        self.args = (option, section, rawval)


# Reading.

class ParsingError(Error):
    """A source had lines that are neither headers nor options.

    `errors` lists them as (line number, line) pairs.
    """

    def __init__(self, source, lineno=None, line=None):
        Error.__init__(self, "Source contains parsing errors: %r" % (source,))
        self.source = source
        self.errors = []
        self.args = (source,)
        if lineno is not None:
            self.append(lineno, line)

    def append(self, lineno, line):
        self.errors.append((lineno, line))
        self.message += "\n\t[line %2d]: %r" % (lineno, line)


def _describe_bad_line(error, headline, filename, lineno, line):
    # The two single-line reading errors share this shape.
    Error.__init__(error, "%s\nfile: %r, line: %d\n%r"
                   % (headline, filename, lineno, line))
    error.source = filename
    error.lineno = lineno
    error.line = line
    error.args = (filename, lineno, line)


class MissingSectionHeaderError(ParsingError):
    """A source has an option before its first section header."""

    def __init__(self, filename, lineno, line):
        _describe_bad_line(self, "File contains no section headers.",
                           filename, lineno, line)


class MultilineContinuationError(ParsingError):
    """A key given without a value is followed by a deeper-indented line."""

    def __init__(self, filename, lineno, line):
        _describe_bad_line(
            self, "Key without value continued with an indented line.",
            filename, lineno, line)


# Other uses.

class UnnamedSectionDisabledError(Error):
    """UNNAMED_SECTION given to a parser made without allow_unnamed_section."""

    def __init__(self):
        Error.__init__(self, "Support for UNNAMED_SECTION is disabled.")


class InvalidWriteError(Error):
    """A key that write() cannot put in a file so that it reads back."""


# ---------------------------------------------------------------------------
# Interpolation: how stored values become the values programs get.

class Interpolation:
    """Leaves every value alone; the base of the interpolation styles.

    Subclasses rewrite values at four points: when a program gets one
    (before_get), sets one (before_set), when a source is read
    (before_read) and when the configuration is written (before_write).
    """

    def before_get(self, parser, section, option, value, defaults):
        return value

    def before_set(self, parser, section, option, value):
        return value

    def before_read(self, parser, section, option, value):
        return value

    def before_write(self, parser, section, option, value):
        return value


class _MarkedReferences(Interpolation):
    """Scanner shared by the two substituting styles.

    A subclass names its marker character, the bracket that opens a
    reference after it, a pattern matching one whole reference (group 1
    is the text between the brackets), and `_resolve`.
    """

    _marker = _opener = _reference = None

    def before_get(self, parser, section, option, value, defaults):
        return self._expand(parser, section, option, value, defaults, 1)

    def before_set(self, parser, section, option, value):
        # Take out doubled markers, then whole references; a marker left
        # over starts nothing valid.  Its position is counted in that
        # reduced text.
        left = self._reference.sub("", value.replace(self._marker * 2, ""))
        stray = left.find(self._marker)
        if stray >= 0:
            raise ValueError("invalid interpolation syntax in %r at "
                             "position %d" % (value, stray))
        return value

    @staticmethod
    def _stored(parser, section, option, text):
        # The raw value quoted by error messages; `text` stands in for an
        # option that exists only in the caller's vars.
        return parser.get(section, option, raw=True, fallback=text)

    def _expand(self, parser, section, option, text, lookup, depth):
        """`text` with its references replaced, `depth` levels down."""
        if depth > MAX_INTERPOLATION_DEPTH:
            raise InterpolationDepthError(
                option, section, self._stored(parser, section, option, text))
        marker = self._marker
        out = []
        pos = 0
        while True:
            at = text.find(marker, pos)
            if at < 0:
                break
            out.append(text[pos:at])
            follower = text[at + 1:at + 2]
            if follower == marker:
                out.append(marker)
                pos = at + 2
                continue
            if follower != self._opener:
                raise InterpolationSyntaxError(
                    option, section,
                    "'%s' must be followed by '%s' or '%s', found: %r"
                    % (marker, marker, self._opener, text[at:]))
            found = self._reference.match(text, at)
            if found is None:
                raise InterpolationSyntaxError(
                    option, section,
                    "bad interpolation variable reference %r" % (text[at:],))
            pos = found.end()
            out.append(self._resolve(parser, section, option, text,
                                     found.group(1), pos, lookup, depth))
        out.append(text[pos:])
        return "".join(out)

    def _resolve(self, parser, section, option, text, name, end, lookup,
                 depth):
        """The expansion of the reference `name` that ends at text[end]."""
        raise NotImplementedError


class BasicInterpolation(_MarkedReferences):
    """Expand "%(name)s" from the same section or the defaults.

    "%%" stands for a single "%".
    """

    _marker = "%"
    _opener = "("
    _reference = re.compile(r"%\(([^)]+)\)s")

    def _resolve(self, parser, section, option, text, name, end, lookup,
                 depth):
        key = parser.optionxform(name)
        try:
            found = lookup[key]
        except KeyError:
            raise InterpolationMissingOptionError(
                option, section, self._stored(parser, section, option, text),
                key) from None
        if self._marker in found:
            return self._expand(parser, section, option, found, lookup,
                                depth + 1)
        return found


class ExtendedInterpolation(_MarkedReferences):
    """Expand "${name}" from the same section, "${section:name}" from any.

    "$$" stands for a single "$".
    """

    _marker = "$"
    _opener = "{"
    _reference = re.compile(r"\$\{([^}]+)\}")

    def _resolve(self, parser, section, option, text, name, end, lookup,
                 depth):
        parts = name.split(":")
        if len(parts) > 2:
            raise InterpolationSyntaxError(
                option, section, "More than one ':' found: %r" % (text[end:],))
        try:
            if len(parts) == 1:
                where, key = section, parser.optionxform(parts[0])
                found = lookup[key]
            else:
                where, key = parts[0], parser.optionxform(parts[1])
                found = parser.get(where, key, raw=True)
        except (KeyError, NoSectionError, NoOptionError):
            raise InterpolationMissingOptionError(
                option, section, self._stored(parser, section, option, text),
                name) from None
        if self._marker in found:
            # A value found elsewhere is expanded where it lives.
            return self._expand(parser, where, key, found,
                                dict(parser.items(where, raw=True)),
                                depth + 1)
        return found


# ---------------------------------------------------------------------------
# Reading a source.

def _option_pattern(delimiters, valueless):
    """Pattern for an option line with the given delimiters.

    Groups: "option" (the key, up to the first delimiter), "vi" (the
    delimiter) and "value" (None when `valueless` allows a bare key).
    """
    choices = "|".join(re.escape(d) for d in delimiters)
    rest = r"\s*(?P<vi>%s)\s*(?P<value>.*)" % choices
    if valueless:
        rest = "(?:%s)?" % rest
    return r"(?P<option>.*?)%s$" % rest


class _CommentRules:
    """Turns a raw line into (text without comments, had a comment)."""

    def __init__(self, whole_line, inline):
        self.whole_line = tuple(whole_line)
        # An inline prefix counts at the start of the line or after
        # whitespace, so "a#b" keeps its "#".
        self.inline = None
        if inline:
            self.inline = re.compile(r"(?<!\S)(?:%s)"
                                     % "|".join(re.escape(p) for p in inline))

    def clean(self, line):
        text = line.strip()
        if text.startswith(self.whole_line):
            return "", True
        if self.inline is not None:
            cut = self.inline.search(line)
            if cut is not None:
                return line[:cut.start()].strip(), True
        return text, False


class _SourcePass:
    """One reading of one source into a parser."""

    def __init__(self, parser, source):
        self.parser = parser
        self.source = source
        self.lineno = 0
        self.section = None     # name lines are filed under; None before any
        self.options = None     # that section's option mapping
        self.key = None         # option an indented line would continue
        self.lines = None       # its list of value lines (None: no value)
        self.indent = 0         # indentation of the last header/option line
        self.seen = set()       # sections and (section, option) pairs met
        self.open_values = []   # (section, options, key, lines) to join
        self.bad_lines = []     # (lineno, line) pairs not understood
        if parser._delimiters == ("=", ":"):
            # Default delimiters: use the (overridable) class patterns.
            self.matcher = (parser.OPTCRE_NV if parser._allow_bare_keys
                            else parser.OPTCRE)
        else:
            self.matcher = re.compile(_option_pattern(
                parser._delimiters, parser._allow_bare_keys))

    def run(self, lines):
        try:
            for self.lineno, line in enumerate(lines, start=1):
                self._take(line)
        finally:
            self._join_values()
        if self.bad_lines:
            error = ParsingError(self.source)
            for lineno, line in self.bad_lines:
                error.append(lineno, line)
            raise error

    def _take(self, line):
        parser = self.parser
        text, commented = parser._comments.clean(line)
        if not text:
            self._gap(commented)
            return
        indent = parser.NONSPACECRE.search(line).start()
        if self.key is not None and indent > self.indent:
            if self.lines is None:
                raise MultilineContinuationError(self.source, self.lineno,
                                                 line)
            self.lines.append(text)
            return
        self.indent = indent
        header = parser.SECTCRE.match(text)
        if header is not None:
            self._enter(header.group("header"))
        elif self.options is None:
            if not parser._allow_headerless:
                raise MissingSectionHeaderError(self.source, self.lineno,
                                                line)
            self._enter(UNNAMED_SECTION)
            self._option(text, line)
        else:
            self._option(text, line)

    def _gap(self, commented):
        """An empty or comment-only line."""
        if not self.parser._blank_lines_in_values:
            self.key = None     # the open value ends here
        elif not commented and self.lines is not None and self.key is not None:
            self.lines.append("")   # trailing ones are dropped at the join

    def _enter(self, name):
        parser = self.parser
        if name in parser._store:
            if parser._strict and name in self.seen:
                raise DuplicateSectionError(name, self.source, self.lineno)
            options = parser._store[name]
        elif name == parser.default_section:
            options = parser._shared
        else:
            options = parser._new_section(name)
        self.seen.add(name)
        self.section = name
        self.options = options
        self.key = None
        self.lines = None

    def _option(self, text, line):
        parser = self.parser
        found = self.matcher.match(text)
        name = found.group("option") if found is not None else None
        if not name:
            self.bad_lines.append((self.lineno, line))
            return
        key = parser.optionxform(name.rstrip())
        if parser._strict and (self.section, key) in self.seen:
            raise DuplicateOptionError(self.section, key, self.source,
                                       self.lineno)
        self.seen.add((self.section, key))
        value = found.group("value")
        self.key = key
        if value is None:
            self.lines = None
            self.options[key] = None
        else:
            self.lines = [value.strip()]
            self.options[key] = self.lines
            self.open_values.append((self.section, self.options, key,
                                     self.lines))

    def _join_values(self):
        parser = self.parser
        for section, options, key, lines in self.open_values:
            # A later line of this source may have replaced the value.
            if options.get(key) is lines:
                text = "\n".join(lines).rstrip()
                options[key] = parser._interpolation.before_read(
                    parser, section, key, text)


# ---------------------------------------------------------------------------
# The parsers.

class RawConfigParser(MutableMapping):
    """A configuration parser that leaves values as they are stored.

    It is also a mapping from section names (the default section first)
    to SectionProxy objects.
    """

    SECTCRE = re.compile(r"\[(?P<header>.+)\]")
    OPTCRE = re.compile(_option_pattern(("=", ":"), False))
    OPTCRE_NV = re.compile(_option_pattern(("=", ":"), True))
    NONSPACECRE = re.compile(r"\S")
    BOOLEAN_STATES = {"1": True, "yes": True, "true": True, "on": True,
                      "0": False, "no": False, "false": False, "off": False}

    # The interpolation used when the constructor is given none.
    _standard_interpolation = Interpolation

    def __init__(self, defaults=None, dict_type=dict, allow_no_value=False,
                 *, delimiters=("=", ":"), comment_prefixes=("#", ";"),
                 inline_comment_prefixes=None, strict=True,
                 empty_lines_in_values=True, default_section=DEFAULTSECT,
                 interpolation=_NOT_GIVEN, converters=_NOT_GIVEN,
                 allow_unnamed_section=False):
        self._dict = dict_type
        self._store = dict_type()
        self._shared = dict_type()
        self._views = {}
        self._delimiters = tuple(delimiters)
        self._comments = _CommentRules(comment_prefixes,
                                       inline_comment_prefixes or ())
        self._strict = strict
        self._allow_bare_keys = allow_no_value
        self._blank_lines_in_values = empty_lines_in_values
        self._allow_headerless = allow_unnamed_section
        self.default_section = default_section
        self._converters = ConverterMapping(self)
        if converters is not _NOT_GIVEN:
            self._converters.update(converters)
        # Defaults go in before the interpolation is chosen, so they are
        # kept exactly as given.
        self._interpolation = Interpolation()
        if defaults:
            self.read_dict({default_section: defaults})
        if interpolation is _NOT_GIVEN:
            interpolation = self._standard_interpolation()
        elif interpolation is None:
            interpolation = Interpolation()
        self._interpolation = interpolation

    # -- sections ----------------------------------------------------------

    def defaults(self):
        """The mapping of the default section's options."""
        return self._shared

    def sections(self):
        """The section names, without the default section."""
        return list(self._store)

    def add_section(self, section):
        """Add a section with no options.

        ValueError for the default section's name, DuplicateSectionError
        for a name already used.
        """
        if section == self.default_section:
            raise ValueError("Invalid section name: %r" % (section,))
        if section is UNNAMED_SECTION and not self._allow_headerless:
            raise UnnamedSectionDisabledError
        if section in self._store:
            raise DuplicateSectionError(section)
        self._new_section(section)

    def has_section(self, section):
        """Whether the section exists; the default section never does."""
        return section in self._store

    def remove_section(self, section):
        """Remove a section; return whether it existed."""
        if section not in self._store:
            return False
        del self._store[section]
        self._views.pop(section, None)
        return True

    def _new_section(self, name):
        options = self._store[name] = self._dict()
        return options

    # -- options -----------------------------------------------------------

    def options(self, section):
        """The section's option names, then those only in the defaults."""
        try:
            own = self._store[section]
        except KeyError:
            raise NoSectionError(section) from None
        return list(dict.fromkeys([*own, *self._shared]))

    def has_option(self, section, option):
        """Whether the option is in the section or in the defaults.

        A false or default `section` asks about the defaults alone.
        """
        if not section or section == self.default_section:
            return self.optionxform(option) in self._shared
        if section not in self._store:
            return False
        key = self.optionxform(option)
        return key in self._store[section] or key in self._shared

    def set(self, section, option, value=None):
        """Store a value; a false or default `section` means the defaults."""
        if value:
            value = self._interpolation.before_set(self, section, option,
                                                   value)
        self._writable_options(section)[self.optionxform(option)] = value

    def remove_option(self, section, option):
        """Remove an option; return whether it was there."""
        options = self._writable_options(section)
        key = self.optionxform(option)
        if key not in options:
            return False
        del options[key]
        return True

    def optionxform(self, optionstr):
        """Normalise an option name; lower case unless overridden."""
        return optionstr.lower()

    def _writable_options(self, section):
        if not section or section == self.default_section:
            return self._shared
        try:
            return self._store[section]
        except KeyError:
            raise NoSectionError(section) from None

    # -- getting values ----------------------------------------------------

    def _chain(self, section, vars):
        """Where options of `section` are looked up: vars, own, defaults."""
        if section in self._store:
            own = self._store[section]
        elif section == self.default_section:
            own = {}
        else:
            raise NoSectionError(section)
        given = {}
        if vars:
            for key, value in vars.items():
                given[self.optionxform(key)] = (None if value is None
                                                else str(value))
        return ChainMap(given, own, self._shared)

    def get(self, section, option, *, raw=False, vars=None,
            fallback=_NOT_GIVEN):
        """Look an option up; references in it are expanded unless `raw`.

        Entries of `vars` come before the section's own options.  When the
        section or option is missing, `fallback` is returned if given.
        """
        try:
            chain = self._chain(section, vars)
        except NoSectionError:
            if fallback is _NOT_GIVEN:
                raise
            return fallback
        key = self.optionxform(option)
        try:
            value = chain[key]
        except KeyError:
            if fallback is _NOT_GIVEN:
                raise NoOptionError(key, section) from None
            return fallback
        if raw or value is None:
            return value
        return self._interpolation.before_get(self, section, key, value,
                                              chain)

    def items(self, section=_NOT_GIVEN, raw=False, vars=None):
        """(name, value) pairs of a section, defaults included.

        Without a section: (name, SectionProxy) pairs of the parser.
        """
        if section is _NOT_GIVEN:
            return super().items()
        chain = self._chain(section, vars)
        names = dict.fromkeys([*self._shared, *chain.maps[1]])
        pairs = []
        for name in names:
            value = chain[name]
            if not raw and value is not None:
                value = self._interpolation.before_get(self, section, name,
                                                       value, chain)
            pairs.append((name, value))
        return pairs

    def _typed(self, convert, section, option, raw, vars, fallback, extra):
        # A missing section or option gives the fallback; a value that
        # does not convert raises all the same.
        try:
            value = self.get(section, option, raw=raw, vars=vars, **extra)
        except (NoSectionError, NoOptionError):
            if fallback is _NOT_GIVEN:
                raise
            return fallback
        return convert(value)

    def getint(self, section, option, *, raw=False, vars=None,
               fallback=_NOT_GIVEN, **kwargs):
        """The option's value as an int."""
        return self._typed(int, section, option, raw, vars, fallback, kwargs)

    def getfloat(self, section, option, *, raw=False, vars=None,
                 fallback=_NOT_GIVEN, **kwargs):
        """The option's value as a float."""
        return self._typed(float, section, option, raw, vars, fallback,
                           kwargs)

    def getboolean(self, section, option, *, raw=False, vars=None,
                   fallback=_NOT_GIVEN, **kwargs):
        """The option's value as a bool, spelled as in BOOLEAN_STATES."""
        return self._typed(self._truth, section, option, raw, vars, fallback,
                           kwargs)

    def _truth(self, value):
        word = value.lower()
        if word not in self.BOOLEAN_STATES:
            raise ValueError("Not a boolean: %s" % value)
        return self.BOOLEAN_STATES[word]

    @property
    def converters(self):
        """The ConverterMapping behind the get<name>() methods."""
        return self._converters

    # -- reading -----------------------------------------------------------

    def read(self, filenames, encoding=None):
        """Read each named file that can be opened; return their names.

        `filenames` is one path or an iterable of paths.
        """
        if isinstance(filenames, (str, bytes, os.PathLike)):
            filenames = [filenames]
        encoding = io.text_encoding(encoding)
        done = []
        for name in filenames:
            try:
                f = open(name, encoding=encoding)
            except OSError:
                continue
            with f:
                _SourcePass(self, name).run(f)
            done.append(os.fspath(name) if isinstance(name, os.PathLike)
                        else name)
        return done

    def read_file(self, f, source=None):
        """Read configuration lines from `f`, an open file or other iterable.

        `source` names it in errors; by default the file's `name`.
        """
        if source is None:
            source = getattr(f, "name", "<???>")
        _SourcePass(self, source).run(f)

    def read_string(self, string, source="<string>"):
        """Read configuration text from a string."""
        self.read_file(io.StringIO(string), source)

    def read_dict(self, dictionary, source="<dict>"):
        """Read {section: {key: value}}; keys and values become strings.

        A value of None is kept for a key without a value.
        """
        seen = set()
        for section, options in dictionary.items():
            if section is not UNNAMED_SECTION:
                section = str(section)
            try:
                self.add_section(section)
            except (DuplicateSectionError, ValueError):
                # Existing sections (and the defaults) are added to.
                if self._strict and section in seen:
                    raise DuplicateSectionError(section, source) from None
            seen.add(section)
            for key, value in options.items():
                key = self.optionxform(str(key))
                if value is not None:
                    value = str(value)
                if self._strict and (section, key) in seen:
                    raise DuplicateOptionError(section, key, source)
                seen.add((section, key))
                self.set(section, key, value)

    # -- writing -----------------------------------------------------------

    def write(self, fp, space_around_delimiters=True):
        """Put the configuration into the text file `fp` in INI form.

        Raises InvalidWriteError, before writing anything, for a key that
        would read back as a section header or holds a delimiter.
        """
        delimiter = self._delimiters[0]
        if space_around_delimiters:
            delimiter = " %s " % delimiter
        blocks = []
        if self._shared:
            blocks.append((self.default_section, self._shared))
        if self._store.get(UNNAMED_SECTION):
            blocks.append((UNNAMED_SECTION, self._store[UNNAMED_SECTION]))
        blocks.extend((name, options) for name, options in self._store.items()
                      if name is not UNNAMED_SECTION)
        for name, options in blocks:
            for key in options:
                self._check_writable(key)
        for name, options in blocks:
            if name is not UNNAMED_SECTION:
                fp.write("[{}]\n".format(name))
            for key, value in options.items():
                value = self._interpolation.before_write(self, name, key,
                                                         value)
                if value is None and self._allow_bare_keys:
                    fp.write("{}\n".format(key))
                else:
                    # Continuation lines are indented with a tab.
                    text = str(value).replace("\n", "\n\t")
                    fp.write("{}{}{}\n".format(key, delimiter, text))
            fp.write("\n")

    def _check_writable(self, key):
        key = str(key)
        if self.SECTCRE.match(key.strip()):
            raise InvalidWriteError(
                f"Cannot write key {key}; begins with section pattern")
        for delimiter in self._delimiters:
            if delimiter in key:
                raise InvalidWriteError(
                    f"Cannot write key {key}; contains delimiter {delimiter}")

    # -- the mapping of sections -------------------------------------------

    def __getitem__(self, key):
        if key != self.default_section and key not in self._store:
            raise KeyError(key)
        view = self._views.get(key)
        if view is None:
            view = self._views[key] = SectionProxy(self, key)
        return view

    def __setitem__(self, key, value):
        # Replaces the section's options.  Assigning a section its own
        # proxy must not empty it first.
        if key in self and self[key] is value:
            return
        if key == self.default_section:
            self._shared.clear()
        elif key in self._store:
            self._store[key].clear()
        self.read_dict({key: value})

    def __delitem__(self, key):
        if key == self.default_section:
            raise ValueError("Cannot remove the default section.")
        if key not in self._store:
            raise KeyError(key)
        self.remove_section(key)

    def __contains__(self, key):
        return key == self.default_section or key in self._store

    def __len__(self):
        return len(self._store) + 1

    def __iter__(self):
        yield self.default_section
        yield from self._store

    def popitem(self):
        """Remove and return a (name, proxy) pair; never the default."""
        for name in self._store:
            view = self[name]
            del self[name]
            return name, view
        raise KeyError

    def clear(self):
        """Remove every section; the defaults stay."""
        for name in list(self._store):
            del self[name]

    # -- used by SectionProxy -----------------------------------------------

    def _screen_types(self, *, section="", option="", value=""):
        """TypeError unless names and values are strings.

        With allow_no_value an empty value (such as None) is let through.
        """
        if not isinstance(section, str) and section is not UNNAMED_SECTION:
            raise TypeError("section names must be strings")
        if not isinstance(option, str):
            raise TypeError("option keys must be strings")
        if not isinstance(value, str) and (value or not self._allow_bare_keys):
            raise TypeError("option values must be strings")


class ConfigParser(RawConfigParser):
    """A parser with "%(name)s" interpolation, taking only strings."""

    _standard_interpolation = BasicInterpolation

    def set(self, section, option, value=None):
        """Store a string value; see RawConfigParser.set."""
        self._screen_types(option=option, value=value)
        super().set(section, option, value)

    def add_section(self, section):
        """Create an empty section; its name must be a string."""
        self._screen_types(section=section)
        super().add_section(section)


# ---------------------------------------------------------------------------
# Views onto a parser.

class SectionProxy(MutableMapping):
    """One section of a parser, seen as a mapping of its options.

    Reads go through the parser, so values are expanded and the defaults
    show through; the parser's get<name>() converters are offered as
    methods taking only the option.
    """

    def __init__(self, parser, name):
        self._parser = parser
        self._name = name

    def __repr__(self):
        return "<Section: {}>".format(self._name)

    @property
    def parser(self):
        return self._parser

    @property
    def name(self):
        return self._name

    def _names(self):
        if self._name == self._parser.default_section:
            return self._parser.defaults()
        return self._parser.options(self._name)

    def __getitem__(self, key):
        if not self._parser.has_option(self._name, key):
            raise KeyError(key)
        return self._parser.get(self._name, key)

    def __setitem__(self, key, value):
        self._parser._screen_types(option=key, value=value)
        self._parser.set(self._name, key, value)

    def __delitem__(self, key):
        # An option seen only through the defaults cannot be deleted here.
        if not (self._parser.has_option(self._name, key)
                and self._parser.remove_option(self._name, key)):
            raise KeyError(key)

    def __contains__(self, key):
        return self._parser.has_option(self._name, key)

    def __len__(self):
        return len(self._names())

    def __iter__(self):
        return iter(self._names())

    def get(self, option, fallback=None, *, raw=False, vars=None, **kwargs):
        """The option's value, or `fallback` (None) when it is missing."""
        return self._parser.get(self._name, option, raw=raw, vars=vars,
                                fallback=fallback, **kwargs)

    def __getattr__(self, attr):
        # get<name> for each converter the parser currently has.
        parser = self.__dict__.get("_parser")
        if (parser is None or not attr.startswith("get")
                or attr[3:] not in parser.converters):
            raise AttributeError("%r object has no attribute %r"
                                 % (type(self).__name__, attr))
        method = getattr(parser, attr)
        section = self._name

        def typed_get(option, fallback=None, *, raw=False, vars=None,
                      **kwargs):
            return method(section, option, raw=raw, vars=vars,
                          fallback=fallback, **kwargs)
        typed_get.__name__ = attr
        return typed_get


class ConverterMapping(MutableMapping):
    """The converters of a parser, by name.

    Setting converters["x"] = f gives the parser a getx(section, option,
    ...) method returning f(value), and every section proxy a getx(option,
    ...).  The parser's own get<name> methods are listed with None.
    """

    def __init__(self, parser):
        self._parser = parser
        self._functions = {}
        for attr in dir(parser):
            if (len(attr) > 3 and attr.startswith("get")
                    and callable(getattr(parser, attr))):
                self._functions[attr[3:]] = None

    def __getitem__(self, key):
        return self._functions[key]

    def __setitem__(self, key, value):
        if not isinstance(key, str):
            raise ValueError("Incompatible key: {} (type: {})"
                             .format(key, type(key)))
        if not key:
            raise ValueError('Incompatible key: cannot use "" as a name')
        self._functions[key] = value
        setattr(self._parser, "get" + key, _converter_method(self._parser,
                                                             value))

    def __delitem__(self, key):
        if not isinstance(key, str) or not key:
            raise KeyError(key)
        del self._functions[key]
        try:
            delattr(self._parser, "get" + key)
        except AttributeError:
            pass    # a method of the parser's class stays

    def __iter__(self):
        return iter(self._functions)

    def __len__(self):
        return len(self._functions)


def _converter_method(parser, convert):
    """The parser's get<name> for a converter added at run time."""
    def typed_get(section, option, *, raw=False, vars=None,
                  fallback=_NOT_GIVEN, **kwargs):
        return parser._typed(convert, section, option, raw, vars, fallback,
                             kwargs)
    return typed_get
