"""Regular expression operations.

Patterns are parsed and compiled into code words by re._parser and
re._compiler; the _sre module runs them. See the library reference for the
syntax: special characters such as "." "^" "$" "*" "+" "?" "{m,n}" "[...]"
"|" "(...)", the (?...) extensions and the backslash escapes.
"""

import enum
import _sre
from . import _compiler, _parser
from ._constants import (PatternError, error, SRE_FLAG_ASCII,
                         SRE_FLAG_IGNORECASE, SRE_FLAG_LOCALE,
                         SRE_FLAG_UNICODE, SRE_FLAG_MULTILINE,
                         SRE_FLAG_DOTALL, SRE_FLAG_VERBOSE, SRE_FLAG_DEBUG)

__all__ = [
    "match", "fullmatch", "search", "sub", "subn", "split",
    "findall", "finditer", "compile", "purge", "escape",
    "error", "Pattern", "Match", "A", "I", "L", "M", "S", "X", "U",
    "ASCII", "IGNORECASE", "LOCALE", "MULTILINE", "DOTALL", "VERBOSE",
    "UNICODE", "NOFLAG", "RegexFlag", "PatternError",
]

__version__ = "2.2.1"


@enum.global_enum
class RegexFlag(enum.IntFlag, boundary=enum.KEEP):
    NOFLAG = 0
    IGNORECASE = I = SRE_FLAG_IGNORECASE
    LOCALE = L = SRE_FLAG_LOCALE
    MULTILINE = M = SRE_FLAG_MULTILINE
    DOTALL = S = SRE_FLAG_DOTALL
    UNICODE = U = SRE_FLAG_UNICODE
    VERBOSE = X = SRE_FLAG_VERBOSE
    DEBUG = SRE_FLAG_DEBUG
    ASCII = A = SRE_FLAG_ASCII
    __str__ = object.__str__
    _numeric_repr_ = hex


Pattern = _sre.Pattern
Match = _sre.Match


# -- module functions ---------------------------------------------------

def match(pattern, string, flags=0):
    """Try to apply the pattern at the start of the string, returning a
    Match object, or None if no match was found."""
    return _compile(pattern, flags).match(string)


def fullmatch(pattern, string, flags=0):
    """Try to apply the pattern to all of the string, returning a Match
    object, or None if no match was found."""
    return _compile(pattern, flags).fullmatch(string)


def search(pattern, string, flags=0):
    """Scan through string looking for a match to the pattern, returning a
    Match object, or None if no match was found."""
    return _compile(pattern, flags).search(string)


class _NoValue:
    __slots__ = ()

    def __repr__(self):
        return '0'


_zero = _NoValue()


def _positional(func, names, args, given, required):
    """Take the deprecated positional arguments of func: names are the
    keyword-only parameters they may stand for, given their keyword values
    (_zero where left out).  Returns the final values, 0 for those left out."""
    if not args:
        return [0 if v is _zero else v for v in given]
    import warnings
    values = list(given)
    if len(args) > len(names):
        raise TypeError("%s() takes from %d to %d positional arguments but "
                        "%d were given" % (func, required,
                                           required + len(names),
                                           required + len(args)))
    for i, value in enumerate(args):
        if values[i] is not _zero:
            raise TypeError("%s() got multiple values for argument %r"
                            % (func, names[i]))
        values[i] = value
        warnings.warn("%r is passed as positional argument" % names[i],
                      DeprecationWarning, stacklevel=3)
    return [0 if v is _zero else v for v in values]


def sub(pattern, repl, string, *args, count=_zero, flags=_zero):
    """Return the string obtained by replacing the leftmost non-overlapping
    occurrences of the pattern in string by the replacement repl. repl can
    be either a string or a callable; if a string, backslash escapes in it
    are processed. If it is a callable, it's passed the Match object and
    must return a replacement string to be used."""
    count, flags = _positional('sub', ('count', 'flags'), args, (count, flags), 3)
    return _compile(pattern, flags).sub(repl, string, count)


def subn(pattern, repl, string, *args, count=_zero, flags=_zero):
    """Return a 2-tuple containing (new_string, number). new_string is the
    string obtained by replacing the leftmost non-overlapping occurrences of
    the pattern in the source string by the replacement repl. number is the
    number of substitutions that were made."""
    count, flags = _positional('subn', ('count', 'flags'), args, (count, flags), 3)
    return _compile(pattern, flags).subn(repl, string, count)


def split(pattern, string, *args, maxsplit=_zero, flags=_zero):
    """Split the source string by the occurrences of the pattern, returning
    a list containing the resulting substrings. If capturing parentheses
    are used in pattern, then the text of all groups in the pattern are
    also returned as part of the resulting list. If maxsplit is nonzero, at
    most maxsplit splits occur, and the remainder of the string is returned
    as the final element of the list."""
    maxsplit, flags = _positional('split', ('maxsplit', 'flags'), args, (maxsplit, flags), 2)
    return _compile(pattern, flags).split(string, maxsplit)


