"""Regular expressions for str and bytes.

compile() turns a pattern into a Pattern object; the other functions here
compile their pattern argument (or take a Pattern) and call the Pattern
method of the same name.  See the library reference for the pattern syntax.
"""

# How this module is put together
#
# * Patterns are parsed by re._parser and turned into matcher code by
#   re._compiler; the native _sre module runs that code and supplies the
#   Pattern and Match types.  This file is the front: argument handling,
#   the caches and the few helpers that sit outside a Pattern.
# * Two caches, both plain dicts kept in insertion order:
#     _patterns[str] and _patterns[bytes]   (source, flags) -> Pattern
#     _templates                          (Pattern, repl)  -> _sre template
#   Sources of other types (subclasses, bytes-like objects) are compiled
#   every time.  A lookup reads a dict without a lock.  Storing goes
#   through _store(), which holds _store_lock; a full table first drops
#   its older half, so a program cycling through many patterns pays for
#   one sweep per many stores instead of one deletion per store.
# * _compile_template(pattern, repl) is looked up by _sre: Pattern.sub,
#   Pattern.subn and Match.expand call it for a replacement that holds a
#   backslash or is no text of the pattern's kind (one of the other kind
#   only once a match needs it); it refuses the wrong kind with TypeError.
# * sub, subn and split still take count, maxsplit and flags by position,
#   with a DeprecationWarning.  Those parameters default to _OMITTED, an
#   object of its own (shown as 0), so that _settle() can refuse a value
#   given both ways even when it is 0, and put 0 in where none was given.
# * Patterns pickle as a call of _compile(source, flags); that name is
#   what pickled patterns refer to, so it stays.

import enum
import _sre
import _thread

from . import _compiler, _parser
from ._constants import (
    PatternError,
    SRE_FLAG_ASCII, SRE_FLAG_DEBUG, SRE_FLAG_DOTALL, SRE_FLAG_IGNORECASE,
    SRE_FLAG_LOCALE, SRE_FLAG_MULTILINE, SRE_FLAG_UNICODE, SRE_FLAG_VERBOSE,
)

__all__ = [
    "match", "fullmatch", "search", "sub", "subn", "split",
    "findall", "finditer", "compile", "purge", "escape",
    "error", "Pattern", "Match", "A", "I", "L", "M", "S", "X", "U",
    "ASCII", "IGNORECASE", "LOCALE", "MULTILINE", "DOTALL", "VERBOSE",
    "UNICODE", "NOFLAG", "RegexFlag", "PatternError",
]

__version__ = "2.2.1"

error = PatternError
Pattern = _sre.Pattern
Match = _sre.Match


# -- flags ------------------------------------------------------------------

@enum.global_enum
class RegexFlag(enum.IntFlag, boundary=enum.KEEP):
    """The flags of compile() and the other functions, also exported as
    module constants (re.I, re.IGNORECASE, ...)."""

    NOFLAG = 0
    ASCII = A = SRE_FLAG_ASCII
    IGNORECASE = I = SRE_FLAG_IGNORECASE
    LOCALE = L = SRE_FLAG_LOCALE
    UNICODE = U = SRE_FLAG_UNICODE
    MULTILINE = M = SRE_FLAG_MULTILINE
    DOTALL = S = SRE_FLAG_DOTALL
    VERBOSE = X = SRE_FLAG_VERBOSE
    DEBUG = SRE_FLAG_DEBUG

    # str() and format() show the module name (re.MULTILINE), and bits
    # without a name show in hex (re.IGNORECASE|0x400).
    __str__ = object.__str__
    _numeric_repr_ = hex


# -- the caches ----------------------------------------------------------------

_PATTERN_LIMIT = 600
_TEMPLATE_LIMIT = 200

_patterns = {str: {}, bytes: {}}
_templates = {}
_store_lock = _thread.allocate_lock()


