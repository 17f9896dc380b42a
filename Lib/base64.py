"""Binary-to-text encodings: Base16, Base32, Base64 (RFC 4648), Ascii85,
Base85 and Z85, plus the MIME-style line interface over files."""

# Design
# ------
# Base64 is a thin layer over binascii; the alternative Base64 alphabets are
# bytes.translate tables applied before or after it.
#
# Base16 is table work of its own: encoding spells each byte through a
# high-nibble and a low-nibble table and interleaves the two; decoding
# translates digits to nibble values (0xFF: not a digit in the accepted
# case) and joins the pairs by OR-ing two big integers.
#
# Base32 has two alphabets, each an instance of _Radix32.  It holds two
# 256-byte translate tables: character -> 5-bit value (0xFE for "=", 0xFF for
# anything else) for decoding, and 5-bit value -> character for encoding, which
# works in digit values and spells them all at the end.
#
# Ascii85, Base85 and Z85 are one base-85 engine (_Radix85) with three
# alphabets; an alphabet says at construction which letters, if any, stand
# alone for a zero word and for a word of spaces (only Ascii85 has them).
# Encoding, as for Base32, works in digit values (five per 32-bit word, or
# one fold value for a folded word) and spells them in one translate.  Decoding
# translates characters to values (85 and 86 for the folded-word letters)
# and walks the values five at a time.  The walker reports a flaw
# as _Flaw85(kind, offset) and each public function words its own message.
#
# Decoders accept bytes-like objects or ASCII str (_decodable); the line
# interface (encodebytes/decodebytes) insists on 1-D byte buffers
# (_byte_buffer).

import binascii
import struct

__all__ = [
    "b64encode", "b64decode", "standard_b64encode", "standard_b64decode",
    "urlsafe_b64encode", "urlsafe_b64decode",
    "b32encode", "b32decode", "b32hexencode", "b32hexdecode",
    "b16encode", "b16decode",
    "a85encode", "a85decode", "b85encode", "b85decode",
    "z85encode", "z85decode",
    "encode", "decode", "encodebytes", "decodebytes",
]

_Error = binascii.Error


def _decodable(s):
    """Return the input of a decoder as bytes or bytearray."""
    if isinstance(s, (bytes, bytearray)):
        return s
    if isinstance(s, str):
        try:
            return s.encode("ascii")
        except UnicodeEncodeError:
            raise ValueError("string argument should contain only ASCII "
                             "characters") from None
    try:
        return memoryview(s).tobytes()
    except TypeError:
        raise TypeError("argument should be a bytes-like object or ASCII "
                        f"string, not {type(s).__name__!r}") from None


def _encodable(s):
    """Return the input of an encoder as bytes (bytes-like objects only)."""
    if isinstance(s, bytes):
        return s
    return memoryview(s).tobytes()


# ---------------------------------------------------------------- Base64

_URL_FROM_STD = bytes.maketrans(b"+/", b"-_")
_STD_FROM_URL = bytes.maketrans(b"-_", b"+/")


def b64encode(s, altchars=None):
    """Encode the bytes-like s in Base64; altchars (2 bytes) replaces "+/"."""
    text = binascii.b2a_base64(s, newline=False)
    if altchars is None:
        return text
    return text.translate(bytes.maketrans(b"+/", altchars))


def b64decode(s, altchars=None, validate=False):
    """Decode Base64 bytes or ASCII text.

    altchars (2 bytes) names the characters used in place of "+/".  Unless
    validate is true, characters outside the alphabet are dropped; with it
    they, and misplaced padding, raise binascii.Error.
    """
    s = _decodable(s)
    if altchars is not None:
        s = s.translate(bytes.maketrans(_decodable(altchars), b"+/"))
    return binascii.a2b_base64(s, strict_mode=validate)


def standard_b64encode(s):
    """Encode the bytes-like s with the standard Base64 alphabet."""
    return binascii.b2a_base64(s, newline=False)


def standard_b64decode(s):
    """Decode standard-alphabet Base64 bytes or ASCII text."""
    return b64decode(s)


def urlsafe_b64encode(s):
    """Encode s in Base64 with "-" and "_" in place of "+" and "/"."""
    return binascii.b2a_base64(s, newline=False).translate(_URL_FROM_STD)


def urlsafe_b64decode(s):
    """Decode Base64 written with the URL- and filename-safe alphabet."""
    return binascii.a2b_base64(_decodable(s).translate(_STD_FROM_URL))


