"""Helpers for HTML text: escape() and unescape()."""

# escape() replaces the special characters one kind after the other.
#
# unescape() finds each character reference with one regular expression
# (_REFERENCE) and replaces it through _decode_reference():
#   * a numeric reference becomes its character, with the HTML5 rules for
#     the numbers that are not plain characters: _NUMERIC_FIXUPS (NUL, CR
#     and the Windows-1252 range 0x80-0x9F), U+FFFD for surrogates and
#     numbers past U+10FFFF, nothing for controls and noncharacters
#     (_drops_out);
#   * a name is looked up in html.entities.html5, whole or else by its
#     longest known prefix (the legacy names that may go without ';');
#     an unknown name is left as it was.

import re as _re
from html.entities import html5 as _html5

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


# Numbers whose reference stands for another character than their own
# code point.
_NUMERIC_FIXUPS = {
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


def _drops_out(code):
    """Whether a reference to code produces no text: C0 controls other
    than tab, LF, FF and CR, DEL and the C1 controls, and noncharacters."""
    if code < 0x20:
        return code not in (0x09, 0x0a, 0x0c, 0x0d)
    if 0x7f <= code <= 0x9f or 0xfdd0 <= code <= 0xfdef:
        return True
    # U+FFFE and U+FFFF of every plane.
    return code & 0xfffe == 0xfffe


def _numeric(digits, base):
    # Far more digits than U+10FFFF needs: out of range whatever they are
    # (and int() is spared texts of any length).
    significant = digits.lstrip('0')
    if len(significant) > 8:
        return '\ufffd'
    code = int(significant or '0', base)
    fixed = _NUMERIC_FIXUPS.get(code)
    if fixed is not None:
        return fixed
    if code > 0x10ffff or 0xd800 <= code <= 0xdfff:
        return '\ufffd'
    if _drops_out(code):
        return ''
    return chr(code)


def _decode_reference(m):
    body = m.group(1)
    if body[0] == '#':
        if body[1] in 'xX':
            return _numeric(body[2:].rstrip(';'), 16)
        return _numeric(body[1:].rstrip(';'), 10)
    text = _html5.get(body)
    if text is not None:
        return text
    # The longest name the body starts with (at least two characters), the
    # rest of the body kept as text: "&notit;" is "\xacit;".
    for cut in range(len(body) - 1, 1, -1):
        text = _html5.get(body[:cut])
        if text is not None:
            return text + body[cut:]
    return '&' + body


# A reference: & and a decimal or hexadecimal number, or a name of up to 32
# characters; the closing ';' is optional.
_REFERENCE = _re.compile(r'&(#[0-9]+;?'
                         r'|#[xX][0-9a-fA-F]+;?'
                         r'|[^\t\n\f <&#;]{1,32};?)')


def unescape(s):
    """Replace the named and numeric character references in s (&gt;,
    &#62;, &#x3e;) by the characters they stand for, by the rules of
    HTML5 for valid and invalid references and its list of names."""
    if '&' not in s:
        return s
    return _REFERENCE.sub(_decode_reference, s)
