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
# Reading.  Each source is read by a `_Reader`.  It sorts every line into
# a kind (blank, comment, continuation, header, option) and keeps the
# value of the latest option aside in a `_Pending` record; the value is
# joined, passed through the interpolation's before_read and stored when
# the next option or header, a gap (unless blank lines may sit inside
# values) or the end of the source closes it, even by an error.
# Unreadable option lines are gathered and reported together in one
# ParsingError at the end; other faults stop the reading where they occur.
#
# Values out.  `RawConfigParser.get` looks an option up in the call's
# `vars`, then the section, then the defaults; to expand references the
# interpolation gets all three merged into one dict in that precedence.
# The typed getters (getint, ...) and the converters added through
# `converters` all go through `_typed`.  A converter named "x" becomes a
# `getx` attribute of the parser; section proxies find `getx` on demand in
# `__getattr__`, so a converter added or removed later is seen by proxies
# that already exist.
#
# Interpolation.  BasicInterpolation and ExtendedInterpolation share
# `_Substituting`: each style gives one pattern that cuts a value into
# pieces (plain text, a doubled marker, a whole reference, a stray marker)
# and says how the text of a reference is found; the shared part walks the
# pieces, reports a stray marker, and expands found values that hold
# references in turn, up to the documented depth.

import io
import os
import re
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
# What a reference lookup gives for an option that is not there.
_UNFOUND = object()


# ---------------------------------------------------------------------------
# Errors.  Every error's str() (and repr()) is its `message`.  A class
# builds its own text; `_fill_in` records the constructor's arguments as
# `args` (so pickling rebuilds the error), the named attributes and the
# text in one step.

class Error(Exception):
    """Base class of this module's errors."""

    def __init__(self, msg=''):
        self._fill_in(msg, (msg,))

    def _fill_in(self, text, args, **attributes):
        Exception.__init__(self, *args)
        vars(self).update(attributes)
        self.message = text

    def __str__(self):
        return self.message

    __repr__ = __str__


def _duplicate_text(what, source, lineno):
    """`what` ("section ... already exists"), with where it was met."""
    if source is None:
        return what[:1].upper() + what[1:]
    if lineno is None:
        return f"While reading from {source!r}: {what}"
    return f"While reading from {source!r} [line {lineno:2d}]: {what}"


# Lookups and additions.

class NoSectionError(Error):
    """A section was asked for that the parser does not have."""

    def __init__(self, section):
        self._fill_in(f"No section: {section!r}", (section,), section=section)


class NoOptionError(Error):
    """The option is in neither the section nor the defaults."""

    def __init__(self, option, section):
        self._fill_in(f"No option {option!r} in section: {section!r}",
                      (option, section), option=option, section=section)


class DuplicateSectionError(Error):
    """A section is added a second time, or met twice in one source."""

    def __init__(self, section, source=None, lineno=None):
        self._fill_in(_duplicate_text(f"section {section!r} already exists",
                                      source, lineno),
                      (section, source, lineno),
                      section=section, source=source, lineno=lineno)


class DuplicateOptionError(Error):
    """An option is met twice in one section of one source."""

    def __init__(self, section, option, source=None, lineno=None):
        what = f"option {option!r} in section {section!r} already exists"
        self._fill_in(_duplicate_text(what, source, lineno),
                      (section, option, source, lineno), section=section,
                      option=option, source=source, lineno=lineno)


# Substitution.

class InterpolationError(Error):
    """Base class of the errors raised while expanding references."""

    def __init__(self, option, section, msg):
        self._fill_in(msg, (option, section, msg),
                      option=option, section=section)


class InterpolationMissingOptionError(InterpolationError):
    """A value names an option that cannot be found."""

    def __init__(self, option, section, rawval, reference):
        self._fill_in(
            f"Bad value substitution: option {option!r} in section "
            f"{section!r} contains an interpolation key {reference!r} which "
            f"is not a valid option name. Raw value: {rawval!r}",
            (option, section, rawval, reference),
            option=option, section=section, reference=reference)


