"""Split, join and percent-encode URLs (RFC 3986) and their query strings."""

# How this module is built
# ------------------------
# * Percent-encoding comes first because everything else leans on it.  To
#   escape, a 256-entry table (byte -> output text) is made once for each
#   escaping style (safe set, and whether a space becomes "+") and kept in
#   `_escape_tables`; quote() and quote_plus() differ only in that style.  To
#   unescape, one regular expression finds each run of %XX escapes and the
#   run's hex digits are read back as bytes together.
# * Query strings are parsed field by field in `parse_qsl`, on text: a
#   bytes-like query is read as Latin-1 and its pieces turned back into bytes
#   once unescaped.  `urlencode` turns its argument into pairs with
#   `_as_pairs` and escapes each item through the caller's quote function.
# * The URL functions work on text only.  `_text_args` turns bytes-like
#   arguments into ASCII text and says whether the caller spoke bytes, so the
#   answer can be encoded back on the way out.
# * `_split_text` takes a URL apart from the outside in: after the browser
#   clean-up it cuts off the fragment, then the query; one anchored pattern,
#   `_URL_HEAD`, then reads the scheme and the `//authority`, and the path is
#   what follows.  The authority is vetted by `_vet_netloc` (bracketed hosts,
#   NFKC look-alikes).
# * Result classes come in text/bytes pairs made by `_result_classes`: both
#   members of a pair share one named-tuple layout, and the encode() and
#   decode() made with them build the other member of the pair.
#   `_AuthorityView` reads user, password, host and port out of the netloc
#   with one grammar, compiled for text and for bytes.
# * `urljoin` merges paths with `_merge_paths` and then removes dot segments
#   with `_drop_dot_segments`, which copies the text between them unchanged.

import re
from collections import namedtuple
from types import GenericAlias

__all__ = [
    "urlparse", "urlunparse", "urljoin", "urldefrag", "urlsplit",
    "urlunsplit", "urlencode", "parse_qs", "parse_qsl", "quote",
    "quote_plus", "quote_from_bytes", "unquote", "unquote_plus",
    "unquote_to_bytes", "unwrap", "DefragResult", "ParseResult",
    "SplitResult", "DefragResultBytes", "ParseResultBytes",
    "SplitResultBytes",
]

# Which schemes take part in which features.  The empty string stands for a
# URL given without a scheme.
uses_relative = ["", "ftp", "http", "gopher", "nntp", "imap", "wais", "file",
                 "https", "shttp", "mms", "prospero", "rtsp", "rtsps", "rtspu",
                 "sftp", "svn", "svn+ssh", "ws", "wss"]
uses_netloc = ["", "ftp", "http", "gopher", "nntp", "telnet", "imap", "wais",
               "file", "mms", "https", "shttp", "snews", "prospero", "rtsp",
               "rtsps", "rtspu", "rsync", "svn", "svn+ssh", "sftp", "nfs",
               "git", "git+ssh", "ws", "wss", "itms-services"]
uses_params = ["", "ftp", "hdl", "prospero", "http", "imap", "https", "shttp",
               "rtsp", "rtsps", "rtspu", "sip", "sips", "mms", "sftp", "tel"]
non_hierarchical = ["gopher", "hdl", "mailto", "news", "telnet", "wais",
                    "imap", "snews", "sip", "sips"]
uses_query = ["", "http", "wais", "imap", "https", "shttp", "mms", "gopher",
              "rtsp", "rtsps", "rtspu", "sip", "sips"]
uses_fragment = ["", "ftp", "hdl", "http", "gopher", "news", "nntp", "wais",
                 "https", "shttp", "snews", "file", "prospero"]

# Characters allowed in a scheme name (RFC 3986 section 3.1).
scheme_chars = ("abcdefghijklmnopqrstuvwxyz"
                "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                "0123456789"
                "+-.")


# ---------------------------------------------------------------------------
# Percent-encoding

