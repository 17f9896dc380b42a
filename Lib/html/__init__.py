"""Escaping and unescaping of HTML text."""

import re as _re
from html.entities import html5 as _html5

__all__ = ['escape', 'unescape']


def escape(s, quote=True):
    """Replace &, < and > in s by their HTML-safe sequences; with quote (the
    default) also " and ', so the result can go inside an attribute value."""
    s = s.replace("&", "&amp;")
    s = s.replace("<", "&lt;")
    s = s.replace(">", "&gt;")
    if quote:
        s = s.replace('"', "&quot;")
        s = s.replace("'", "&#x27;")
    return s


# Numeric references to these code points give the character HTML5 names
# instead: NUL, CR, and the C1 controls that Windows-1252 uses for printable
# characters (the five it leaves undefined stay as they are).
_invalid_charrefs = {
    0x00: '\ufffd', 0x0d: '\r',
    0x80: '\u20ac', 0x81: '\x81', 0x82: '\u201a', 0x83: '\u0192',
    0x84: '\u201e', 0x85: '\u2026', 0x86: '\u2020', 0x87: '\u2021',
    0x88: '\u02c6', 0x89: '\u2030', 0x8a: '\u0160', 0x8b: '\u2039',
    0x8c: '\u0152', 0x8d: '\x8d', 0x8e: '\u017d', 0x8f: '\x8f',
    0x90: '\x90', 0x91: '\u2018', 0x92: '\u2019', 0x93: '\u201c',
    0x94: '\u201d', 0x95: '\u2022', 0x96: '\u2013', 0x97: '\u2014',
    0x98: '\u02dc', 0x99: '\u2122', 0x9a: '\u0161', 0x9b: '\u203a',
    0x9c: '\u0153', 0x9d: '\x9d', 0x9e: '\u017e', 0x9f: '\u0178',
}


def _is_invalid_codepoint(num):
    """Controls and noncharacters: references to them produce nothing."""
    if 0x01 <= num <= 0x08 or num == 0x0b or 0x0e <= num <= 0x1f or 0x7f <= num <= 0x9f:
        return True
    if 0xfdd0 <= num <= 0xfdef:
        return True
    return (num & 0xfffe) == 0xfffe


def _charref_text(num_text, base):
    digits = num_text.lstrip('0')
    if len(digits) > 8:
        return '\ufffd'          # far beyond U+10FFFF, whatever the digits
    num = int(digits, base) if digits else 0
    replacement = _invalid_charrefs.get(num)
    if replacement is not None:
        return replacement
    if 0xd800 <= num <= 0xdfff or num > 0x10ffff:
        return '\ufffd'
    if _is_invalid_codepoint(num):
        return ''
    return chr(num)


def _replace_charref(m):
    s = m.group(1)
    if s[0] == '#':
        if s[1] in 'xX':
            return _charref_text(s[2:].rstrip(';'), 16)
        return _charref_text(s[1:].rstrip(';'), 10)
    if s in _html5:
        return _html5[s]
    # The longest prefix that is a name valid without its semicolon.
    for x in range(len(s) - 1, 1, -1):
        if s[:x] in _html5:
            return _html5[s[:x]] + s[x:]
    return '&' + s


_charref = _re.compile(r'&(#[0-9]+;?'
                       r'|#[xX][0-9a-fA-F]+;?'
                       r'|[^\t\n\f <&#;]{1,32};?)')


def unescape(s):
    """Replace every named and numeric character reference in s (&gt;,
    &#62;, &#x3e;) by the character(s) it stands for, following HTML5's
    rules for valid and invalid references and its table of names."""
    if '&' not in s:
        return s
    return _charref.sub(_replace_charref, s)