def _store(table, key, value, limit):
    with _store_lock:
        if len(table) >= limit:
            keep = list(table.items())[len(table) // 2:]
            table.clear()
            table.update(keep)
        table[key] = value


def purge():
    """Forget every compiled pattern and replacement template kept for reuse."""
    with _store_lock:
        for table in _patterns.values():
            table.clear()
        _templates.clear()


# -- compiling -------------------------------------------------------------------

def compile(pattern, flags=0):
    """Compile a pattern (str or bytes) into a Pattern object; a Pattern is
    returned as it is."""
    if isinstance(pattern, Pattern):
        if flags:
            raise ValueError(
                "cannot process flags argument with a compiled pattern")
        return pattern
    if not isinstance(pattern, (str, bytes)):
        raise TypeError("first argument must be string or compiled pattern")
    table = _patterns.get(type(pattern))
    if table is not None:
        found = table.get((pattern, flags))
        if found is not None:
            return found
    compiled = _compiler.compile(pattern, flags)
    # A DEBUG compile prints the program each time it is asked for.
    if table is not None and not compiled.flags & SRE_FLAG_DEBUG:
        _store(table, (pattern, flags), compiled, _PATTERN_LIMIT)
    return compiled


def _compile(pattern, flags):
    """Rebuild a pattern from a pickle."""
    return compile(pattern, flags)


def _reduce_pattern(p):
    return _compile, (p.pattern, p.flags)


import copyreg
copyreg.pickle(Pattern, _reduce_pattern)
del copyreg


# -- searching ---------------------------------------------------------------------

def match(pattern, string, flags=0):
    """Match the pattern at the start of string: a Match, or None."""
    return compile(pattern, flags).match(string)


def fullmatch(pattern, string, flags=0):
    """Match the pattern against the whole of string: a Match, or None."""
    return compile(pattern, flags).fullmatch(string)


def search(pattern, string, flags=0):
    """Find the first place in string where the pattern matches: a Match,
    or None."""
    return compile(pattern, flags).search(string)


def findall(pattern, string, flags=0):
    """All non-overlapping matches in string, as a list: the matched texts
    when the pattern has no groups, the one group's texts when it has one,
    tuples of the groups' texts when it has more.  Empty matches count."""
    return compile(pattern, flags).findall(string)


def finditer(pattern, string, flags=0):
    """An iterator of Match objects for the non-overlapping matches in
    string.  Empty matches count."""
    return compile(pattern, flags).finditer(string)


# -- substituting and splitting --------------------------------------------------

class _Omitted:
    """The default of count, maxsplit and flags in sub(), subn() and split().
    Those may still come by position, so a value the caller gave (0
    included) has to be told from no value; it shows as 0, the value it
    stands for."""

    __slots__ = ()

    def __repr__(self):
        return '0'


_OMITTED = _Omitted()


def _settle(func, required, surplus, named):
    """The values of the keyword-only parameters in named (name -> value as
    received, in parameter order), after the surplus positional arguments
    have taken the first of them; a parameter with no value is 0.  Taking
    a parameter by position warns that doing so is deprecated.  required
    counts the positional parameters of func."""
    if not surplus:
        return [0 if value is _OMITTED else value for value in named.values()]
    order = list(named)
    if len(surplus) > len(order):
        raise TypeError(
            "%s() takes from %d to %d positional arguments but %d were given"
            % (func, required, required + len(order), required + len(surplus)))
    taken = order[:len(surplus)]
    for name in taken:
        if named[name] is not _OMITTED:
            raise TypeError("%s() got multiple values for argument %r"
                            % (func, name))
    import warnings
    for name, value in zip(taken, surplus):
        warnings.warn("%r is passed as positional argument" % name,
                      DeprecationWarning, stacklevel=3)
        named[name] = value
    return [0 if value is _OMITTED else value for value in named.values()]


def sub(pattern, repl, string, *args, count=_OMITTED, flags=_OMITTED):
    """Replace the leftmost non-overlapping matches of the pattern in
    string (at most count of them, all when count is 0) by repl.  repl is a
    text whose backslash escapes are processed (\\n, \\1, \\g<name>), or a
    function called with each Match that returns its replacement."""
    count, flags = _settle('sub', 3, args, {'count': count, 'flags': flags})
    return compile(pattern, flags).sub(repl, string, count)


def subn(pattern, repl, string, *args, count=_OMITTED, flags=_OMITTED):
    """Like sub(), but return (new text, number of replacements made)."""
    count, flags = _settle('subn', 3, args, {'count': count, 'flags': flags})
    return compile(pattern, flags).subn(repl, string, count)


def split(pattern, string, *args, maxsplit=_OMITTED, flags=_OMITTED):
    """Split string at the matches of the pattern, into a list.  The texts
    of the pattern's groups, if it has any, are listed between the pieces.
    With maxsplit nonzero, at most that many splits are made and the rest
    of the string is the last item."""
    maxsplit, flags = _settle('split', 2, args,
                              {'maxsplit': maxsplit, 'flags': flags})
    return compile(pattern, flags).split(string, maxsplit)


def _bytes_like(obj):
    if isinstance(obj, (bytes, bytearray)):
        return True
    if isinstance(obj, str):
        return False
    try:
        memoryview(obj).release()
    except TypeError:
        return False
    return True


def _compile_template(pattern, repl):
    """The _sre template that expands the replacement repl for matches of
    pattern (called by Pattern.sub, Pattern.subn and Match.expand)."""
    # Only immutable texts are kept: a bytearray may change before its
    # next use.
    kind = type(repl)
    key = (pattern, repl) if kind is str or kind is bytes else None
    if key is not None:
        found = _templates.get(key)
        if found is not None:
            return found
    source = pattern.pattern
    if isinstance(source, str):
        if not isinstance(repl, str):
            raise TypeError("expected string got %r" % kind.__name__)
    elif isinstance(source, bytes) and not _bytes_like(repl):
        raise TypeError("a bytes-like object is required, not %r"
                        % kind.__name__)
    template = _sre.template(pattern, _parser.parse_template(repl, pattern))
    if key is not None:
        _store(_templates, key, template, _TEMPLATE_LIMIT)
    return template


# -- escaping ----------------------------------------------------------------------

# escape() puts a backslash before every character below that a pattern
# could read as syntax, in any context: plain, inside a set, or in verbose
# mode.  A backslash before a punctuation character or white space always
# means that character itself, so one table serves every context.
_SYNTAX_CHARS = (
    '()[]{}'        # brackets of groups, sets and repeat counts
    '*+?|'          # repetition and alternatives
    '.^$'           # any character and the anchors
    '-&~'           # a set's ranges, and its reserved set operators
    '\\'            # the escape character
    '#'             # a comment in verbose mode
    ' \t\n\v\f\r'   # white space, which verbose mode skips
)
_STR_ESCAPES = {ord(char): '\\' + char for char in _SYNTAX_CHARS}
# For bytes: the text each of the 256 byte values becomes.
_BYTE_ESCAPES = tuple(b'\\' + bytes([value]) if chr(value) in _SYNTAX_CHARS
                      else bytes([value]) for value in range(256))


def escape(pattern):
    """Put a backslash before each character of pattern (str or bytes)
    that has a meaning in a regular expression."""
    if isinstance(pattern, str):
        return pattern.translate(_STR_ESCAPES)
    return b''.join([_BYTE_ESCAPES[value] for value in memoryview(pattern).tobytes()])


# -- Scanner ----------------------------------------------------------------------

class Scanner:
    """A simple tokenizer.  lexicon is a list of (pattern, action) pairs;
    scan() matches the patterns in turn at the current position and takes
    the first that matches.  An action is None (the text is skipped), a
    function called as action(scanner, text) whose result, unless None, is
    the token, or any other object, which is the token itself."""

    def __init__(self, lexicon, flags=0):
        self.lexicon = lexicon
        self._rules = [(compile(phrase, flags), action)
                       for phrase, action in lexicon]

    def _rule_at(self, string, place):
        # The match of the first rule that matches at place, with its
        # action; None when none does.
        for rule, action in self._rules:
            found = rule.match(string, place)
            if found is not None:
                return found, action
        return None

    def _pieces(self, string):
        # The (match, action) pairs that cut string up from its start, one
        # after the other.  The walk ends where no rule matches, or where
        # the rule that matches first takes no text.
        place = 0
        while (step := self._rule_at(string, place)) is not None:
            stop = step[0].end()
            if stop == place:
                break
            yield step
            place = stop

    def scan(self, string):
        """Return (tokens, the rest of string that no pattern matched).
        Scanning also stops at a match of no text."""
        tokens = []
        consumed = 0
        for found, action in self._pieces(string):
            consumed = found.end()
            if not callable(action):
                token = action
            else:
                # The action may look at the whole match (groups and all)
                # through the scanner.
                self.match = found
                token = action(self, found.group())
            if token is not None:
                tokens.append(token)
        return tokens, string[consumed:]
