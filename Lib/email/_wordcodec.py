"""Byte-level codecs shared by the email package: RFC 2047 "B" and "Q"
encodings for encoded words, and base64 / quoted-printable bodies."""

# Everything here works on bytes in and str out (or the reverse) and keeps
# no state.  In the Q encoding a byte is written as itself when it is a
# letter, a digit or one of !*+-/, a space is written as "_", and any other
# byte as =XX; _Q_ESCAPED matches the bytes of the last kind.

import binascii
import re

_Q_ESCAPED = re.compile(rb"[^ A-Za-z0-9!*+/-]")


def _q_escape(match):
    return b"=%02X" % match.group()[0]


def q_text(data):
    """The Q encoding of the bytes *data*."""
    escaped = _Q_ESCAPED.sub(_q_escape, data)
    return escaped.replace(b" ", b"_").decode("ascii")


def q_length(data):
    # Each escaped byte grows from one character to three.
    return len(data) + 2 * len(_Q_ESCAPED.findall(data))


def b_text(data):
    return binascii.b2a_base64(data, newline=False).decode("ascii")


def b_length(data):
    return (len(data) + 2) // 3 * 4


_Q_ESCAPE = re.compile(rb"=([0-9A-Fa-f]{2})")


def _word_octets(text):
    """The bytes the characters of an encoded word's payload stand for.
    A payload should be ASCII; any other character in it is undecoded
    data and kept as the byte it came from: a surrogate escape as the byte
    it escapes, a character up to U+00FF as the byte of that value.  A
    character beyond both has no byte of its own and is kept in UTF-8."""
    if text.isascii():
        return text.encode("ascii")
    out = bytearray()
    for char in text:
        code = ord(char)
        if code < 0x100:
            out.append(code)
        elif 0xDC80 <= code <= 0xDCFF:
            out.append(code - 0xDC00)
        else:
            out += char.encode("utf-8", "replace")
    return bytes(out)


def q_bytes(text):
    """Decode the Q-encoded text of one encoded word."""
    raw = _word_octets(text).replace(b"_", b" ")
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


def base64_body(data):
    """Base64 text of *data* cut into lines of 76 characters, each ended
    by a newline (no lines at all for empty data)."""
    text = binascii.b2a_base64(data, newline=False).decode("ascii")
    return "".join([text[at:at + 76] + "\n"
                    for at in range(0, len(text), 76)])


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