class InterpolationSyntaxError(InterpolationError):
    """A value holds a marker that starts no valid reference."""


class InterpolationDepthError(InterpolationError):
    """References go more than MAX_INTERPOLATION_DEPTH levels deep."""

    def __init__(self, option, section, rawval):
        self._fill_in(
            f"Recursion limit exceeded in value substitution: option "
            f"{option!r} in section {section!r} contains an interpolation "
            f"key which cannot be substituted in {MAX_INTERPOLATION_DEPTH} "
            f"steps. Raw value: {rawval!r}",
            (option, section, rawval), option=option, section=section)


# Reading.

class ParsingError(Error):
    """A source had lines that are neither headers nor options.

    `errors` lists them as (line number, line) pairs; the message shows
    every one of them.
    """

    def __init__(self, source, lineno=None, line=None):
        found = [] if lineno is None else [(lineno, line)]
        self._fill_in("", (source,), source=source, errors=found)
        self._retell()

    def append(self, lineno, line):
        self.errors.append((lineno, line))
        self._retell()

    def _retell(self):
        listed = "".join(f"\n\t[line {number:2d}]: {text!r}"
                         for number, text in self.errors)
        self.message = (f"Source contains parsing errors: {self.source!r}"
                        f"{listed}")


def _line_report(headline, filename, lineno, line):
    return f"{headline}\nfile: {filename!r}, line: {lineno:d}\n{line!r}"


class MissingSectionHeaderError(ParsingError):
    """A source has an option before its first section header."""

    def __init__(self, filename, lineno, line):
        self._fill_in(
            _line_report("File contains no section headers.",
                         filename, lineno, line),
            (filename, lineno, line), source=filename, lineno=lineno,
            line=line)


class MultilineContinuationError(ParsingError):
    """A key given without a value is followed by a deeper-indented line."""

    def __init__(self, filename, lineno, line):
        self._fill_in(
            _line_report("Key without value continued with an indented "
                         "line.", filename, lineno, line),
            (filename, lineno, line), source=filename, lineno=lineno,
            line=line)


# Other uses.

class UnnamedSectionDisabledError(Error):
    """UNNAMED_SECTION given to a parser made without allow_unnamed_section."""

    def __init__(self):
        text = "Support for UNNAMED_SECTION is disabled."
        self._fill_in(text, (text,))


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


class _Substituting(Interpolation):
    """What the two substituting styles share.

    A value is cut into pieces by the subclass's `_pieces` pattern, one
    named group per kind of piece: "text" (no marker in it), "escape" (the
    marker doubled, standing for one marker), "ref" (a whole reference;
    the group holds the name between the brackets) and "stray" (a marker
    that starts none of those). The subclass also names `_marker`,
    `_opener` (the bracket a reference starts with) and `_lookup`, which
    turns one reference into its text.
    """

    _marker = _opener = _pieces = None

    def before_get(self, parser, section, option, value, defaults):
        return self._expand(parser, section, option, value, defaults,
                            value, 1)

    def before_set(self, parser, section, option, value):
        for piece in self._pieces.finditer(value):
            if piece.lastgroup == "stray":
                raise ValueError(f"invalid interpolation syntax in {value!r} "
                                 f"at position {piece.start()}")
        return value

    def _expand(self, parser, section, option, text, scope, raw, depth):
        """`text` with its references replaced. `raw` is the stored value
        that error messages quote; `depth` counts the nested expansions."""
        out = []
        for piece in self._pieces.finditer(text):
            kind = piece.lastgroup
            if kind == "text":
                out.append(piece.group())
            elif kind == "escape":
                out.append(self._marker)
            elif kind == "ref":
                out.append(self._lookup(parser, section, option, piece,
                                        scope, raw, depth))
            else:
                raise self._misplaced(option, section, text[piece.start():])
        return "".join(out)

    def _descend(self, parser, section, option, text, scope, raw, depth):
        # A substituted value holding references is expanded in turn, up to
        # MAX_INTERPOLATION_DEPTH levels in all.
        if self._marker not in text:
            return text
        if depth >= MAX_INTERPOLATION_DEPTH:
            raise InterpolationDepthError(option, section, raw)
        return self._expand(parser, section, option, text, scope, raw,
                            depth + 1)

    def _misplaced(self, option, section, rest):
        # `rest` starts at a marker that begins no valid piece: either a
        # reference that never closes or a marker followed by something else.
        marker, opener = self._marker, self._opener
        if rest[1:2] == opener:
            return InterpolationSyntaxError(
                option, section,
                f"bad interpolation variable reference {rest!r}")
        return InterpolationSyntaxError(
            option, section,
            f"'{marker}' must be followed by '{marker}' or '{opener}', "
            f"found: {rest!r}")

    def _lookup(self, parser, section, option, piece, scope, raw, depth):
        raise NotImplementedError