# RFC 3986 "unreserved": letters, digits and - . _ ~ never need escaping.
_UNRESERVED = bytes(b for b in range(128)
                    if chr(b).isalnum() or chr(b) in "-._~")

_escape_tables = {}


def _safe_set(safe):
    """The ASCII bytes of *safe* (str or bytes-like); others are dropped."""
    if isinstance(safe, str):
        return safe.encode("ascii", "ignore")
    return bytes(b for b in safe if b < 128)


def _escape_table(extra, plus):
    """(bytes kept as they are, per-byte output) for one escaping style.

    The kept bytes are the unreserved ones plus those of *extra*; with
    *plus* a space is written as "+" even when *extra* names it.
    """
    key = (extra, plus)
    style = _escape_tables.get(key)
    if style is None:
        keep = _UNRESERVED + extra
        table = [chr(b) if b in keep else "%%%02X" % b for b in range(256)]
        if plus:
            table[0x20] = "+"
            keep = keep.replace(b" ", b"")
        style = (keep, table)
        if len(_escape_tables) >= 64:
            _escape_tables.clear()
        _escape_tables[key] = style
    return style


def _escape_bytes(data, safe, plus):
    if not isinstance(data, (bytes, bytearray)):
        raise TypeError("quote_from_bytes() expected bytes")
    keep, table = _escape_table(_safe_set(safe), plus)
    if data.translate(None, keep):
        return "".join([table[b] for b in data])
    # Only bytes kept as they are (or none at all): the input, as text, is
    # the answer.
    return data.decode("ascii")


def _escape_any(string, safe, encoding, errors, plus):
    """What quote() and quote_plus() share: text is encoded, bytes are not."""
    if isinstance(string, str):
        # An empty text is never encoded, so its codec is never looked up.
        data = b""
        if string:
            data = string.encode("utf-8" if encoding is None else encoding,
                                 "strict" if errors is None else errors)
        return _escape_bytes(data, safe, plus)
    for option, given in (("encoding", encoding), ("errors", errors)):
        if given is not None:
            raise TypeError(f"quote() doesn't support '{option}' for bytes")
    return _escape_bytes(string, safe, plus)


def quote_from_bytes(bs, safe="/"):
    """Percent-escape the bytes *bs* except unreserved ones and those in *safe*."""
    return _escape_bytes(bs, safe, False)


def quote(string, safe="/", encoding=None, errors=None):
    """Percent-escape *string*; text is encoded first (UTF-8, strict by default).

    Letters, digits and "-._~" are never escaped; neither are the characters
    in *safe*, which defaults to "/".
    """
    return _escape_any(string, safe, encoding, errors, False)


def quote_plus(string, safe="", encoding=None, errors=None):
    """Like quote(), but spaces become "+" and "/" is escaped by default."""
    return _escape_any(string, safe, encoding, errors, True)


# One or more %XX escapes in a row.
_ESCAPE_RUN = re.compile(rb"(?:%[0-9A-Fa-f]{2})+")


def _run_to_bytes(match):
    # b"%C3%A9" reads as the hex text "C3A9".
    return bytes.fromhex(match.group().replace(b"%", b""))


def unquote_to_bytes(string):
    """Turn each %XX escape in *string* into its byte and return bytes.

    Text is encoded as UTF-8 first; a "%" not followed by two hex digits is
    kept as it is.
    """
    if isinstance(string, str):
        data = string.encode("utf-8")
    else:
        data = bytes(memoryview(string))
    if b"%" not in data:
        return data
    return _ESCAPE_RUN.sub(_run_to_bytes, data)


# Escapes can only sit in the ASCII parts of a text. unquote() decodes such
# a part whole, its literal characters together with the escaped bytes: in a
# multi-byte or stateful encoding (shift_jis, utf-16) the literal ASCII
# characters beside the escapes belong to the same byte sequence, so
# decoding the escape runs alone would split characters.
_ASCII_STRETCH = re.compile("[\x00-\x7f]+")


