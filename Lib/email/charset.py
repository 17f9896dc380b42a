"""Character sets as the email package sees them: which transfer
encodings a header or a body in that character set needs."""

# A Charset is looked up in three tables: _ALIASES turns a spelling into the
# canonical name, _PLAN gives (header encoding, body encoding, output
# charset) and _CODEC_NAMES the Python codec for a charset.  add_charset,
# add_alias and add_codec write into them.  Encoded-word and body text is
# produced by email._wordcodec.

from email import errors
from email import _wordcodec as _wc

__all__ = ["Charset", "add_alias", "add_charset", "add_codec"]

QP = 1
BASE64 = 2
SHORTEST = 3

DEFAULT_CHARSET = "us-ascii"
UNKNOWN8BIT = "unknown-8bit"
EMPTYSTRING = ""

_PLAN = {"us-ascii": (None, None, None),
         "utf-8": (SHORTEST, BASE64, "utf-8"),
         "windows-1252": (QP, QP, None),
         "viscii": (QP, QP, None),
         "big5": (BASE64, BASE64, None),
         "gb2312": (BASE64, BASE64, None),
         "euc-jp": (BASE64, None, "iso-2022-jp"),
         "shift_jis": (BASE64, None, "iso-2022-jp"),
         "iso-2022-jp": (BASE64, None, None),
         "koi8-r": (BASE64, BASE64, None),
         "unknown-8bit": (SHORTEST, BASE64, None)}
for _n in (1, 2, 3, 4, 9, 10, 13, 14, 15, 16):
    _PLAN["iso-8859-%d" % _n] = (QP, QP, None)
_PLAN["iso-8859-5"] = (BASE64, BASE64, None)
_PLAN["iso-8859-6"] = (BASE64, BASE64, None)
_PLAN["iso-8859-7"] = (BASE64, BASE64, None)
_PLAN["iso-8859-8"] = (BASE64, BASE64, None)

_ALIASES = {"ascii": "us-ascii", "utf8": "utf-8", "latin_1": "iso-8859-1",
            "latin-1": "iso-8859-1", "cp1252": "windows-1252",
            "euc_jp": "euc-jp", "sjis": "shift_jis", "ks_c_5601-1987": "euc-kr"}
for _n, _iso in ((2, 2), (3, 3), (4, 4), (5, 9), (6, 10), (7, 13), (8, 14),
                 (9, 15), (10, 16)):
    _ALIASES["latin_%d" % _n] = _ALIASES["latin-%d" % _n] = "iso-8859-%d" % _iso

_CODEC_NAMES = {"us-ascii": None, "gb2312": "eucgb2312_cn", "big5": "big5_tw"}


def add_charset(charset, header_enc=None, body_enc=None, output_charset=None):
    """Register how *charset* is encoded in headers and bodies."""
    if body_enc == SHORTEST:
        raise ValueError("SHORTEST not allowed for body_enc")
    _PLAN[charset] = (header_enc, body_enc, output_charset)


def add_alias(alias, canonical):
    """Make *alias* another name of the charset *canonical*."""
    _ALIASES[alias] = canonical


def add_codec(charset, codecname):
    """Use the Python codec *codecname* for *charset*."""
    _CODEC_NAMES[charset] = codecname


def _codec_for(name):
    return _CODEC_NAMES.get(name, name)


class Charset:
    """The encodings that text in one character set needs in email."""

    def __init__(self, input_charset=DEFAULT_CHARSET):
        if isinstance(input_charset, str):
            try:
                input_charset.encode("ascii")
            except UnicodeError:
                raise errors.CharsetError(input_charset)
        else:
            try:
                input_charset = str(input_charset, "ascii")
            except UnicodeError:
                raise errors.CharsetError(input_charset)
        name = input_charset.lower()
        self.input_charset = _ALIASES.get(name, name)
        header, body, out = _PLAN.get(self.input_charset,
                                      (SHORTEST, BASE64, None))
        self.header_encoding = header
        self.body_encoding = body
        self.output_charset = _ALIASES.get(out, out) if out else None
        self.input_codec = _codec_for(self.input_charset)
        self.output_codec = _codec_for(self.output_charset or
                                       self.input_charset)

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
        if self.body_encoding == QP:
            return "quoted-printable"
        if self.body_encoding == BASE64:
            return "base64"
        from email.encoders import encode_7or8bit
        return encode_7or8bit

    def get_output_charset(self):
        return self.output_charset or self.input_charset

    def _to_bytes(self, string):
        codec = self.output_codec or "us-ascii"
        if codec == UNKNOWN8BIT:
            return string.encode("ascii", "surrogateescape")
        return string.encode(codec)

    def _word(self, data):
        """One encoded word for *data*, in the shorter form when allowed."""
        name = self.get_output_charset()
        kind = self.header_encoding
        if kind == SHORTEST:
            kind = BASE64 if _wc.b_length(data) < _wc.q_length(data) else QP
        if kind == BASE64:
            return "=?%s?b?%s?=" % (name, _wc.b_text(data))
        return "=?%s?q?%s?=" % (name, _wc.q_text(data))

    def header_encode(self, string):
        """*string* as one RFC 2047 encoded word (unchanged when this
        charset needs no header encoding)."""
        if self.header_encoding is None:
            return string
        return self._word(self._to_bytes(string))

    def header_encode_lines(self, string, maxlengths):
        """*string* as a list of encoded words, the n-th no longer than the
        n-th value of the iterator *maxlengths*."""
        if self.header_encoding is None:
            return [string]
        words = _wc.fit_words(string, lambda s: self._word(self._to_bytes(s)),
                              maxlengths)
        return words or [self._word(b"")]

    def body_encode(self, string):
        """*string* encoded for a body in this charset's body encoding."""
        if not string:
            return string
        if self.body_encoding == BASE64:
            if isinstance(string, str):
                string = string.encode(self.output_charset or
                                       self.input_codec or "us-ascii")
            return _wc.base64_body(string)
        if self.body_encoding == QP:
            if isinstance(string, str):
                string = string.encode(self.output_charset or
                                       self.input_codec or "us-ascii")
            return _wc.qp_body(string)
        return string