class BasicInterpolation(_Substituting):
    """Expand "%(name)s" from the same section or the defaults.

    "%%" stands for a single "%".
    """

    _marker = "%"
    _opener = "("
    _pieces = re.compile(r"(?P<text>[^%]+)|(?P<escape>%%)"
                         r"|%\((?P<ref>[^)]+)\)s|(?P<stray>%)")

    def _lookup(self, parser, section, option, piece, scope, raw, depth):
        key = parser.optionxform(piece.group("ref"))
        found = scope.get(key, _UNFOUND)
        if found is _UNFOUND:
            raise InterpolationMissingOptionError(option, section, raw, key)
        # A nested value is still reported as part of the option asked for.
        return self._descend(parser, section, option, found, scope, raw,
                             depth)


class ExtendedInterpolation(_Substituting):
    """Expand "${name}" from the same section, "${section:name}" from any.

    "$$" stands for a single "$".
    """

    _marker = "$"
    _opener = "{"
    _pieces = re.compile(r"(?P<text>[^$]+)|(?P<escape>\$\$)"
                         r"|\$\{(?P<ref>[^}]+)\}|(?P<stray>\$)")

    def _lookup(self, parser, section, option, piece, scope, raw, depth):
        name = piece.group("ref")
        parts = name.split(":")
        if len(parts) > 2:
            raise InterpolationSyntaxError(
                option, section, f"More than one ':' found: {piece.group()!r}")
        if len(parts) == 1:
            where, key = section, parser.optionxform(parts[0])
            found = scope.get(key, _UNFOUND)
        else:
            # Another section: its own options over the defaults (a
            # missing section reads as missing, like a missing option).
            where, key = parts[0], parser.optionxform(parts[1])
            found = parser.get(where, key, raw=True, fallback=_UNFOUND)
        if found is _UNFOUND:
            raise InterpolationMissingOptionError(option, section, raw, name)
        if len(parts) == 2 and self._marker in found:
            scope = parser._scope(parser._own_options(where), {})
        # A nested value is expanded, and reported, as the option it is.
        return self._descend(parser, where, key, found, scope, found, depth)


# ---------------------------------------------------------------------------
# Reading a source.

def _option_pattern(delimiters, valueless):
    """Pattern for an option line with the given delimiters.

    Groups: "option" (the key, up to the first delimiter), "vi" (the
    delimiter) and "value" (None when `valueless` allows a bare key).
    """
    choices = "|".join(re.escape(d) for d in delimiters)
    rest = rf"\s*(?P<vi>{choices})\s*(?P<value>.*)"
    if valueless:
        rest = f"(?:{rest})?"
    return rf"(?P<option>.*?){rest}$"