def findall(pattern, string, flags=0):
    """Return a list of all non-overlapping matches in the string. If one or
    more capturing groups are present in the pattern, return a list of
    groups; this will be a list of tuples if the pattern has more than one
    group. Empty matches are included in the result."""
    return _compile(pattern, flags).findall(string)


def finditer(pattern, string, flags=0):
    """Return an iterator over all non-overlapping matches in the string.
    For each match, the iterator returns a Match object. Empty matches are
    included in the result."""
    return _compile(pattern, flags).finditer(string)


def compile(pattern, flags=0):
    """Compile a regular expression pattern, returning a Pattern object."""
    return _compile(pattern, flags)


def purge():
    """Clear the regular expression caches."""
    with _cache_lock:
        _cache.clear()
        _template_cache.clear()


# Characters that have a meaning in a pattern (or may have one in a
# verbose pattern, or in a later version's set syntax).
_special_chars_map = {i: '\\' + chr(i) for i in b'()[]{}?*+-|^$\\.&~# \t\n\r\v\f'}


def escape(pattern):
    """Escape special characters in a string."""
    if isinstance(pattern, str):
        return pattern.translate(_special_chars_map)
    pattern = str(pattern, 'latin1')
    return pattern.translate(_special_chars_map).encode('latin1')


# -- the cache of compiled patterns --------------------------------------

import _thread
_cache_lock = _thread.allocate_lock()
_cache = {}
_MAXCACHE = 512
_template_cache = {}
_MAXTEMPLATECACHE = 256


def _cache_put(cache, limit, key, value):
    """Stores value in cache under key, first dropping the oldest entry
    (dicts keep insertion order) when the cache holds limit entries."""
    with _cache_lock:
        if len(cache) >= limit:
            try:
                del cache[next(iter(cache))]
            except (KeyError, StopIteration, RuntimeError):
                pass
        cache[key] = value


def _compile(pattern, flags):
    if isinstance(flags, RegexFlag):
        flags = flags.value
    try:
        return _cache[type(pattern), pattern, flags]
    except KeyError:
        pass
    except TypeError:
        # An unhashable pattern: not a str or bytes, refused below.
        pass
    if isinstance(pattern, Pattern):
        if flags:
            raise ValueError(
                "cannot process flags argument with a compiled pattern")
        return pattern
    if not isinstance(pattern, (str, bytes)):
        raise TypeError("first argument must be string or compiled pattern")
    p = _compiler.compile(pattern, flags)
    if flags & SRE_FLAG_DEBUG:
        return p
    _cache_put(_cache, _MAXCACHE, (type(pattern), pattern, flags), p)
    return p


def _compile_template(pattern, repl):
    """The _sre template for a replacement string (used by Pattern.sub and
    Match.expand)."""
    key = (pattern, repl)
    try:
        return _template_cache[key]
    except KeyError:
        pass
    except TypeError:
        # An unhashable replacement (a bytearray) is not cached.
        return _sre.template(pattern, _parser.parse_template(repl, pattern))
    t = _sre.template(pattern, _parser.parse_template(repl, pattern))
    _cache_put(_template_cache, _MAXTEMPLATECACHE, key, t)
    return t


# -- pickling --------------------------------------------------------------

import copyreg


def _pickle(p):
    return _compile, (p.pattern, p.flags)


copyreg.pickle(Pattern, _pickle, _compile)


# -- a simple lexical scanner -------------------------------------------------

class Scanner:
    """Splits a string into tokens: lexicon is a list of (pattern, action)
    pairs; action is a callable taking (scanner, text), None to skip the
    text, or any other object to return as the token."""

    def __init__(self, lexicon, flags=0):
        if isinstance(flags, RegexFlag):
            flags = flags.value
        self.lexicon = lexicon
        # Each phrase is wrapped in a group of its own; the wrapper closes
        # after any group inside the phrase, so lastindex names it.
        parts = []
        self._actions = {}
        gid = 1
        for phrase, action in lexicon:
            self._actions[gid] = action
            if isinstance(phrase, str):
                parts.append('(' + phrase + ')')
            else:
                parts.append(b'(' + phrase + b')')
            gid += 1 + _compiler.compile(phrase, flags).groups
        joiner = '|' if not lexicon or isinstance(lexicon[0][0], str) else b'|'
        self.scanner = _compile(joiner.join(parts), flags)

    def scan(self, string):
        result = []
        append = result.append
        match = self.scanner.scanner(string).match
        i = 0
        while True:
            m = match()
            if not m:
                break
            j = m.end()
            if i == j:
                break
            action = self._actions[m.lastindex]
            if callable(action):
                self.match = m
                action = action(self, m.group())
            if action is not None:
                append(action)
            i = j
        return result, string[i:]
