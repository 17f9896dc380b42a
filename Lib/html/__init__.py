"""Helpers for HTML text: escape() and unescape()."""

# escape() replaces the special characters one kind after the other.
#
# unescape() is a small hand-written scanner.  It jumps from one '&' to the
# next with str.find and asks, at each, whether a character reference
# starts there:
#   * '#' and decimal digits, or '#x' / '#X' and hexadecimal digits (ASCII
#     digits only), then an optional ';'.  The number is read with a ceiling
#     just past U+10FFFF, so a reference of any length costs no big int;
#     _code_point_text() then applies the HTML5 rules for the numbers that
#     are no plain character.
#   * a name.  Every name in the HTML5 table is ASCII letters and digits,
#     with or without a closing ';'.  The text up to the first ';' (no
#     further than the longest name reaches) is looked up with that ';';
#     failing that, the reference is the longest of the names that may go
#     without ';' (a handful of short legacy ones) that the text starts
#     with, found by walking _LEGACY_TREE.  What follows it is ordinary
#     text.
# Anything else after '&' is left as it stands.

from html import entities

__all__ = ['escape', 'unescape']


# Each special character and its reference; '&' comes first, so that the
# '&' of the references put in afterwards is left alone.
_MARKUP = (('&', '&amp;'), ('<', '&lt;'), ('>', '&gt;'))
_QUOTES = (('"', '&quot;'), ("'", '&#x27;'))


def escape(s, quote=True):
    """Return s with &, < and > written as HTML character references.
    With quote true (the default) " and ' are written so too, which makes
    the result safe inside a quoted attribute value."""
    for char, reference in _MARKUP:
        s = s.replace(char, reference)
    if quote:
        for char, reference in _QUOTES:
            s = s.replace(char, reference)
    return s


# -- numbers -----------------------------------------------------------------

# What a reference to each number below U+00A0 yields.  The C0 controls
# and DEL yield nothing, except tab, LF, FF and CR, which stand for
# themselves, and NUL, which yields U+FFFD.  0x80-0x9F are read as bytes of
# Windows-1252 (the five bytes that code page leaves unassigned stand for
# their own code point).
_WINDOWS_1252_HIGH = (
    '\u20ac\x81\u201a\u0192\u201e\u2026\u2020\u2021'
    '\u02c6\u2030\u0160\u2039\u0152\x8d\u017d\x8f'
    '\x90\u2018\u2019\u201c\u201d\u2022\u2013\u2014'
    '\u02dc\u2122\u0161\u203a\u0153\x9d\u017e\u0178')


def _below_a0():
    texts = [''] * 0x20 + [chr(c) for c in range(0x20, 0x7f)] + ['']
    for kept in '\t\n\f\r':
        texts[ord(kept)] = kept
    texts[0] = '\ufffd'
    texts.extend(_WINDOWS_1252_HIGH)
    return tuple(texts)


_LOW_NUMBERS = _below_a0()
del _below_a0

# Any number at or past this one is out of Unicode's range.
_TOO_BIG = 0x110000


def _code_point_text(code):
    """The text a numeric reference to code yields."""
    if code < 0xa0:
        return _LOW_NUMBERS[code]
    if code >= _TOO_BIG or 0xd800 <= code < 0xe000:
        return '\ufffd'
    # Noncharacters: U+FDD0-U+FDEF and the last two code points of each
    # plane.
    if 0xfdd0 <= code < 0xfdf0 or code & 0xfffe == 0xfffe:
        return ''
    return chr(code)


_DECIMAL_DIGITS = {d: int(d) for d in '0123456789'}
_HEX_DIGITS = {d: int(d, 16) for d in '0123456789abcdefABCDEF'}


def _number_at(s, at):
    """The reference whose '#' is just before s[at], as (its end, its
    text), or None when no digits follow."""
    radix, digits = 10, _DECIMAL_DIGITS
    if s[at:at + 1] in ('x', 'X'):
        radix, digits = 16, _HEX_DIGITS
        at += 1
    code = 0
    end = at
    size = len(s)
    while end < size and s[end] in digits:
        code = min(code * radix + digits[s[end]], _TOO_BIG)
        end += 1
    if end == at:
        return None
    if s.startswith(';', end):
        end += 1
    return end, _code_point_text(code)


# -- names -------------------------------------------------------------------

# No name of the table is longer than this, its ';' not counted.
_NAME_LIMIT = max(len(name) for name in entities.html5) - 1


def _legacy_tree():
    # One dict per character position, keyed by character; the key ''
    # holds the text of the name that ends there.
    tree = {}
    for name, text in entities.html5.items():
        if not name.endswith(';'):
            node = tree
            for char in name:
                node = node.setdefault(char, {})
            node[''] = text
    return tree


_LEGACY_TREE = _legacy_tree()
del _legacy_tree


def _name_at(s, at):
    """The named reference whose '&' is just before s[at], as (its end,
    its text), or None."""
    semicolon = s.find(';', at, at + _NAME_LIMIT + 1)
    if semicolon > at:
        text = entities.html5.get(s[at:semicolon + 1])
        if text is not None:
            return semicolon + 1, text
    found = None
    node = _LEGACY_TREE
    for place in range(at, len(s)):
        node = node.get(s[place])
        if node is None:
            break
        if '' in node:
            found = place + 1, node['']
    return found


def unescape(s):
    """Replace the named and numeric character references in s (&gt;,
    &#62;, &#x3e;) by the characters they stand for, by the rules of
    HTML5 for valid and invalid references and its list of names."""
    pieces = []
    copied = 0          # s[:copied] is in pieces already
    amp = s.find('&')
    while amp != -1:
        after = amp + 1
        if s.startswith('#', after):
            reference = _number_at(s, after + 1)
        else:
            reference = _name_at(s, after)
        if reference is None:
            amp = s.find('&', after)
            continue
        end, text = reference
        pieces += (s[copied:amp], text)
        copied = end
        amp = s.find('&', end)
    if not pieces:
        return s
    pieces.append(s[copied:])
    return ''.join(pieces)
