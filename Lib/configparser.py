"""Read and write INI-style configuration files.

A configuration is a set of named sections holding options (case-folded
keys with string values) over a section of defaults.  Values may refer to
other values through an interpolation scheme chosen per parser.
"""

import functools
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
MAX_INTERPOLATION_DEPTH = 10


class _NamelessSection:
    """The marker naming the options that come before any section header."""

    def __repr__(self):
        return "<UNNAMED_SECTION>"


UNNAMED_SECTION = _NamelessSection()

# Marks an argument the caller did not pass (None is a meaningful value).
_MISSING = object()


# ---------------------------------------------------------------------------
# Exceptions

class Error(Exception):
    """Base class for configparser exceptions."""

    def __init__(self, msg=''):
        self.message = msg
        Exception.__init__(self, msg)

    def __repr__(self):
        return self.message

    __str__ = __repr__


def _reading_prefix(source, lineno):
    if source is None:
        return None
    if lineno is None:
        return "While reading from %r" % (source,)
    return "While reading from %r [line %2d]" % (source, lineno)


class NoSectionError(Error):
    """The named section does not exist."""

    def __init__(self, section):
        Error.__init__(self, "No section: %r" % (section,))
        self.section = section
        self.args = (section,)


class DuplicateSectionError(Error):
    """A section appears twice in one source, or is added again."""

    def __init__(self, section, source=None, lineno=None):
        prefix = _reading_prefix(source, lineno)
        if prefix is None:
            text = "Section %r already exists" % (section,)
        else:
            text = "%s: section %r already exists" % (prefix, section)
        Error.__init__(self, text)
        self.section = section
        self.source = source
        self.lineno = lineno
        self.args = (section, source, lineno)


class DuplicateOptionError(Error):
    """An option appears twice in one section of one source."""

    def __init__(self, section, option, source=None, lineno=None):
        prefix = _reading_prefix(source, lineno)
        if prefix is None:
            text = "Option %r in section %r already exists" % (option, section)
        else:
            text = "%s: option %r in section %r already exists" % (
                prefix, option, section)
        Error.__init__(self, text)
        self.section = section
        self.option = option
        self.source = source
        self.lineno = lineno
        self.args = (section, option, source, lineno)


class NoOptionError(Error):
    """The option does not exist in the section (nor in the defaults)."""

    def __init__(self, option, section):
        Error.__init__(self, "No option %r in section: %r" % (option, section))
        self.option = option
        self.section = section
        self.args = (option, section)


class InterpolationError(Error):
    """Base class for failures while substituting references in a value."""

    def __init__(self, option, section, msg):
        Error.__init__(self, msg)
        self.option = option
        self.section = section
        self.args = (option, section, msg)


class InterpolationMissingOptionError(InterpolationError):
    """A value refers to an option that does not exist."""

    def __init__(self, option, section, rawval, reference):
        text = ("Bad value substitution: option {!r} in section {!r} contains "
                "an interpolation key {!r} which is not a valid option name. "
                "Raw value: {!r}".format(option, section, reference, rawval))
        InterpolationError.__init__(self, option, section, text)
        self.reference = reference
        self.args = (option, section, rawval, reference)


class InterpolationSyntaxError(InterpolationError):
    """A value's reference syntax is malformed."""


class InterpolationDepthError(InterpolationError):
    """References nest deeper than MAX_INTERPOLATION_DEPTH."""

    def __init__(self, option, section, rawval):
        text = ("Recursion limit exceeded in value substitution: option {!r} "
                "in section {!r} contains an interpolation key which cannot "
                "be substituted in {} steps. Raw value: {!r}".format(
                    option, section, MAX_INTERPOLATION_DEPTH, rawval))
        InterpolationError.__init__(self, option, section, text)
        self.args = (option, section, rawval)