# ---------------------------------------------------------------- Base32

# Characters kept from the last 5-byte group for 0..4 bytes of input left
# over; the rest of its 8 characters become "=".
_B32_TAIL_KEEP = (8, 2, 4, 5, 7)
# Bytes dropped from the last decoded group, by count of "=" characters;
# counts missing here are not valid padding.
_B32_PAD_DROPS = {0: 0, 1: 1, 3: 2, 4: 3, 6: 4}


class _Radix32:
    __slots__ = ("letters", "values", "spell")

    def __init__(self, letters):
        self.letters = letters
        values = bytearray(b"\xff" * 256)
        for value, char in enumerate(letters):
            values[char] = value
        values[0x3D] = 0xFE  # "=": padding
        self.values = bytes(values)
        # 5-bit digit value -> its letter, as a translate table.
        self.spell = bytes(letters) + bytes(256 - 32)

    def encode(self, s):
        # Every 5 bytes become eight 5-bit digit values; the digits are
        # spelled by one translate at the end. A short last group keeps only
        # the digits its bytes reach, and "=" fills the group out to 8.
        data = _encodable(s)
        whole = len(data) - len(data) % 5
        digits = bytearray()
        put = digits.extend
        for top, rest in struct.iter_unpack(">BI", data[:whole]):
            put((top >> 3, ((top & 7) << 2) | (rest >> 30),
                 (rest >> 25) & 31, (rest >> 20) & 31, (rest >> 15) & 31,
                 (rest >> 10) & 31, (rest >> 5) & 31, rest & 31))
        left = len(data) - whole
        if left:
            last = int.from_bytes(data[whole:], "big") << (40 - 8 * left)
            used = _B32_TAIL_KEEP[left]
            put((last >> shift) & 31 for shift in range(35, 39 - 5 * used, -5))
        text = digits.translate(self.spell)
        if left:
            text += b"=" * (8 - used)
        return bytes(text)

    def decode(self, s, casefold=False, map01=None):
        # One translate turns characters into digit values (0xFF: not a
        # digit, 0xFE: "="); casefold and map01 only widen that table for
        # the call. Bad characters are reported before bad padding.
        data = _decodable(s)
        table = self.values
        if casefold or map01 is not None:
            wider = bytearray(table)
            if casefold:
                for char in self.letters:
                    if 0x41 <= char <= 0x5A:
                        wider[char | 0x20] = table[char]
            if map01 is not None:
                target = _decodable(map01)
                if len(target) != 1:
                    raise ValueError("map01 must be a single character")
                wider[0x30] = table[0x4F]         # "0" reads as "O"
                wider[0x31] = wider[target[0]]    # "1" as the chosen letter
            table = bytes(wider)
        digits = data.translate(table)
        body = digits.rstrip(b"\xfe")
        if 0xFF in body or 0xFE in body:
            raise _Error("Non-base32 digit found")
        padding = len(digits) - len(body)
        drop = _B32_PAD_DROPS.get(padding)
        if drop is None or len(digits) % 8:
            raise _Error("Incorrect padding")
        if padding:
            body += bytes(padding)
        out = bytearray()
        for a, b, c, d, e, f, g, h in struct.iter_unpack("8B", body):
            group = ((((((((((((((a << 5) | b) << 5) | c) << 5) | d) << 5) | e)
                       << 5) | f) << 5) | g) << 5) | h)
            out += group.to_bytes(5, "big")
        if drop:
            del out[-drop:]
        return bytes(out)