def _remark_cutter(prefixes):
    """A pattern finding the first inline comment, or None without any.

    A prefix counts at the start of the line or after whitespace, so the
    "#" of "a#b" stays part of the text.
    """
    if not prefixes:
        return None
    return re.compile(r"(?<!\S)(?:" + "|".join(map(re.escape, prefixes))
                      + ")")


# What `_Reader._sort` makes of one line.
_BLANK, _REMARK, _MORE, _HEADER, _ENTRY = range(5)


class _Pending:
    """The value being read: the option it belongs to and its lines so far.

    `pieces` is None for a key written without a value.
    """

    __slots__ = ("section", "target", "key", "pieces")

    def __init__(self, section, target, key, pieces):
        self.section = section
        self.target = target
        self.key = key
        self.pieces = pieces


class _Reader:
    """Reads the lines of one source into a parser.

    Each line is sorted into a kind first; the value of the latest option
    stays in `pending` until a line closes it (an option, a header, a gap
    when blank lines end values, or the end of the source), and only then
    is it joined, given to before_read and stored.
    """

    def __init__(self, parser, source):
        self.parser = parser
        self.source = source
        self.lineno = 0
        self.here = None        # (section name, its options) lines go to
        self.depth = 0          # indentation of the last non-continuation
        self.pending = None     # _Pending, or None when nothing continues
        self.met = {}           # section -> option keys met in this source
        self.unreadable = []    # (lineno, line) pairs not understood

    def feed(self, lines):
        try:
            for self.lineno, line in enumerate(lines, 1):
                self._handle(line)
        finally:
            self._settle_pending()
        if self.unreadable:
            report = ParsingError(self.source)
            for lineno, line in self.unreadable:
                report.append(lineno, line)
            raise report

    def _sort(self, line):
        """(kind, text, indentation) of a raw line."""
        parser = self.parser
        text = line.strip()
        if text.startswith(parser._remark_starts):
            return _REMARK, "", 0
        if parser._remark_cut is not None:
            cut = parser._remark_cut.search(line)
            if cut is not None:
                text = line[:cut.start()].strip()
                if not text:
                    return _REMARK, "", 0
        if not text:
            return _BLANK, "", 0
        depth = len(line) - len(line.lstrip())
        if self.pending is not None and depth > self.depth:
            return _MORE, text, depth
        header = parser.SECTCRE.match(text)
        if header is not None:
            return _HEADER, header.group("header"), depth
        return _ENTRY, text, depth

    def _handle(self, line):
        kind, text, depth = self._sort(line)
        if kind == _MORE:
            if self.pending.pieces is None:
                raise MultilineContinuationError(self.source, self.lineno,
                                                 line)
            self.pending.pieces.append(text)
        elif kind == _BLANK or kind == _REMARK:
            if not self.parser._gaps_in_values:
                self._settle_pending()
            elif kind == _BLANK and self.pending is not None:
                if self.pending.pieces is not None:
                    self.pending.pieces.append("")
        else:
            self.depth = depth
            if kind == _HEADER:
                self._settle_pending()
                self._open(text)
            else:
                if self.here is None:
                    if not self.parser._headerless_ok:
                        raise MissingSectionHeaderError(self.source,
                                                        self.lineno, line)
                    self._open(UNNAMED_SECTION)
                self._entry(text, line)

    def _open(self, name):
        """Make `name` the section that following options go to."""
        parser = self.parser
        repeated = name in self.met
        if (repeated and parser._no_repeats
                and name != parser.default_section):
            raise DuplicateSectionError(name, self.source, self.lineno)
        if name == parser.default_section:
            target = parser._shared
        else:
            target = parser._store.get(name)
            if target is None:
                target = parser._store[name] = parser._make_map()
        if not repeated:
            self.met[name] = set()
        self.here = (name, target)

    def _entry(self, text, line):
        parser = self.parser
        found = parser._entry_pattern.match(text)
        if found is None or not found.group("option"):
            # Reported at the end; the value before it stays open.
            self.unreadable.append((self.lineno, line))
            return
        self._settle_pending()
        section, target = self.here
        key = parser.optionxform(found.group("option").rstrip())
        keys = self.met[section]
        if parser._no_repeats and key in keys:
            raise DuplicateOptionError(section, key, self.source, self.lineno)
        keys.add(key)
        value = found.group("value")
        if value is None:
            target[key] = None
            self.pending = _Pending(section, target, key, None)
        else:
            self.pending = _Pending(section, target, key, [value.strip()])

    def _settle_pending(self):
        """Store the open value, if any, and close it."""
        value, self.pending = self.pending, None
        if value is None or value.pieces is None:
            return
        pieces = value.pieces
        while len(pieces) > 1 and not pieces[-1]:
            pieces.pop()        # blank lines at the end are not kept
        parser = self.parser
        value.target[value.key] = parser._expander.before_read(
            parser, value.section, value.key, "\n".join(pieces))