def unquote(string, encoding="utf-8", errors="replace"):
    """Replace %XX escapes in *string* by the characters they encode.

    Each stretch of ASCII text is unescaped to bytes and decoded with
    *encoding* and *errors* as a whole, so a multi-byte character spread over
    several escapes comes back whole; other characters stand for themselves.
    Bytes-like input is accepted as well.
    """
    if encoding is None:
        encoding = "utf-8"
    if errors is None:
        errors = "replace"
    if isinstance(string, str):
        if "%" not in string:
            return string
        if string.isascii():
            return unquote_to_bytes(string).decode(encoding, errors)

        def decode_stretch(match):
            return unquote_to_bytes(match.group()).decode(encoding, errors)
        return _ASCII_STRETCH.sub(decode_stretch, string)
    if isinstance(string, (bytes, bytearray, memoryview)):
        return unquote_to_bytes(string).decode(encoding, errors)
    raise TypeError("unquote() expected str or bytes, not %s"
                    % type(string).__name__)


def unquote_plus(string, encoding="utf-8", errors="replace"):
    """Like unquote(), but a "+" stands for a space (form encoding)."""
    return unquote(string.replace("+", " "), encoding, errors)


# ---------------------------------------------------------------------------
# Query strings

def _query_as_text(qs, separator):
    """(query, separator, from_bytes) with both strings as text, or None.

    A bytes-like query is read as Latin-1, which maps each byte to the
    character of the same number, so the pieces can be turned back into the
    very same bytes.  None, or an empty value that is not bytes-like, gives
    None: there is nothing to parse.
    """
    if isinstance(qs, str):
        if isinstance(separator, bytes):
            separator = separator.decode("ascii")
        return qs, separator, False
    if qs is None:
        return None
    try:
        view = memoryview(qs)
    except TypeError:
        if qs:
            raise
        import warnings
        warnings.warn(f"Accepting {type(qs).__name__} objects with false "
                      f"value in urllib.parse.parse_qsl() is deprecated "
                      f"as of 3.14", DeprecationWarning,
                      skip_file_prefixes=(__file__,))
        return None
    if isinstance(separator, bytes):
        separator = separator.decode("latin-1")
    else:
        # A text separator must be one that bytes can hold.
        separator.encode("ascii")
    return view.tobytes().decode("latin-1"), separator, True


def _unplus_text(piece, encoding, errors):
    piece = piece.replace("+", " ")
    return unquote(piece, encoding, errors) if "%" in piece else piece


def _unplus_bytes(piece, encoding, errors):
    # *piece* is Latin-1 text standing for bytes; the result is bytes.
    return unquote_to_bytes(piece.replace("+", " ").encode("latin-1"))


def parse_qsl(qs, keep_blank_values=False, strict_parsing=False,
              encoding="utf-8", errors="replace", max_num_fields=None,
              separator="&"):
    """Parse a query string into a list of (name, value) pairs.

    Fields are split at *separator*; names and values are unescaped (with
    "+" as space) and decoded with *encoding* and *errors*.  A bytes-like
    query gives bytes pairs and is not decoded.  Fields with an empty value
    are dropped unless *keep_blank_values*; *strict_parsing* makes a field
    without "=" an error; more than *max_num_fields* fields is an error.
    """
    if not separator or not isinstance(separator, (str, bytes)):
        raise ValueError("Separator must be of type string or bytes.")
    source = _query_as_text(qs, separator)
    if source is None or not source[0]:
        return []
    text, separator, from_bytes = source
    # Counting is cheaper than splitting an oversized body.
    if max_num_fields is not None and text.count(separator) >= max_num_fields:
        raise ValueError("Max number of fields exceeded")
    unescape = _unplus_bytes if from_bytes else _unplus_text

    pairs = []
    for field in text.split(separator):
        name, has_equals, value = field.partition("=")
        if not has_equals:
            if strict_parsing:
                if from_bytes:
                    field = field.encode("latin-1")
                raise ValueError(f"bad query field: {field!r}")
            if not field:
                continue
        if value or keep_blank_values:
            pairs.append((unescape(name, encoding, errors),
                          unescape(value, encoding, errors)))
    return pairs