class ParsingError(Error):
    """Lines of a source that could not be understood."""

    def __init__(self, source, *errors):
        Error.__init__(self, "Source contains parsing errors: %r" % (source,))
        self.source = source
        self.errors = []
        self.args = (source,)
        for lineno, line in errors:
            self.append(lineno, line)

    def append(self, lineno, line):
        self.errors.append((lineno, line))
        self.message += "\n\t[line %2d]: %s" % (lineno, repr(line))
        self.args = (self.source,)


class MissingSectionHeaderError(ParsingError):
    """An option came before any section header."""

    def __init__(self, filename, lineno, line):
        Error.__init__(self, "File contains no section headers.\n"
                             "file: %r, line: %d\n%r" % (filename, lineno, line))
        self.source = filename
        self.errors = []
        self.lineno = lineno
        self.line = line
        self.args = (filename, lineno, line)


class MultilineContinuationError(ParsingError):
    """An indented line follows a key that has no value."""

    def __init__(self, filename, lineno, line):
        Error.__init__(self, "Key without value continued with an indented "
                             "line.\nfile: %r, line: %d\n%r"
                             % (filename, lineno, line))
        self.source = filename
        self.errors = []
        self.lineno = lineno
        self.line = line
        self.args = (filename, lineno, line)


class UnnamedSectionDisabledError(Error):
    """UNNAMED_SECTION was used on a parser that does not allow it."""

    def __init__(self):
        Error.__init__(self, "Support for UNNAMED_SECTION is disabled.")


class InvalidWriteError(Error):
    """write() would produce text that does not read back the same."""


# ---------------------------------------------------------------------------
# Interpolation schemes

class Interpolation:
    """No substitution: values are used exactly as stored."""

    def before_get(self, parser, section, option, value, defaults):
        return value

    def before_set(self, parser, section, option, value):
        return value

    def before_read(self, parser, section, option, value):
        return value

    def before_write(self, parser, section, option, value):
        return value


def _check_references(value, sigil, reference):
    """Raise ValueError when value has a sigil that starts no valid
    reference; doubled sigils and well-formed references are fine."""
    rest = reference.sub('', value.replace(sigil * 2, ''))
    at = rest.find(sigil)
    if at >= 0:
        raise ValueError("invalid interpolation syntax in %r at position %d"
                         % (value, at))


class BasicInterpolation(Interpolation):
    """%(name)s refers to another option of the same section (or the
    defaults); %% is a literal percent sign."""

    _reference = re.compile(r"%\(([^)]+)\)s")

    def before_get(self, parser, section, option, value, defaults):
        pieces = []
        self._expand(parser, option, section, value, defaults, pieces, value, 1)
        return ''.join(pieces)

    def before_set(self, parser, section, option, value):
        _check_references(value, '%', self._reference)
        return value

    def _expand(self, parser, option, section, text, lookup, pieces, raw, depth):
        if depth > MAX_INTERPOLATION_DEPTH:
            raise InterpolationDepthError(option, section, raw)
        while text:
            at = text.find('%')
            if at < 0:
                pieces.append(text)
                return
            pieces.append(text[:at])
            text = text[at:]
            follower = text[1:2]
            if follower == '%':
                pieces.append('%')
                text = text[2:]
            elif follower == '(':
                found = self._reference.match(text)
                if found is None:
                    raise InterpolationSyntaxError(
                        option, section,
                        "bad interpolation variable reference %r" % (text,))
                name = parser.optionxform(found.group(1))
                text = text[found.end():]
                try:
                    target = lookup[name]
                except KeyError:
                    raise InterpolationMissingOptionError(
                        option, section, raw, name) from None
                if target is not None and '%' in target:
                    self._expand(parser, option, section, target, lookup,
                                 pieces, raw, depth + 1)
                else:
                    pieces.append(target)
            else:
                raise InterpolationSyntaxError(
                    option, section,
                    "'%%' must be followed by '%%' or '(', found: %r" % (text,))