# ---------------------------------------------------------------------------
# The parsers.

def _must_be_text(thing, what):
    """TypeError naming `what` unless `thing` is a str."""
    if not isinstance(thing, str):
        raise TypeError(f"{what} must be strings")


class RawConfigParser(MutableMapping):
    """A configuration parser that leaves values as they are stored.

    It is also a mapping from section names (the default section first)
    to SectionProxy objects.
    """

    SECTCRE = re.compile(r"\[(?P<header>.+)\]")
    OPTCRE = re.compile(_option_pattern(("=", ":"), False))
    OPTCRE_NV = re.compile(_option_pattern(("=", ":"), True))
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
        self._make_map = dict_type
        self._store = dict_type()
        self._shared = dict_type()
        self._views = {}
        self._separators = tuple(delimiters)
        if self._separators == ("=", ":"):
            # The (overridable) class patterns serve the usual delimiters.
            self._entry_pattern = (self.OPTCRE_NV if allow_no_value
                                   else self.OPTCRE)
        else:
            self._entry_pattern = re.compile(
                _option_pattern(self._separators, allow_no_value))
        self._remark_starts = tuple(comment_prefixes)
        self._remark_cut = _remark_cutter(tuple(inline_comment_prefixes or ()))
        self._no_repeats = strict
        self._allow_bare_keys = allow_no_value
        self._gaps_in_values = empty_lines_in_values
        self._headerless_ok = allow_unnamed_section
        self.default_section = default_section
        self._converter_table = ConverterMapping(self)
        if converters is not _NOT_GIVEN:
            self._converter_table.update(converters)
        # Defaults go in before the interpolation is chosen, so they are
        # kept exactly as given.
        self._expander = Interpolation()
        if defaults:
            self.read_dict({default_section: defaults})
        if interpolation is _NOT_GIVEN:
            interpolation = self._standard_interpolation()
        elif interpolation is None:
            interpolation = Interpolation()
        self._expander = interpolation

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
            raise ValueError(f"Invalid section name: {section!r}")
        if section is UNNAMED_SECTION and not self._headerless_ok:
            raise UnnamedSectionDisabledError
        if section in self._store:
            raise DuplicateSectionError(section)
        self._store[section] = self._make_map()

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
            value = self._expander.before_set(self, section, option, value)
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

    def _check_entry(self, option, value):
        # Type checks for a key and value set through ConfigParser.set or
        # a section proxy.  None (a key without a value) passes only when
        # such keys are allowed.
        _must_be_text(option, "option keys")
        if value is not None or not self._allow_bare_keys:
            _must_be_text(value, "option values")

    # -- getting values ----------------------------------------------------

    def _own_options(self, section):
        """The section's own options ({} for the default section)."""
        own = self._store.get(section)
        if own is None:
            if section != self.default_section:
                raise NoSectionError(section)
            own = {}
        return own

    def _given(self, vars):
        """`vars` with option-name keys and str values (None kept)."""
        return {self.optionxform(key): value if value is None else str(value)
                for key, value in (vars or {}).items()}

    def _scope(self, own, given):
        """Every option visible from a section, as one flat dict.

        References are resolved in it: the call's vars win over the
        section's own options, which win over the defaults.
        """
        scope = dict(self._shared)
        scope.update(own)
        scope.update(given)
        return scope

    def get(self, section, option, *, raw=False, vars=None,
            fallback=_NOT_GIVEN):
        """Look an option up; references in it are expanded unless `raw`.

        Entries of `vars` come before the section's own options.  When the
        section or option is missing, `fallback` is returned if given.
        """
        try:
            own = self._own_options(section)
        except NoSectionError:
            if fallback is _NOT_GIVEN:
                raise
            return fallback
        given = self._given(vars)
        key = self.optionxform(option)
        for layer in (given, own, self._shared):
            if key in layer:
                value = layer[key]
                break
        else:
            if fallback is _NOT_GIVEN:
                raise NoOptionError(key, section)
            return fallback
        if raw or value is None:
            return value
        return self._expander.before_get(self, section, key, value,
                                         self._scope(own, given))

    def items(self, section=_NOT_GIVEN, raw=False, vars=None):
        """(name, value) pairs of a section, defaults included.

        Without a section: (name, SectionProxy) pairs of the parser.
        """
        if section is _NOT_GIVEN:
            return super().items()
        own = self._own_options(section)
        scope = self._scope(own, self._given(vars))
        pairs = []
        for name in dict.fromkeys([*self._shared, *own]):
            value = scope[name]
            if not raw and value is not None:
                value = self._expander.before_get(self, section, name, value,
                                                  scope)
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
            raise ValueError(f"Not a boolean: {value}")
        return self.BOOLEAN_STATES[word]

    @property
    def converters(self):
        """The ConverterMapping behind the get<name>() methods."""
        return self._converter_table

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
                _Reader(self, name).feed(f)
            done.append(os.fspath(name) if isinstance(name, os.PathLike)
                        else name)
        return done

    def read_file(self, f, source=None):
        """Read configuration lines from `f`, an open file or other iterable.

        `source` names it in errors; by default the file's `name`.
        """
        if source is None:
            source = getattr(f, "name", "<???>")
        _Reader(self, source).feed(f)

    def read_string(self, string, source="<string>"):
        """Read configuration text from a string."""
        self.read_file(io.StringIO(string), source)

    def read_dict(self, dictionary, source="<dict>"):
        """Read {section: {key: value}}; keys and values become strings.

        A value of None is kept for a key without a value.  Sections that
        exist already, the default one included, are added to.
        """
        taken = {}      # section -> keys this dictionary has given it
        for name, entries in dictionary.items():
            if name is not UNNAMED_SECTION:
                name = str(name)
            keys = taken.get(name)
            if keys is None:
                keys = taken[name] = set()
                if name != self.default_section and name not in self._store:
                    self.add_section(name)
            elif self._no_repeats:
                raise DuplicateSectionError(name, source)
            for key, value in entries.items():
                key = self.optionxform(str(key))
                if key in keys and self._no_repeats:
                    raise DuplicateOptionError(name, key, source)
                keys.add(key)
                self.set(name, key, None if value is None else str(value))

    # -- writing -----------------------------------------------------------

    def write(self, fp, space_around_delimiters=True):
        """Put the configuration into the text file `fp` in INI form.

        Raises InvalidWriteError, before writing anything, for a key that
        would read back as a section header or holds a delimiter.
        """
        delimiter = self._separators[0]
        if space_around_delimiters:
            delimiter = f" {delimiter} "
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
                fp.write(f"[{name}]\n")
            for key, value in options.items():
                value = self._expander.before_write(self, name, key, value)
                if value is None and self._allow_bare_keys:
                    fp.write(f"{key}\n")
                else:
                    # Continuation lines are indented with a tab.
                    text = str(value).replace("\n", "\n\t")
                    fp.write(f"{key}{delimiter}{text}\n")
            fp.write("\n")

    def _check_writable(self, key):
        key = str(key)
        if self.SECTCRE.match(key.strip()):
            raise InvalidWriteError(
                f"Cannot write key {key}; begins with section pattern")
        for delimiter in self._separators:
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
        """Replace the section's options with those of `value`."""
        if self._views.get(key) is value and key in self:
            return      # the section's own view: emptying it would lose all
        if key == self.default_section:
            self._shared.clear()
        else:
            self._store.get(key, {}).clear()
        self.read_dict({key: value})

    def __delitem__(self, key):
        if key == self.default_section:
            raise ValueError("Cannot remove the default section.")
        if not self.remove_section(key):
            raise KeyError(key)

    def __contains__(self, key):
        return key == self.default_section or key in self._store

    def __len__(self):
        # The default section is always one of the keys.
        return 1 + len(self._store)

    def __iter__(self):
        yield self.default_section
        yield from self._store

    def popitem(self):
        """Remove and return the first (name, proxy) pair after the default.

        KeyError when there is no such section.
        """
        if not self._store:
            raise KeyError()
        name = next(iter(self._store))
        view = self[name]
        self.remove_section(name)
        return name, view

    def clear(self):
        """Remove every section; the defaults stay."""
        for name in list(self._store):
            del self[name]