def parse_qs(qs, keep_blank_values=False, strict_parsing=False,
             encoding="utf-8", errors="replace", max_num_fields=None,
             separator="&"):
    """Parse a query string into a dict mapping each name to its values.

    The arguments are those of parse_qsl(); values of a repeated name are
    listed in the order they appear.
    """
    found = {}
    for name, value in parse_qsl(qs, keep_blank_values, strict_parsing,
                                 encoding, errors, max_num_fields, separator):
        if name in found:
            found[name].append(value)
        else:
            found[name] = [value]
    return found


def _as_pairs(query):
    """The (key, value) pairs urlencode() walks over, or TypeError."""
    if hasattr(query, "items"):
        return query.items()
    try:
        # A sequence is taken when it is empty or starts with a tuple.
        if len(query) == 0 or isinstance(query[0], tuple):
            return query
    except TypeError:
        pass
    raise TypeError("not a valid non-string sequence or mapping object")


def _sized(value):
    try:
        len(value)
    except TypeError:
        return False
    return True


def urlencode(query, doseq=False, safe="", encoding=None, errors=None,
              quote_via=quote_plus):
    """Build an application/x-www-form-urlencoded string from *query*.

    *query* is a mapping or a sequence of pairs.  Bytes keys and values are
    escaped as they are, anything else is escaped as str(); with *doseq* a
    sized non-string value gives one field for each of its items.  Escaping
    is done by *quote_via*.
    """
    def escape(item):
        if isinstance(item, bytes):
            return quote_via(item, safe)
        return quote_via(str(item), safe, encoding, errors)

    fields = []
    for key, value in _as_pairs(query):
        prefix = escape(key) + "="
        if doseq and not isinstance(value, (str, bytes)) and _sized(value):
            fields.extend(prefix + escape(item) for item in value)
        else:
            fields.append(prefix + escape(value))
    return "&".join(fields)


# ---------------------------------------------------------------------------
# Text and bytes

def _text_args(*values):
    """Return the values as text and whether the first one was not text.

    The first value chooses the kind; bytes-like values are decoded as ASCII.
    An empty (false) value of either kind becomes ''; any other value of the
    other kind is a TypeError.
    """
    as_bytes = not isinstance(values[0], str)
    texts = []
    for value in values:
        if not value:
            texts.append("")
        elif isinstance(value, str) is as_bytes:
            raise TypeError("Cannot mix str and non-str arguments")
        else:
            texts.append(value.decode("ascii") if as_bytes else value)
    return texts, as_bytes


# ---------------------------------------------------------------------------
# Result objects

# The netloc grammar read by the username, password, hostname and port
# properties.  Userinfo runs to the last "@" and splits at its first ":".
# A host holding "[" is the text between that "[" and the next "]", and the
# port follows the first ":" after the "]"; any other host runs to the first
# ":".  The host's address stops at a "%" so that an IPv6 zone after it can
# be kept out of lower-casing.  The pattern always matches.
_NETLOC_GRAMMAR = (
    r"(?:(?P<user>[^:]*)(?::(?P<password>.*))?@)?"
    r"(?:[^\[]*\[(?P<bracketed>[^\]%]*)(?P<bracketed_zone>[^\]]*)"
    r"(?:\][^:]*(?::(?P<bracketed_port>.*))?)?"
    r"|(?P<plain>[^:%]*)(?P<plain_zone>[^:]*)(?::(?P<plain_port>.*))?)\Z")
_NETLOC_TEXT = re.compile(_NETLOC_GRAMMAR, re.DOTALL)
_NETLOC_BYTES = re.compile(_NETLOC_GRAMMAR.encode("ascii"), re.DOTALL)


