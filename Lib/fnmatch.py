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
# _set_regex() turns the inside of a bracket set into regex text; glob uses
# it too so that sets mean the same in both modules.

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


def _set_regex(body):
    """Regex for a bracket set whose inside (without the brackets) is body."""
    negate = body.startswith('!')
    members = body[1:] if negate else body
    if '-' in members[1:]:
        parts = _range_parts(members)
    else:
        parts = [members]
    # Each boundary between parts is a range; the escaping below keeps any
    # other '-' literal.
    text = '-'.join([p.replace('\\', '\\\\').replace('-', '\\-') for p in parts])
    # '&', '~' and '|' are escaped so the set can never read as set operations.
    if '&' in text or '~' in text or '|' in text:
        text = text.replace('&', '\\&').replace('~', '\\~').replace('|', '\\|')
    if not text:
        return '.' if negate else '(?!)'
    if negate:
        return '[^' + text + ']'
    if text[0] in '^[':
        text = '\\' + text
    return '[' + text + ']'


def _range_parts(members):
    # Cut members at the hyphens that form ranges: parts[k][-1] and
    # parts[k + 1][0] are the ends of a range.  The first member is never a
    # range hyphen, nor is a hyphen right after a range's upper end.  Ranges
    # that run backwards match nothing and are dropped with both their ends.
    parts = []
    begin = 0
    look = 1
    while True:
        dash = members.find('-', look)
        if dash < 0:
            break
        parts.append(members[begin:dash])
        begin = dash + 1
        look = dash + 3
    last = members[begin:]
    if last:
        parts.append(last)
    else:
        # The set ended with a range hyphen: it is a member.
        parts[-1] += '-'
    k = len(parts) - 1
    while k > 0:
        low, high = parts[k - 1], parts[k]
        if low[-1] > high[0]:
            parts[k - 1] = low[:-1] + high[1:]
            del parts[k]
        k -= 1
    return parts
