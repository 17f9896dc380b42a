"""Filename matching with shell patterns.

fnmatch(FILENAME, PATTERN) matches according to the local convention.
fnmatchcase(FILENAME, PATTERN) always takes case in account.

The patterns are Unix shell style:

*       matches everything
?       matches any single character
[seq]   matches any character in seq
[!seq]  matches any char not in seq

An initial period in FILENAME is not special. Both FILENAME and PATTERN are
first case-normalized if the operating system requires it. If you don't
want this, use fnmatchcase(FILENAME, PATTERN).
"""

import functools
import os
import posixpath
import re

__all__ = ["filter", "filterfalse", "fnmatch", "fnmatchcase", "translate"]


def fnmatch(name, pat):
    """Test whether FILENAME matches PATTERN, after normalizing the case of
    both as the operating system does."""
    name = os.path.normcase(name)
    pat = os.path.normcase(pat)
    return fnmatchcase(name, pat)


@functools.lru_cache(maxsize=32768, typed=True)
def _compile_pattern(pat):
    if isinstance(pat, bytes):
        res = bytes(translate(str(pat, 'ISO-8859-1')), 'ISO-8859-1')
    else:
        res = translate(pat)
    return re.compile(res).match


def filter(names, pat):
    """Construct a list from those elements of the iterable NAMES that
    match PAT."""
    match = _compile_pattern(os.path.normcase(pat))
    if os.path is posixpath:
        return [name for name in names if match(name)]
    return [name for name in names if match(os.path.normcase(name))]


def filterfalse(names, pat):
    """Construct a list from those elements of the iterable NAMES that do
    not match PAT."""
    match = _compile_pattern(os.path.normcase(pat))
    if os.path is posixpath:
        return [name for name in names if not match(name)]
    return [name for name in names if not match(os.path.normcase(name))]


def fnmatchcase(name, pat):
    """Test whether FILENAME matches PATTERN, including case."""
    match = _compile_pattern(pat)
    return match(name) is not None


_STAR = object()


def _translate(pat, star, qmark):
    """The pieces of the regular expression for a shell pattern: strings,
    with each run of '*' as the `star` piece."""
    res = []
    add = res.append
    i, n = 0, len(pat)
    while i < n:
        c = pat[i]
        i += 1
        if c == '*':
            # Consecutive stars match what one star matches.
            if not res or res[-1] is not star:
                add(star)
        elif c == '?':
            add(qmark)
        elif c == '[':
            j = i
            if j < n and pat[j] == '!':
                j += 1
            if j < n and pat[j] == ']':
                j += 1
            while j < n and pat[j] != ']':
                j += 1
            if j >= n:
                add('\\[')
                continue
            add(_translate_set(pat[i:j]))
            i = j + 1
        else:
            add(re.escape(c))
    return res


def _translate_set(body):
    """The class for the text between '[' and ']'."""
    negate = body.startswith('!')
    if negate:
        body = body[1:]
    items = []
    k, m = 0, len(body)
    while k < m:
        lo = body[k]
        if k + 2 < m and body[k + 1] == '-':
            hi = body[k + 2]
            k += 3
            if lo <= hi:        # an empty range matches nothing
                items.append(_set_char(lo) + '-' + _set_char(hi))
        else:
            items.append(_set_char(lo))
            k += 1
    if not items:
        # Nothing can match, or (negated) any character.
        return '.' if negate else '(?!)'
    return '[' + ('^' if negate else '') + ''.join(items) + ']'


def _set_char(c):
    if c in '\\]^-[&~|':
        return '\\' + c
    return c


def translate(pat):
    """Translate a shell PATTERN to a regular expression.

    There is no way to quote meta-characters.
    """
    parts = _translate(pat, _STAR, '.')
    return _join_translated(parts, _STAR)


def _join_translated(parts, star):
    # A star between fixed texts takes the shortest text up to the next
    # fixed text inside an atomic group, so patterns with many stars do
    # not backtrack into each other; the last star takes the rest.
    stars = [i for i, p in enumerate(parts) if p is star]
    if not stars:
        return '(?s:%s)\\z' % ''.join(parts)
    out = [''.join(parts[:stars[0]])]
    for a, b in zip(stars, stars[1:]):
        out.append('(?>.*?%s)' % ''.join(parts[a + 1:b]))
    out.append('.*')
    out.append(''.join(parts[stars[-1] + 1:]))
    return '(?s:%s)\\z' % ''.join(out)
