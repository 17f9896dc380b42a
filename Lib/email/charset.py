"""Character sets as the email package sees them: which transfer
encodings a header or a body in that character set needs."""

# Every known charset has one _Entry in _REGISTRY, keyed by its lower-case
# name: how its headers and bodies are encoded, the charset its text is
# converted to on output, and the Python codec for it.  A name with no
# entry gets the defaults of _Entry.  _ALIASES maps other spellings onto
# registered names; _registry_key() turns a name given as str or bytes
# into a key.  add_charset, add_alias and add_codec edit these two tables;
# a Charset copies what it needs when it is made.  Encoded-word and body
# text is produced by email._wordcodec; _octets() and _text() convert
# between text and the bytes of the charset.

from email import encoders
from email import errors
from email import _wordcodec as _wc

__all__ = ["Charset", "add_alias", "add_charset", "add_codec"]

QP = 1
BASE64 = 2
SHORTEST = 3


class _Entry:
    __slots__ = ("header", "body", "output", "codec")

    def __init__(self, codec, header=SHORTEST, body=BASE64, output=None):
        self.codec = codec
        self.header = header
        self.body = body
        self.output = output


_REGISTRY = {}


def _known(names, header, body, output=None):
    for name in names.split():
        _REGISTRY[name] = _Entry(name, header, body, output)


_known("us-ascii", None, None)
_known("utf-8", SHORTEST, BASE64, "utf-8")
_known("unknown-8bit", SHORTEST, BASE64)
_known("iso-8859-1 iso-8859-2 iso-8859-3 iso-8859-4 iso-8859-9 iso-8859-10 "
       "iso-8859-13 iso-8859-14 iso-8859-15 iso-8859-16 windows-1252 viscii",
       QP, QP)
_known("iso-8859-5 iso-8859-6 iso-8859-7 iso-8859-8 koi8-r big5 gb2312",
       BASE64, BASE64)
_known("iso-2022-jp", BASE64, None)
_known("euc-jp shift_jis", BASE64, None, "iso-2022-jp")
_REGISTRY["us-ascii"].codec = None
_REGISTRY["big5"].codec = "big5_tw"
_REGISTRY["gb2312"].codec = "eucgb2312_cn"

_ALIASES = {"ascii": "us-ascii", "utf8": "utf-8", "cp1252": "windows-1252",
            "euc_jp": "euc-jp", "sjis": "shift_jis",
            "ks_c_5601-1987": "euc-kr"}
# latin-N is the N-th ISO 8859 Latin alphabet.
for _number, _part in enumerate((1, 2, 3, 4, 9, 10, 13, 14, 15, 16), 1):
    _ALIASES["latin-%d" % _number] = "iso-8859-%d" % _part
    _ALIASES["latin_%d" % _number] = "iso-8859-%d" % _part
del _number, _part


def add_charset(charset, header_enc=None, body_enc=None, output_charset=None):
    """Register how *charset* is encoded in headers and bodies."""
    if body_enc == SHORTEST:
        raise ValueError("SHORTEST not allowed for body_enc")
    entry = _REGISTRY.setdefault(charset, _Entry(charset))
    entry.header, entry.body, entry.output = header_enc, body_enc, \
        output_charset


def add_alias(alias, canonical):
    """Make *alias* another name of the charset *canonical*."""
    _ALIASES[alias] = canonical


def add_codec(charset, codecname):
    """Use the Python codec *codecname* for *charset*."""
    _REGISTRY.setdefault(charset, _Entry(charset)).codec = codecname


def _codec_of(name):
    entry = _REGISTRY.get(name)
    return name if entry is None else entry.codec


def _registry_key(name):
    """The key *name* is registered under: lower case, with aliases
    resolved.  The name may come as str or as bytes; either way it must be
    ASCII."""
    # Reading bytes as Latin-1 keeps one character per byte, so a single
    # ASCII test covers both kinds of name.
    text = name if isinstance(name, str) else str(name, "latin-1")
    if not text.isascii():
        raise errors.CharsetError(name)
    key = text.lower()
    return _ALIASES.get(key, key)


_BODY_CODERS = {QP: _wc.qp_body, BASE64: _wc.base64_body}


class Charset:
    """The encodings that text in one character set needs in email."""

    def __init__(self, input_charset="us-ascii"):
        name = _registry_key(input_charset)
        entry = _REGISTRY.get(name) or _Entry(name)
        self.input_charset = name
        self.header_encoding = entry.header
        self.body_encoding = entry.body
        out = entry.output
        self.output_charset = _ALIASES.get(out, out) if out else None
        self.input_codec = _codec_of(name)
        self.output_codec = _codec_of(self.output_charset or name)

    def __repr__(self):
        return self.input_charset.lower()

    __str__ = __repr__

    def __eq__(self, other):
        return str(self) == str(other).lower()

    def __hash__(self):
        return hash(str(self))

    def get_body_encoding(self):
        """"quoted-printable", "base64", or the function that picks 7bit
        or 8bit, for the Content-Transfer-Encoding of a body."""
        return {QP: "quoted-printable", BASE64: "base64"}.get(
            self.body_encoding, encoders.encode_7or8bit)

    def get_output_charset(self):
        return self.output_charset or self.input_charset

    def _octets(self, text, errors="strict"):
        """*text* as the bytes this charset writes.  Text in unknown-8bit
        carries its original bytes as surrogate escapes among ASCII."""
        if self.get_output_charset() == "unknown-8bit":
            return text.encode("ascii", "surrogateescape")
        return text.encode(self.output_codec or "us-ascii", errors)

    def _text(self, data, errors="strict"):
        """*data*, bytes written in this charset, as text; a charset
        without a codec of its own is ASCII."""
        return str(data, self.input_codec or "us-ascii", errors)

    def _word(self, data):
        """One encoded word for *data*, in the shorter form when allowed."""
        kind = self.header_encoding
        if kind == SHORTEST:
            kind = BASE64 if _wc.b_length(data) < _wc.q_length(data) else QP
        if kind == BASE64:
            letter, body = "b", _wc.b_text(data)
        else:
            letter, body = "q", _wc.q_text(data)
        return "=?%s?%s?%s?=" % (self.get_output_charset(), letter, body)

    def header_encode(self, string):
        """*string* as one RFC 2047 encoded word (unchanged when this
        charset needs no header encoding)."""
        if self.header_encoding is None:
            return string
        return self._word(self._octets(string))

    def header_encode_lines(self, string, maxlengths):
        """*string* as a list of encoded words, the n-th no longer than the
        n-th value of the iterator *maxlengths*."""
        if self.header_encoding is None:
            return [string]
        words = _wc.fit_words(string, lambda s: self._word(self._octets(s)),
                              maxlengths)
        return words or [self._word(b"")]

    def body_encode(self, string):
        """*string* (str or bytes) in this charset's body encoding; left as
        it is when the charset has none, and when it is empty."""
        coder = _BODY_CODERS.get(self.body_encoding)
        if coder is None or not string:
            return string
        if isinstance(string, str):
            string = string.encode(self.output_charset or self.input_codec
                                   or "us-ascii")
        return coder(string)