class _AuthorityView:
    """username, password, hostname and port read from the netloc field."""

    __slots__ = ()

    def _netloc_parts(self):
        # The eight groups of the grammar, in the order they are written.
        netloc = self.netloc
        grammar = _NETLOC_TEXT if isinstance(netloc, str) else _NETLOC_BYTES
        return grammar.match(netloc).groups()

    def _host_parts(self):
        # (address, zone, port text or None) of whichever host form matched.
        parts = self._netloc_parts()
        return parts[5:] if parts[2] is None else parts[2:5]

    @property
    def username(self):
        return self._netloc_parts()[0]

    @property
    def password(self):
        return self._netloc_parts()[1]

    @property
    def hostname(self):
        address, zone, _ = self._host_parts()
        if not (address or zone):
            return None
        return address.lower() + zone

    @property
    def port(self):
        text = self._host_parts()[2]
        if not text:
            return None
        if not (text.isascii() and text.isdigit()):
            raise ValueError(f"Port could not be cast to integer value as {text!r}")
        number = int(text)
        if number > 65535:
            raise ValueError("Port out of range 0-65535")
        return number


def _result_classes(name, fields, rebuild, doc, with_authority=True):
    """Make the text class *name* and its bytes twin *name*Bytes.

    Both are named tuples of *fields*; geturl() is *rebuild*(self), and
    encode() and decode() lead from each class to the other.
    """
    layout = namedtuple(name + "Layout", fields)
    bases = (_AuthorityView, layout) if with_authority else (layout,)

    def geturl(self):
        """Put the URL back together from this result's fields."""
        return rebuild(self)

    def encode(self, encoding="ascii", errors="strict"):
        """The bytes form of this result, each field encoded."""
        return bytes_kind._make([part.encode(encoding, errors)
                                 for part in self])

    def decode(self, encoding="ascii", errors="strict"):
        """The text form of this result, each field decoded."""
        return text_kind._make([part.decode(encoding, errors)
                                for part in self])

    shared = {
        "__slots__": (),
        "__module__": __name__,
        "__doc__": doc,
        "geturl": geturl,
        "__class_getitem__": classmethod(GenericAlias),
    }
    text_kind = type(name, bases, dict(shared, encode=encode))
    bytes_kind = type(name + "Bytes", bases, dict(shared, decode=decode))
    return text_kind, bytes_kind


def _defrag_url(result):
    url, fragment = result
    if not fragment:
        return url
    return url + ("#" if isinstance(url, str) else b"#") + fragment


SplitResult, SplitResultBytes = _result_classes(
    "SplitResult", "scheme netloc path query fragment",
    lambda parts: urlunsplit(parts),
    "The five parts of a URL as returned by urlsplit().")
ParseResult, ParseResultBytes = _result_classes(
    "ParseResult", "scheme netloc path params query fragment",
    lambda parts: urlunparse(parts),
    "The six parts of a URL as returned by urlparse().")
DefragResult, DefragResultBytes = _result_classes(
    "DefragResult", "url fragment", _defrag_url,
    "A URL without its fragment, and the fragment, from urldefrag().",
    with_authority=False)


# ---------------------------------------------------------------------------
# Splitting

# Browsers drop these from the start of a URL ...
_LEADING_JUNK = "".join(map(chr, range(0x21)))
# ... and these from anywhere in it.
_DROPPED = "\t\r\n"


def _without_dropped(text):
    for char in _DROPPED:
        if char in text:
            text = text.replace(char, "")
    return text


# RFC 3986 IPvFuture: "v", a hex version, ".", then at least one character.
_IPVFUTURE = re.compile(r"v[0-9A-Fa-f]+\..+", re.DOTALL)


def _vet_bracketed_host(host):
    # Brackets hold IPv6 or, when the text starts with "v", IPvFuture.
    if host[:1] == "v":
        if _IPVFUTURE.fullmatch(host) is None:
            raise ValueError("IPvFuture address is invalid")
        return
    import ipaddress
    # Text that is no address at all fails inside ip_address() with its
    # own message; IPv4 parses but has no place between brackets.
    if isinstance(ipaddress.ip_address(host), ipaddress.IPv4Address):
        raise ValueError("An IPv4 address cannot be in brackets")