class ExtendedInterpolation(Interpolation):
    """${name} refers to an option of the same section, ${section:name} to
    one of another section; $$ is a literal dollar sign."""

    _reference = re.compile(r"\$\{([^}]+)\}")

    def before_get(self, parser, section, option, value, defaults):
        pieces = []
        self._expand(parser, option, section, value, defaults, pieces, value, 1)
        return ''.join(pieces)

    def before_set(self, parser, section, option, value):
        _check_references(value, '$', self._reference)
        return value

    def _expand(self, parser, option, section, text, lookup, pieces, raw, depth):
        if depth > MAX_INTERPOLATION_DEPTH:
            raise InterpolationDepthError(option, section, raw)
        while text:
            at = text.find('$')
            if at < 0:
                pieces.append(text)
                return
            pieces.append(text[:at])
            text = text[at:]
            follower = text[1:2]
            if follower == '$':
                pieces.append('$')
                text = text[2:]
            elif follower == '{':
                found = self._reference.match(text)
                if found is None:
                    raise InterpolationSyntaxError(
                        option, section,
                        "bad interpolation variable reference %r" % (text,))
                path = found.group(1).split(':')
                text = text[found.end():]
                where, scope = section, lookup
                try:
                    if len(path) == 1:
                        target = lookup[parser.optionxform(path[0])]
                    elif len(path) == 2:
                        where = path[0]
                        target = parser.get(where, parser.optionxform(path[1]),
                                            raw=True)
                        scope = dict(parser.items(where, raw=True))
                    else:
                        raise InterpolationSyntaxError(
                            option, section,
                            "More than one ':' found: %r" % (raw,))
                except (KeyError, NoSectionError, NoOptionError):
                    raise InterpolationMissingOptionError(
                        option, section, raw, ':'.join(path)) from None
                if target is not None and '$' in target:
                    self._expand(parser, option, where, target, scope,
                                 pieces, raw, depth + 1)
                else:
                    pieces.append(target)
            else:
                raise InterpolationSyntaxError(
                    option, section,
                    "'$' must be followed by '$' or '{', found: %r" % (text,))


# ---------------------------------------------------------------------------
# Parsers

