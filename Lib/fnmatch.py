"""Match file names against shell-style wildcard patterns.

A pattern may hold '*' (any run of characters), '?' (one character),
'[chars]' (one of the characters, ranges like a-z allowed) and '[!chars]'
(one character not among them).  fnmatch() folds case where the operating
system does; fnmatchcase() never does.
"""

# How this module works
#
# A pattern is cut at its runs of '*' into star-free segments; each segment
# becomes regex text by _segment_regex(), one character or bracket set at a
# time.  translate() glues the segments together: between two stars the
# segment is wrapped in an atomic group that commits to the segment's first
# occurrence, so patterns with many stars never backtrack into one another.
#
# Compiled patterns are kept in _compiled, a plain dict keyed by the pattern
# itself (str and bytes keys never compare equal, so they do not collide);
# it is emptied whenever it grows past _COMPILED_LIMIT entries.  A bytes
# pattern is translated through its Latin-1 text, where one byte is one
# character, and the regex text is turned back into bytes before compiling.
#
# _set_regex() turns the inside of a bracket set into regex text: _set_items()
# reads it left to right as single members and (low, high) ranges, and each
# is written out with the characters a regex set treats specially escaped.
# glob uses _set_regex() too, so that sets mean the same in both modules.

import os
import re

__all__ = ["filter", "filterfalse", "fnmatch", "fnmatchcase", "translate"]

_COMPILED_LIMIT = 4096
_compiled = {}

# True when os.path.normcase changes names (case-folding systems).
_FOLDS_CASE = os.path.normcase('Ab') != 'Ab'


def fnmatch(name, pat):
    """Say whether name matches pat, with the system's case rules."""
    return fnmatchcase(os.path.normcase(name), os.path.normcase(pat))


def fnmatchcase(name, pat):
    """Say whether name matches pat, comparing case exactly."""
    return _matcher(pat)(name) is not None


def filter(names, pat):
    """Return the list of names that match pat."""
    return _select(names, pat, True)


def filterfalse(names, pat):
    """Return the list of names that do not match pat."""
    return _select(names, pat, False)


def _select(names, pat, keep):
    norm = os.path.normcase
    match = _matcher(norm(pat))
    if _FOLDS_CASE:
        return [n for n in names if (match(norm(n)) is not None) is keep]
    return [n for n in names if (match(n) is not None) is keep]


def _matcher(pat):
    found = _compiled.get(pat)
    if found is None:
        if isinstance(pat, bytes):
            text = translate(str(pat, 'latin-1')).encode('latin-1')
        else:
            text = translate(pat)
        found = re.compile(text).match
        if len(_compiled) >= _COMPILED_LIMIT:
            _compiled.clear()
        _compiled[pat] = found
    return found


def translate(pat):
    """Return regex text that matches exactly the names pat matches."""
    segments = []
    start = 0
    n = len(pat)
    i = 0
    while i < n:
        c = pat[i]
        if c == '*':
            segments.append(_segment_regex(pat, start, i))
            while i < n and pat[i] == '*':
                i += 1
            start = i
        elif c == '[':
            # Skip over a whole set so that a '*' inside it is not a star.
            close = _set_close(pat, i)
            i = i + 1 if close < 0 else close + 1
        else:
            i += 1
    segments.append(_segment_regex(pat, start, n))
    if len(segments) == 1:
        body = segments[0]
    else:
        inner = ''.join(['(?>.*?' + s + ')' for s in segments[1:-1]])
        body = segments[0] + inner + '.*' + segments[-1]
    return '(?s:' + body + ')\\z'


def _set_close(pat, i):
    # Index of the ']' ending the set opened by pat[i] == '[', or -1 when the
    # set is never closed.  A ']' first in the set (after any '!') is a member.
    j = i + 1
    if j < len(pat) and pat[j] == '!':
        j += 1
    if j < len(pat) and pat[j] == ']':
        j += 1
    return pat.find(']', j)


def _segment_regex(pat, start, stop):
    # Regex text for pat[start:stop], which holds no '*'.
    out = []
    i = start
    while i < stop:
        c = pat[i]
        if c == '?':
            out.append('.')
        elif c == '[':
            close = _set_close(pat, i)
            if close < 0:
                out.append('\\[')
            else:
                out.append(_set_regex(pat[i + 1:close]))
                i = close
        else:
            out.append(re.escape(c))
        i += 1
    return ''.join(out)


# Members of a set that need a backslash inside a regex set: '\' and '-'
# always, and '&', '~', '|' so that the set never reads as a set operation.
_SET_ESCAPES = {c: '\\' + c for c in '\\-&~|'}


def _set_regex(body):
    """Regex for a bracket set whose inside (without the brackets) is body."""
    negate = body[:1] == '!'
    out = []
    for item in _set_items(body[1:] if negate else body):
        if type(item) is tuple:
            out.append(_SET_ESCAPES.get(item[0], item[0]) + '-'
                       + _SET_ESCAPES.get(item[1], item[1]))
        else:
            out.append(_SET_ESCAPES.get(item, item))
    text = ''.join(out)
    if not text:
        return '.' if negate else '(?!)'
    if negate:
        return '[^' + text + ']'
    if text[0] in '^[':
        text = '\\' + text
    return '[' + text + ']'


def _set_items(members):
    # Read the members of a set from left to right.  c-d is a range (a pair)
    # wherever a character stands after the hyphen; a range running
    # backwards matches nothing and is left out.  Every other character is
    # a member by itself, among them a hyphen first or last in the set and
    # one right after a range's upper end.
    n = len(members)
    i = 0
    while i < n:
        if i + 2 < n and members[i + 1] == '-':
            low, high = members[i], members[i + 2]
            if low <= high:
                yield (low, high)
            i += 3
        else:
            yield members[i]
            i += 1