def _vet_netloc(netloc):
    if ("[" in netloc) != ("]" in netloc):
        raise ValueError("Invalid IPv6 URL")
    if "[" in netloc:
        _vet_bracketed_host(netloc.partition("[")[2].partition("]")[0])
    if netloc.isascii():
        return
    # A character that NFKC folds into a delimiter would move the netloc's
    # boundaries for a consumer that normalizes the host.
    from unicodedata import normalize
    for char in netloc:
        if not char.isascii():
            folded = normalize("NFKC", char)
            if any(mark in folded for mark in "/?#@:"):
                raise ValueError(f"netloc '{netloc}' contains invalid "
                                 "characters under NFKC normalization")


# What comes before the path once query and fragment are cut off: an
# optional scheme (a letter, then scheme_chars) with its ":", then an
# optional "//" authority, which runs to the first "/" or, when fragments
# are not split off, "#".  The pattern always matches, maybe emptily.
_URL_HEAD = re.compile(r"(?:([A-Za-z][A-Za-z0-9+.-]*):)?(?://([^/#]*))?")


def _split_text(url, default_scheme, allow_fragments):
    """The five parts of *url* (text) as a tuple of text."""
    url = _without_dropped(url.lstrip(_LEADING_JUNK))
    default_scheme = _without_dropped(default_scheme.strip(_LEADING_JUNK))

    fragment = ""
    if allow_fragments:
        url, _, fragment = url.partition("#")
    url, _, query = url.partition("?")

    head = _URL_HEAD.match(url)
    scheme, netloc = head.groups()
    scheme = default_scheme if scheme is None else scheme.lower()
    if netloc:
        _vet_netloc(netloc)
    return scheme, netloc or "", url[head.end():], query, fragment


def urlsplit(url, scheme="", allow_fragments=True):
    """Split *url* into scheme, netloc, path, query and fragment.

    *scheme* is used when the URL names none.  With *allow_fragments* false
    a "#" is not taken as the start of a fragment.  Bytes in give a
    SplitResultBytes; mismatched brackets or a bad bracketed host in the
    netloc raise ValueError.
    """
    (url, scheme), as_bytes = _text_args(url, scheme)
    result = SplitResult(*_split_text(url, scheme, allow_fragments))
    return result.encode() if as_bytes else result


def urlparse(url, scheme="", allow_fragments=True):
    """Like urlsplit(), but the parameters after ";" in the last path segment
    are split off into a sixth part, params."""
    (url, scheme), as_bytes = _text_args(url, scheme)
    scheme, netloc, path, query, fragment = _split_text(url, scheme,
                                                         allow_fragments)
    params = ""
    if scheme in uses_params:
        semicolon = path.find(";", path.rfind("/") + 1)
        if semicolon >= 0:
            path, params = path[:semicolon], path[semicolon + 1:]
    result = ParseResult(scheme, netloc, path, params, query, fragment)
    return result.encode() if as_bytes else result


def urlunsplit(components):
    """Join the five parts of urlsplit() into a URL.

    Empty query and fragment parts are left out, so the result may differ
    from the original URL in such trivial ways.
    """
    (scheme, netloc, path, query, fragment), as_bytes = _text_args(*components)
    if netloc:
        if path and not path.startswith("/"):
            path = "/" + path
        authority = "//" + netloc
    elif path.startswith("//"):
        # An empty authority keeps the path from reading as one.
        authority = "//"
    elif scheme and scheme in uses_netloc and path[:1] in ("", "/"):
        authority = "//"
    else:
        authority = ""
    pieces = [scheme, ":"] if scheme else []
    pieces += (authority, path)
    if query:
        pieces += ("?", query)
    if fragment:
        pieces += ("#", fragment)
    url = "".join(pieces)
    return url.encode("ascii") if as_bytes else url