class RawConfigParser(MutableMapping):
    """A configuration parser without value interpolation."""

    _DEFAULT_INTERPOLATION = Interpolation()

    SECTCRE = re.compile(r"\[(?P<header>.+)\]")

    BOOLEAN_STATES = {'1': True, 'yes': True, 'true': True, 'on': True,
                      '0': False, 'no': False, 'false': False, 'off': False}

    def __init__(self, defaults=None, dict_type=dict, allow_no_value=False, *,
                 delimiters=('=', ':'), comment_prefixes=('#', ';'),
                 inline_comment_prefixes=None, strict=True,
                 empty_lines_in_values=True, default_section=DEFAULTSECT,
                 interpolation=_MISSING, converters=_MISSING,
                 allow_unnamed_section=False):
        self._dict = dict_type
        self._sections = dict_type()
        self._defaults = dict_type()
        self._proxies = dict_type()
        self._delimiters = tuple(delimiters)
        self._comment_prefixes = tuple(comment_prefixes or ())
        self._inline_comment_prefixes = tuple(inline_comment_prefixes or ())
        self._strict = strict
        self._allow_no_value = allow_no_value
        self._empty_lines_in_values = empty_lines_in_values
        self._allow_unnamed_section = allow_unnamed_section
        self.default_section = default_section
        if interpolation is _MISSING:
            interpolation = self._DEFAULT_INTERPOLATION
        self._interpolation = interpolation or Interpolation()
        self._converters = ConverterMapping(self)
        if converters is not _MISSING:
            self._converters.update(converters)
        self._proxies[default_section] = SectionProxy(self, default_section)
        if defaults:
            self.read_dict({default_section: defaults})

    # -- plain queries -------------------------------------------------

    def defaults(self):
        return self._defaults

    def sections(self):
        return list(self._sections.keys())

    def add_section(self, section):
        """Create a new, empty section."""
        if section == self.default_section:
            raise ValueError("Invalid section name: %r" % (section,))
        if section is UNNAMED_SECTION and not self._allow_unnamed_section:
            raise UnnamedSectionDisabledError()
        if section in self._sections:
            raise DuplicateSectionError(section)
        self._sections[section] = self._dict()
        self._proxies[section] = SectionProxy(self, section)

    def has_section(self, section):
        return section in self._sections

    def options(self, section):
        try:
            names = list(self._sections[section].keys())
        except KeyError:
            raise NoSectionError(section) from None
        names.extend(name for name in self._defaults if name not in names)
        return names

    def has_option(self, section, option):
        option = self.optionxform(option)
        if not section or section == self.default_section:
            return option in self._defaults
        table = self._sections.get(section)
        if table is None:
            return False
        return option in table or option in self._defaults

    def optionxform(self, optionstr):
        return optionstr.lower()

    # -- reading ---------------------------------------------------------

    def read(self, filenames, encoding=None):
        """Read every file of filenames that can be opened; return the
        names of those read."""
        if isinstance(filenames, (str, bytes, os.PathLike)):
            filenames = [filenames]
        encoding = io.text_encoding(encoding)
        done = []
        for name in filenames:
            try:
                with open(name, encoding=encoding) as fp:
                    self._read(fp, name)
            except OSError:
                continue
            done.append(os.fspath(name) if isinstance(name, os.PathLike) else name)
        return done

    def read_file(self, f, source=None):
        """Read configuration from an iterable of lines."""
        if source is None:
            source = getattr(f, 'name', '<???>')
        self._read(f, source)

    def read_string(self, string, source='<string>'):
        self._read(io.StringIO(string), source)

    def read_dict(self, dictionary, source='<dict>'):
        """Read sections and options from a mapping of mappings."""
        seen = set()
        for section, options in dictionary.items():
            section = str(section) if section is not UNNAMED_SECTION else section
            try:
                self.add_section(section)
            except (DuplicateSectionError, ValueError):
                if self._strict and section in seen:
                    raise
            seen.add(section)
            for key, value in options.items():
                key = self.optionxform(str(key))
                if value is not None:
                    value = str(value)
                if self._strict and (section, key) in seen:
                    raise DuplicateOptionError(section, key, source)
                seen.add((section, key))
                self.set(section, key, value)

    def _strip_comments(self, line):
        """(text without comments, whether the line is a comment line)."""
        bare = line.strip()
        if bare.startswith(self._comment_prefixes) and self._comment_prefixes:
            return '', True
        cut = len(line)
        for prefix in self._inline_comment_prefixes:
            at = line.find(prefix)
            while at > 0 and not line[at - 1].isspace():
                at = line.find(prefix, at + 1)
            if at >= 0 and (at == 0 or line[at - 1].isspace()) and at < cut:
                cut = at
        if cut == 0:
            return '', True
        return line[:cut].strip(), False

    def _split_option(self, text):
        """(key, value) of an option line; value None when no delimiter."""
        best = -1
        width = 0
        for delimiter in self._delimiters:
            at = text.find(delimiter)
            if at >= 0 and (best < 0 or at < best):
                best, width = at, len(delimiter)
        if best < 0:
            return text, None, False
        return text[:best].rstrip(), text[best + width:].strip(), True

    def _read(self, fp, source):
        seen = set()
        problems = None
        section = None          # name of the section being filled
        table = None            # its dict
        key = None              # the option that may still be continued
        indent = 0              # the indentation of that option's line
        for lineno, line in enumerate(fp, 1):
            text, is_comment = self._strip_comments(line)
            if not text:
                if self._empty_lines_in_values:
                    if (not is_comment and table is not None and key is not None
                            and table[key] is not None):
                        table[key].append('')
                else:
                    # A blank line ends the value being continued.
                    key = None
                continue
            depth = len(line) - len(line.lstrip())
            if table is not None and key is not None and depth > indent:
                if table[key] is None:
                    raise MultilineContinuationError(source, lineno, line)
                table[key].append(text)
                continue
            indent = depth
            header = self.SECTCRE.match(text)
            if header is not None:
                section = header.group('header')
                if section in self._sections:
                    if self._strict and section in seen:
                        raise DuplicateSectionError(section, source, lineno)
                    table = self._sections[section]
                elif section == self.default_section:
                    table = self._defaults
                else:
                    table = self._dict()
                    self._sections[section] = table
                    self._proxies[section] = SectionProxy(self, section)
                seen.add(section)
                key = None
                continue
            if table is None:
                if not self._allow_unnamed_section:
                    raise MissingSectionHeaderError(source, lineno, line)
                section = UNNAMED_SECTION
                if section not in self._sections:
                    self._sections[section] = self._dict()
                    self._proxies[section] = SectionProxy(self, section)
                table = self._sections[section]
                seen.add(section)
            name, value, delimited = self._split_option(text)
            if not name or (not delimited and not self._allow_no_value):
                if problems is None:
                    problems = ParsingError(source)
                problems.append(lineno, line)
                continue
            name = self.optionxform(name)
            if self._strict and (section, name) in seen:
                raise DuplicateOptionError(section, name, source, lineno)
            seen.add((section, name))
            table[name] = [value] if value is not None else None
            key = name
        self._settle_values()
        if problems is not None:
            raise problems

    def _settle_values(self):
        """Join the lines gathered for each value and hand it to the
        interpolation's before_read."""
        everything = [(self.default_section, self._defaults)]
        everything.extend(self._sections.items())
        for section, table in everything:
            for name, value in table.items():
                if isinstance(value, list):
                    table[name] = self._interpolation.before_read(
                        self, section, name, '\n'.join(value).rstrip())

    # -- getting values ----------------------------------------------------

    def _scope(self, section, vars):
        """The chained lookup of vars, the section and the defaults."""
        layers = {}
        layers.update(self._defaults)
        try:
            layers.update(self._sections[section])
        except KeyError:
            if section != self.default_section:
                raise NoSectionError(section) from None
        if vars:
            for name, value in vars.items():
                if value is not None:
                    value = str(value)
                layers[self.optionxform(name)] = value
        return layers

    def get(self, section, option, *, raw=False, vars=None, fallback=_MISSING):
        """The value of option in section, interpolated unless raw."""
        try:
            scope = self._scope(section, vars)
        except NoSectionError:
            if fallback is _MISSING:
                raise
            return fallback
        option = self.optionxform(option)
        try:
            value = scope[option]
        except KeyError:
            if fallback is _MISSING:
                raise NoOptionError(option, section) from None
            return fallback
        if raw or value is None:
            return value
        return self._interpolation.before_get(self, section, option, value, scope)

    def _get_conv(self, section, option, conv, *, raw=False, vars=None,
                  fallback=_MISSING, **kwargs):
        try:
            text = self.get(section, option, raw=raw, vars=vars, **kwargs)
        except (NoSectionError, NoOptionError):
            if fallback is _MISSING:
                raise
            return fallback
        return conv(text)

    def getint(self, section, option, *, raw=False, vars=None,
               fallback=_MISSING, **kwargs):
        return self._get_conv(section, option, int, raw=raw, vars=vars,
                              fallback=fallback, **kwargs)

    def getfloat(self, section, option, *, raw=False, vars=None,
                 fallback=_MISSING, **kwargs):
        return self._get_conv(section, option, float, raw=raw, vars=vars,
                              fallback=fallback, **kwargs)

    def getboolean(self, section, option, *, raw=False, vars=None,
                   fallback=_MISSING, **kwargs):
        return self._get_conv(section, option, self._as_boolean, raw=raw,
                              vars=vars, fallback=fallback, **kwargs)

    def _as_boolean(self, value):
        state = self.BOOLEAN_STATES.get(value.lower())
        if state is None:
            raise ValueError('Not a boolean: %s' % value)
        return state

    def __getattr__(self, name):
        # get<name>() for every converter added after construction.
        if name.startswith('get'):
            table = self.__dict__.get('_converters')
            convert = table._table.get(name[3:]) if table is not None else None
            if convert is not None:
                return functools.partial(self._get_conv, conv=convert)
        raise AttributeError("%r object has no attribute %r"
                             % (type(self).__name__, name))

    def items(self, section=_MISSING, raw=False, vars=None):
        """Without section, (name, proxy) pairs of every section; with one,
        (option, value) pairs of that section and the defaults."""
        if section is _MISSING:
            return super().items()
        scope = self._scope(section, None)
        names = list(scope.keys())
        if vars:
            for name, value in vars.items():
                scope[self.optionxform(name)] = value
        if raw:
            return [(name, scope[name]) for name in names]
        fetch = self._interpolation.before_get
        return [(name, scope[name] if scope[name] is None
                 else fetch(self, section, name, scope[name], scope))
                for name in names]

    def popitem(self):
        """Remove and return a section other than the default one."""
        for name in self.sections():
            proxy = self[name]
            del self[name]
            return name, proxy
        raise KeyError

    # -- changing values ---------------------------------------------------

    def set(self, section, option, value=None):
        if value:
            value = self._interpolation.before_set(self, section, option, value)
        if not section or section == self.default_section:
            table = self._defaults
        else:
            try:
                table = self._sections[section]
            except KeyError:
                raise NoSectionError(section) from None
        table[self.optionxform(option)] = value

    def remove_option(self, section, option):
        if not section or section == self.default_section:
            table = self._defaults
        else:
            try:
                table = self._sections[section]
            except KeyError:
                raise NoSectionError(section) from None
        option = self.optionxform(option)
        if option in table:
            del table[option]
            return True
        return False

    def remove_section(self, section):
        if section in self._sections:
            del self._sections[section]
            del self._proxies[section]
            return True
        return False

    # -- writing -----------------------------------------------------------

    def write(self, fp, space_around_delimiters=True):
        """Write the configuration in a form read() accepts."""
        delimiter = self._delimiters[0]
        if space_around_delimiters:
            delimiter = " %s " % delimiter
        if self._defaults:
            self._write_section(fp, self.default_section, self._defaults, delimiter)
        if UNNAMED_SECTION in self._sections:
            self._write_section(fp, UNNAMED_SECTION,
                                self._sections[UNNAMED_SECTION], delimiter)
        for name, table in self._sections.items():
            if name is not UNNAMED_SECTION:
                self._write_section(fp, name, table, delimiter)

    def _write_section(self, fp, name, table, delimiter):
        if name is not UNNAMED_SECTION:
            fp.write("[%s]\n" % (name,))
        for key, value in table.items():
            if self.SECTCRE.match(key.strip()):
                raise InvalidWriteError(
                    "Cannot write key %r; it would read back as a section "
                    "header" % (key,))
            value = self._interpolation.before_write(self, name, key, value)
            if value is None and self._allow_no_value:
                fp.write("%s\n" % (key,))
            else:
                fp.write("%s%s%s\n" % (key, delimiter,
                                       str(value).replace('\n', '\n\t')))
        fp.write("\n")

    # -- the mapping of sections -------------------------------------------

    def __getitem__(self, key):
        if key != self.default_section and not self.has_section(key):
            raise KeyError(key)
        return self._proxies[key]

    def __setitem__(self, key, value):
        if key in self and self[key] is value:
            return
        if key == self.default_section:
            self._defaults.clear()
        elif key in self._sections:
            self._sections[key].clear()
        self.read_dict({key: value})

    def __delitem__(self, key):
        if key == self.default_section:
            raise ValueError("Cannot remove the default section.")
        if not self.has_section(key):
            raise KeyError(key)
        self.remove_section(key)

    def __contains__(self, key):
        return key == self.default_section or self.has_section(key)

    def __len__(self):
        return len(self._sections) + 1

    def __iter__(self):
        yield self.default_section
        yield from list(self._sections.keys())

    @property
    def converters(self):
        return self._converters


