"""Byte-level codecs shared by the email package: RFC 2047 "B" and "Q"
encodings for encoded words, and base64 / quoted-printable bodies."""

# Everything here works on bytes in and str out (or the reverse) and keeps
# no state.  Tables are built once at import: _Q_SAFE is the set of byte
# values a Q-encoded word may carry as themselves.

import binascii
import re

_Q_SAFE = frozenset(b"abcdefghijklmnopqrstuvwxyz"
                    b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!*+-/")
_Q_TEXT = tuple(chr(b) if b in _Q_SAFE else "=%02X" % b for b in range(256))
_Q_TEXT = _Q_TEXT[:32] + ("_",) + _Q_TEXT[33:]

BODY_LINE = 76


def q_text(data):
    """The Q encoding of the bytes *data* (space becomes "_")."""
    return "".join([_Q_TEXT[b] for b in data])


def q_length(data):
    return sum(1 if b in _Q_SAFE or b == 32 else 3 for b in data)


def b_text(data):
    return binascii.b2a_base64(data, newline=False).decode("ascii")


def b_length(data):
    return (len(data) + 2) // 3 * 4


_Q_ESCAPE = re.compile(rb"=([0-9A-Fa-f]{2})")


def q_bytes(text):
    """Decode the Q-encoded text of one encoded word."""
    raw = text.encode("ascii", "surrogateescape").replace(b"_", b" ")
    return _Q_ESCAPE.sub(lambda m: bytes((int(m.group(1), 16),)), raw)


def b_bytes(text):
    """Decode base64 text leniently: missing padding is added, stray
    characters are dropped.  Returns (data, list of defect class names)."""
    flaws = []
    text = "".join(text.split())
    clean = re.sub(r"[^A-Za-z0-9+/=]", "", text)
    if clean != text:
        flaws.append("InvalidBase64CharactersDefect")
    body = clean.rstrip("=")
    if "=" in body:
        flaws.append("InvalidBase64CharactersDefect")
        body = body.replace("=", "")
    if len(body) % 4 == 1:
        flaws.append("InvalidBase64LengthDefect")
        body = body[:-1]
    padded = body + "=" * (-len(body) % 4)
    if padded != clean and "InvalidBase64LengthDefect" not in flaws:
        flaws.append("InvalidBase64PaddingDefect")
    try:
        data = binascii.a2b_base64(padded.encode("ascii"))
    except binascii.Error:
        data = b""
    return data, flaws


def base64_body(data, eol="\n"):
    """Base64 text in lines of 76 characters, each ended by *eol*."""
    if not data:
        return ""
    out = []
    for start in range(0, len(data), 57):
        out.append(binascii.b2a_base64(data[start:start + 57],
                                       newline=False).decode("ascii"))
        out.append(eol)
    return "".join(out)


def qp_body(data):
    """Quoted-printable text of *data* (lines ended by newline)."""
    return binascii.b2a_qp(data, quotetabs=False, istext=True).decode("ascii")


def qp_decode(data):
    return binascii.a2b_qp(data)


def fit_words(text, make_word, rooms):
    """Cut *text* into pieces whose encoded words (made by *make_word*)
    fit the successive limits of the iterator *rooms*; each piece is the
    longest prefix that fits (found by bisection, since an encoded word
    only grows with its text), and holds at least one character."""
    words = []
    start = 0
    end = len(text)
    while start < end:
        room = next(rooms)
        # Every character takes at least one encoded character.
        hi = min(end - start, max(room, 1))
        if len(make_word(text[start:start + hi])) <= room:
            take = hi
        else:
            lo = 1
            hi -= 1
            while lo < hi:
                mid = (lo + hi + 1) // 2
                if len(make_word(text[start:start + mid])) <= room:
                    lo = mid
                else:
                    hi = mid - 1
            take = lo
        words.append(make_word(text[start:start + take]))
        start += take
    return words