def urlunparse(components):
    """Join the six parts of urlparse() into a URL."""
    (scheme, netloc, path, params, query, fragment), as_bytes = \
        _text_args(*components)
    if params:
        path = f"{path};{params}"
    url = urlunsplit((scheme, netloc, path, query, fragment))
    return url.encode("ascii") if as_bytes else url


# ---------------------------------------------------------------------------
# Joining

def _drop_dot_segments(path):
    """*path* (starting with "/") without its "." and ".." segments.

    RFC 3986 section 5.2.4: the text between dot segments is copied to the
    output as it is; "." is dropped, ".." also takes the last segment off
    the output (never climbing above the root), and a dot segment at the
    very end leaves the path ending in "/".
    """
    if "/." not in path:
        return path
    output = ""
    start = 0
    while True:
        # Every dot segment begins with "/."; so do "/.x" and "/...".
        mark = path.find("/.", start)
        if mark < 0:
            return output + path[start:]
        stop = path.find("/", mark + 1)
        if stop < 0:
            stop = len(path)
        segment = path[mark + 1:stop]
        if segment == "..":
            output += path[start:mark]
            output = output[:output.rfind("/")]
        elif segment == ".":
            output += path[start:mark]
        else:
            output += path[start:stop]
        if stop == len(path):
            return output + "/" if segment in (".", "..") else output
        start = stop


_SLASH_RUN = re.compile("/{2,}")


def _merge_paths(base_path, ref_path):
    """The path of reference *ref_path* (not empty) resolved against *base_path*."""
    if ref_path.startswith("/"):
        return _drop_dot_segments(ref_path)
    # The reference replaces the base's last segment.  In the merged path
    # a run of slashes counts as one, so empty segments disappear.
    merged = base_path[:base_path.rfind("/") + 1] + ref_path
    if "//" in merged:
        merged = _SLASH_RUN.sub("/", merged)
    if not merged.startswith("/"):
        merged = "/" + merged
    path = _drop_dot_segments(merged)
    if base_path and not base_path.startswith("/"):
        # A relative base path gives a relative result, unless nothing
        # is left of it.
        path = path[1:] or "/"
    return path


def urljoin(base, url, allow_fragments=True):
    """Resolve *url* against the absolute URL *base* (RFC 3986 section 5).

    A *url* whose scheme differs from the base's, or one of a scheme that
    does not allow relative references, is returned as it is.
    """
    if not base:
        return url
    if not url:
        return base
    (base, url), as_bytes = _text_args(base, url)
    b_scheme, b_netloc, b_path, b_query, _ = _split_text(base, "",
                                                         allow_fragments)
    scheme, netloc, path, query, fragment = _split_text(url, b_scheme,
                                                        allow_fragments)
    if scheme == b_scheme and scheme in uses_relative:
        # A reference with its own authority keeps its own path.
        if not (netloc and scheme in uses_netloc):
            if scheme in uses_netloc:
                netloc = b_netloc
            if path:
                path = _merge_paths(b_path, path)
            else:
                path = b_path
                query = query or b_query
        url = urlunsplit((scheme, netloc, path, query, fragment))
    return url.encode("ascii") if as_bytes else url


def urldefrag(url):
    """Split *url* into the URL without its fragment and the fragment."""
    (url,), as_bytes = _text_args(url)
    fragment = ""
    if "#" in url:
        parts = urlparse(url)
        fragment = parts.fragment
        url = urlunparse(parts._replace(fragment=""))
    result = DefragResult(url, fragment)
    return result.encode() if as_bytes else result


def unwrap(url):
    """Strip the wrapping of '<URL:scheme://host/path>' and its shorter forms."""
    text = str(url).strip()
    if text.startswith("<") and text.endswith(">"):
        text = text[1:-1].strip()
    return text.removeprefix("URL:").strip()