class ConfigParser(RawConfigParser):
    """A configuration parser with %(name)s interpolation and type checks
    on the values it stores."""

    _DEFAULT_INTERPOLATION = BasicInterpolation()

    def set(self, section, option, value=None):
        self._check_types(option=option, value=value)
        super().set(section, option, value)

    def add_section(self, section):
        self._check_types(section=section)
        super().add_section(section)

    def _check_types(self, *, section="", option="", value=""):
        if not isinstance(section, str) and section is not UNNAMED_SECTION:
            raise TypeError("section names must be strings")
        if not isinstance(option, str):
            raise TypeError("option keys must be strings")
        if value is None and self._allow_no_value:
            return
        if not isinstance(value, str):
            raise TypeError("option values must be strings")


class SectionProxy(MutableMapping):
    """A live view of one section of a parser."""

    def __init__(self, parser, name):
        self._parser = parser
        self._name = name

    def __repr__(self):
        return '<Section: %s>' % (self._name,)

    @property
    def parser(self):
        return self._parser

    @property
    def name(self):
        return self._name

    def __getitem__(self, key):
        if not self._parser.has_option(self._name, key):
            raise KeyError(key)
        return self._parser.get(self._name, key)

    def __setitem__(self, key, value):
        check = getattr(self._parser, '_check_types', None)
        if check is not None:
            check(option=key, value=value)
        self._parser.set(self._name, key, value)

    def __delitem__(self, key):
        if not (self._parser.has_option(self._name, key)
                and self._parser.remove_option(self._name, key)):
            raise KeyError(key)

    def __contains__(self, key):
        return self._parser.has_option(self._name, key)

    def _names(self):
        if self._name == self._parser.default_section:
            return list(self._parser.defaults().keys())
        return self._parser.options(self._name)

    def __len__(self):
        return len(self._names())

    def __iter__(self):
        return iter(self._names())

    def get(self, option, fallback=None, *, raw=False, vars=None, **kwargs):
        return self._parser.get(self._name, option, raw=raw, vars=vars,
                                fallback=fallback, **kwargs)

    def __getattr__(self, name):
        # get<name>() for every converter of the parser, getint() included.
        if name.startswith('get') and '_parser' in self.__dict__:
            convert = self._parser._converters._table.get(name[3:])
            if convert is not None:
                parser, section = self._parser, self._name

                def typed_get(option, fallback=None, *, raw=False, vars=None,
                              **kwargs):
                    return parser._get_conv(section, option, convert, raw=raw,
                                            vars=vars, fallback=fallback,
                                            **kwargs)
                return typed_get
        raise AttributeError("%r object has no attribute %r"
                             % (type(self).__name__, name))


class ConverterMapping(MutableMapping):
    """The converters of a parser by name; each one adds get<name>() to the
    parser and its sections."""

    def __init__(self, parser):
        self._parser = parser
        self._table = {'int': int, 'float': float,
                       'boolean': parser._as_boolean}

    def __getitem__(self, key):
        return self._table[key]

    def __setitem__(self, key, value):
        if not isinstance(key, str) or not key.isidentifier():
            raise ValueError('Incompatible key: cannot use "%s" as a name'
                             % (key,))
        self._table[key] = value

    def __delitem__(self, key):
        del self._table[key]

    def __iter__(self):
        return iter(self._table)

    def __len__(self):
        return len(self._table)