class ConfigParser(RawConfigParser):
    """A parser with "%(name)s" interpolation, taking only strings."""

    _standard_interpolation = BasicInterpolation

    def set(self, section, option, value=None):
        """Store a string value; see RawConfigParser.set."""
        self._check_entry(option, value)
        super().set(section, option, value)

    def add_section(self, section):
        """Create an empty section; its name must be a string."""
        if section is not UNNAMED_SECTION:
            _must_be_text(section, "section names")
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
        return f"<Section: {self._name}>"

    @property
    def parser(self):
        return self._parser

    @property
    def name(self):
        return self._name

    def __getitem__(self, key):
        try:
            return self._parser.get(self._name, key)
        except (NoSectionError, NoOptionError):
            raise KeyError(key) from None

    def __setitem__(self, key, value):
        self._parser._check_entry(key, value)
        self._parser.set(self._name, key, value)

    def __delitem__(self, key):
        # remove_option looks only at the section's own options, so one
        # that shows through from the defaults is not deleted here.
        try:
            removed = self._parser.remove_option(self._name, key)
        except NoSectionError:
            removed = False
        if not removed:
            raise KeyError(key)

    def __contains__(self, key):
        return self._parser.has_option(self._name, key)

    def __iter__(self):
        parser = self._parser
        if self._name == parser.default_section:
            return iter(parser.defaults())
        return iter(parser.options(self._name))

    def __len__(self):
        return sum(1 for _ in self)

    def get(self, option, fallback=None, *, raw=False, vars=None, **kwargs):
        """The option's value, or `fallback` (None) when it is missing."""
        return self._parser.get(self._name, option, raw=raw, vars=vars,
                                fallback=fallback, **kwargs)

    def __getattr__(self, attr):
        # get<name> for each converter the parser currently has.
        parser = self.__dict__.get("_parser")
        if (parser is None or not attr.startswith("get")
                or attr[3:] not in parser.converters):
            raise AttributeError(f"{type(self).__name__!r} object has no "
                                 f"attribute {attr!r}")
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
            raise ValueError(f"Incompatible key: {key} (type: {type(key)})")
        if not key:
            raise ValueError('Incompatible key: cannot use "" as a name')
        self._functions[key] = value
        setattr(self._parser, "get" + key, _converter_method(self._parser,
                                                             value))

    def __delitem__(self, key):
        if not isinstance(key, str) or key not in self._functions:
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