_RFC_B32 = _Radix32(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567")
_HEX_B32 = _Radix32(b"0123456789ABCDEFGHIJKLMNOPQRSTUV")


def b32encode(s):
    """Encode the bytes-like s in Base32 (RFC 4648 alphabet)."""
    return _RFC_B32.encode(s)


def b32decode(s, casefold=False, map01=None):
    """Decode Base32 bytes or ASCII text.

    casefold accepts lower-case letters.  map01, when given, is the letter
    that the digit 1 stands for (the digit 0 then always means O).
    Malformed input raises binascii.Error.
    """
    return _RFC_B32.decode(s, casefold, map01)


def b32hexencode(s):
    """Encode the bytes-like s in Base32 with the extended hex alphabet."""
    return _HEX_B32.encode(s)


def b32hexdecode(s, casefold=False):
    """Decode extended-hex Base32; casefold accepts lower-case letters."""
    return _HEX_B32.decode(s, casefold)


# ---------------------------------------------------------------- Base16

_HEX_DIGITS = b"0123456789ABCDEF"

# Encoding spells every byte twice through 256-entry tables, once by its
# high nibble and once by its low one, and interleaves the two spellings.
_B16_BY_HIGH = bytes(_HEX_DIGITS[octet >> 4] for octet in range(256))
_B16_BY_LOW = _HEX_DIGITS * 16


def _nibble_values(lower_too):
    """256-entry table: hex digit -> its value 0..15, any other byte -> 0xFF.
    Lower-case a-f count as digits only when lower_too is set."""
    table = bytearray(b"\xff" * 256)
    for value, char in enumerate(_HEX_DIGITS):
        table[char] = value
        if lower_too:
            table[char | 0x20] = value
    return bytes(table)


_B16_STRICT = _nibble_values(False)
_B16_ANY_CASE = _nibble_values(True)
# Moves a nibble value into the high half of a byte.
_NIBBLE_RAISED = bytes((value << 4) & 0xFF for value in range(256))


def b16encode(s):
    """Encode the bytes-like s as upper-case hexadecimal digits."""
    try:
        data = _encodable(s)
    except TypeError:
        raise TypeError("a bytes-like object is required, not "
                        f"{type(s).__name__!r}") from None
    text = bytearray(2 * len(data))
    text[0::2] = data.translate(_B16_BY_HIGH)
    text[1::2] = data.translate(_B16_BY_LOW)
    return bytes(text)


def b16decode(s, casefold=False):
    """Decode upper-case hexadecimal digits (any case with casefold)."""
    nibbles = _decodable(s).translate(_B16_ANY_CASE if casefold else _B16_STRICT)
    if 0xFF in nibbles:
        raise _Error("Non-base16 digit found")
    if len(nibbles) % 2:
        raise _Error("Odd-length string")
    # The raised high nibbles and the low nibbles share no bits, so OR-ing
    # the two strings as big integers joins every pair into its byte.
    high = int.from_bytes(nibbles[0::2].translate(_NIBBLE_RAISED), "big")
    low = int.from_bytes(nibbles[1::2], "big")
    return (high | low).to_bytes(len(nibbles) // 2, "big")


# ------------------------------------------------- Ascii85, Base85, Z85

_ZERO_WORD = 85    # digit value that stands for a folded all-zero word
_SPACE_WORD = 86   # ... and for a folded word of four spaces


class _Flaw85(Exception):
    """Internal: kind is "digit", "zero", "space" or "overflow"; offset is
    the index (into the decoded text) of the character or group at fault."""

    def __init__(self, kind, offset):
        self.kind = kind
        self.offset = offset


def _digits85(word):
    # The five base-85 digit values of a 32-bit word, most significant first.
    rest, d4 = divmod(word, 85)
    rest, d3 = divmod(rest, 85)
    rest, d2 = divmod(rest, 85)
    d0, d1 = divmod(rest, 85)
    return bytes((d0, d1, d2, d3, d4))


class _Radix85:
    """One base-85 alphabet.  `zeros` and `spaces`, when given, are the
    letters that stand alone for a word of four zero bytes (always used)
    and for a word of four spaces (used on request)."""

    __slots__ = ("spell", "read", "folds", "space_folds")

    def __init__(self, alphabet, zeros=None, spaces=None):
        # Encoding works in digit values 0..84, plus the two fold values,
        # and spells them all with one translate at the end.
        spell = bytearray(256)
        spell[:85] = alphabet
        self.folds = {}
        if zeros is not None:
            spell[_ZERO_WORD] = zeros[0]
            self.folds[0] = _ZERO_WORD
        self.space_folds = dict(self.folds)
        if spaces is not None:
            spell[_SPACE_WORD] = spaces[0]
            self.space_folds[0x20202020] = _SPACE_WORD
        self.spell = bytes(spell)
        read = bytearray(b"\xff" * 256)
        for value, char in enumerate(alphabet):
            read[char] = value
        if zeros is not None:
            read[zeros[0]] = _ZERO_WORD
        if spaces is not None:
            read[spaces[0]] = _SPACE_WORD
        self.read = bytes(read)

    def encode(self, data, *, pad=False, foldspaces=False):
        """Spell the bytes-like `data`.  pad zero-fills it to whole words
        first; foldspaces lets the spaces letter stand for four spaces."""
        data = _encodable(data)
        loose = len(data) % 4
        if loose and pad:
            data += bytes(4 - loose)
            loose = 0
        folds = self.space_folds if foldspaces else self.folds
        values = bytearray()
        for (word,) in struct.iter_unpack(">I", data[:len(data) - loose]):
            fold = folds.get(word)
            if fold is None:
                values += _digits85(word)
            else:
                values.append(fold)
        if loose:
            # Unpadded, the loose bytes are zero-filled into a word of which
            # only loose + 1 digits are written; that word is never folded.
            word = int.from_bytes(data[-loose:] + bytes(4 - loose), "big")
            values += _digits85(word)[:loose + 1]
        return bytes(values.translate(self.spell))

    def decode(self, text, *, foldspaces=False):
        """Decode `text` (bytes); the spaces letter reads as four spaces
        only with foldspaces."""
        values = text.translate(self.read)
        out = bytearray()
        size = len(values)
        at = 0
        while at < size:
            lead = values[at]
            if lead == _ZERO_WORD:
                out += b"\0\0\0\0"
                at += 1
                continue
            if lead == _SPACE_WORD and foldspaces:
                out += b"    "
                at += 1
                continue
            group = values[at:at + 5]
            if max(group) > 84:
                for step, value in enumerate(group):
                    if value > 84:
                        if value == _ZERO_WORD:
                            raise _Flaw85("zero", at + step)
                        if value == _SPACE_WORD and foldspaces:
                            raise _Flaw85("space", at + step)
                        raise _Flaw85("digit", at + step)
            short = 5 - len(group)
            if short:
                # A short last group stands for 4 - short bytes; fill it
                # with the top digit (84) so truncation rounds correctly.
                group += b"\x54" * short
            a, b, c, d, e = group
            word = (((a * 85 + b) * 85 + c) * 85 + d) * 85 + e
            if word > 0xFFFFFFFF:
                raise _Flaw85("overflow", at)
            out += word.to_bytes(4, "big")
            if short:
                del out[len(out) - short:]
            at += 5
        return bytes(out)


_ASCII85 = _Radix85(bytes(range(33, 118)), zeros=b"z", spaces=b"y")
_BASE85 = _Radix85(b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                   b"abcdefghijklmnopqrstuvwxyz!#$%&()*+-;<=>?@^_`{|}~")
_ZEROMQ85 = _Radix85(b"0123456789abcdefghijklmnopqrstuvwxyz"
                     b"ABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#")

_ADOBE_OPEN = b"<~"
_ADOBE_CLOSE = b"~>"


def a85encode(b, *, foldspaces=False, wrapcol=0, pad=False, adobe=False):
    """Encode the bytes-like b in Ascii85.

    foldspaces writes four spaces as "y"; wrapcol > 0 breaks the output
    into lines of at most that many characters; pad zero-fills the input
    to a multiple of 4 bytes; adobe frames the output in <~ and ~>.
    """
    text = _ASCII85.encode(b, pad=pad, foldspaces=foldspaces)
    if not adobe:
        if not wrapcol:
            return text
        width = max(wrapcol, 1)
        return b"\n".join([text[at:at + width]
                           for at in range(0, len(text), width)])
    text = _ADOBE_OPEN + text
    if not wrapcol:
        return text + _ADOBE_CLOSE
    # Neither marker is ever split across lines; the closing one joins the
    # last line when it still fits there and starts a line of its own if not.
    width = max(wrapcol, len(_ADOBE_OPEN))
    lines = [text[at:at + width] for at in range(0, len(text), width)]
    if len(lines[-1]) + len(_ADOBE_CLOSE) <= width:
        lines[-1] += _ADOBE_CLOSE
    else:
        lines.append(_ADOBE_CLOSE)
    return b"\n".join(lines)


def a85decode(b, *, foldspaces=False, adobe=False, ignorechars=b" \t\n\r\v"):
    """Decode Ascii85 bytes or ASCII text.

    foldspaces accepts "y" for four spaces; adobe requires the closing ~>
    (and allows the opening <~); characters in ignorechars are skipped.
    Malformed input raises ValueError.
    """
    text = _decodable(b)
    if adobe:
        if not text.endswith(_ADOBE_CLOSE):
            raise ValueError("Ascii85 encoded byte sequences must end with "
                             f"{_ADOBE_CLOSE!r}")
        start = 2 if text.startswith(_ADOBE_OPEN) else 0
        text = text[start:-2]
    text = bytes(text).translate(None, ignorechars)
    try:
        return _ASCII85.decode(text, foldspaces=foldspaces)
    except _Flaw85 as flaw:
        if flaw.kind == "overflow":
            message = "Ascii85 overflow"
        elif flaw.kind == "zero":
            message = "z inside Ascii85 5-tuple"
        elif flaw.kind == "space":
            message = "y inside Ascii85 5-tuple"
        else:
            message = f"Non-Ascii85 digit found: {chr(text[flaw.offset])}"
    raise ValueError(message)


def _decode_radix85(engine, label, s):
    text = bytes(_decodable(s))
    try:
        return engine.decode(text)
    except _Flaw85 as flaw:
        if flaw.kind == "overflow":
            message = f"{label} overflow in hunk starting at byte {flaw.offset}"
        else:
            message = f"bad {label} character at position {flaw.offset}"
    raise ValueError(message)


def b85encode(b, pad=False):
    """Encode the bytes-like b in Base85 (the git/Mercurial alphabet);
    pad zero-fills the input to a multiple of 4 bytes first."""
    return _BASE85.encode(b, pad=pad)


def b85decode(b):
    """Decode Base85 bytes or ASCII text; malformed input raises ValueError."""
    return _decode_radix85(_BASE85, "base85", b)


def z85encode(s, pad=False):
    """Encode the bytes-like s in Z85 (the ZeroMQ alphabet)."""
    return _ZEROMQ85.encode(s, pad=pad)


def z85decode(s):
    """Decode Z85 bytes or ASCII text; malformed input raises ValueError."""
    return _decode_radix85(_ZEROMQ85, "z85", s)


# ------------------------------------------------ MIME-style line interface

# 57 input bytes make one full output line of 76 characters.
_LINE_INPUT = 57


def _byte_buffer(s):
    """Return a memoryview of s, which must be a 1-D buffer of bytes."""
    owner = type(s).__name__
    try:
        view = memoryview(s)
    except TypeError:
        raise TypeError(f"expected bytes-like object, not {owner}") from None
    if view.format not in ("B", "b", "c"):
        raise TypeError(f"expected single byte elements, not {view.format!r} "
                        f"from {owner}")
    if view.ndim != 1:
        raise TypeError(f"expected 1-D data, not {view.ndim}-D data from {owner}")
    return view


def encodebytes(s):
    """Encode the bytes-like s in Base64 as lines of at most 76 characters,
    each ended by a newline (RFC 2045)."""
    view = _byte_buffer(s)
    line = binascii.b2a_base64
    return b"".join([line(view[at:at + _LINE_INPUT])
                     for at in range(0, len(view), _LINE_INPUT)])


def decodebytes(s):
    """Decode Base64 lines from the bytes-like s."""
    _byte_buffer(s)
    return binascii.a2b_base64(s)


def encode(input, output):
    """Read binary file input to its end and write it to binary file output
    as Base64 lines of 76 characters."""
    held = b""
    while True:
        chunk = input.read(_LINE_INPUT * 128)
        if not chunk:
            break
        held += chunk
        ready = len(held) - len(held) % _LINE_INPUT
        if ready:
            output.write(encodebytes(held[:ready]))
            held = held[ready:]
    if held:
        output.write(encodebytes(held))


def decode(input, output):
    """Decode the Base64 lines of binary file input into binary file output."""
    while True:
        line = input.readline()
        if not line:
            break
        output.write(binascii.a2b_base64(line))


def main():
    """Command line: encode (default, -e) or decode (-d or -u) a file or
    standard input to standard output."""
    import sys
    args = sys.argv[1:]
    work = encode
    while args and args[0].startswith("-") and args[0] != "-":
        flag = args.pop(0)
        if flag == "--":
            break
        if flag in ("-d", "-u"):
            work = decode
        elif flag == "-e":
            work = encode
        else:
            out = sys.stdout if flag == "-h" else sys.stderr
            out.write(f"usage: {sys.argv[0]} [-h|-d|-e|-u] [file|-]\n"
                      "  -e     encode to Base64 lines (the default)\n"
                      "  -d, -u decode Base64 lines\n"
                      "  -h     show this help\n")
            sys.exit(0 if flag == "-h" else 2)
    if args and args[0] != "-":
        with open(args[0], "rb") as source:
            work(source, sys.stdout.buffer)
    else:
        work(sys.stdin.buffer, sys.stdout.buffer)


if __name__ == "__main__":
    main()
