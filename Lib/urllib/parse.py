"""Split, join and percent-encode URLs (RFC 3986) and their query strings."""

# How this module is built
# ------------------------
# * Percent-encoding comes first because everything else leans on it.  To
#   escape, a 256-entry table (byte -> output text) is made once for each safe
#   set and kept in `_escape_tables`; to unescape, bytes are split at b'%' and
#   each following pair of hex digits is looked up in `_HEX_PAIR_TO_BYTE`.
# * Query strings are parsed field by field in `parse_qsl`; `urlencode` turns
#   its argument into pairs with `_as_pairs` and escapes each item through the
#   caller's quote function.
# * The URL functions work on text only.  `_text_args` turns bytes-like
#   arguments into ASCII text and says whether the caller spoke bytes, so the
#   answer can be encoded back on the way out.
# * `_split_text` takes a URL apart from the outside in: after the browser
#   clean-up it cuts off the fragment, then the query, then the scheme, and
#   what is left is `//authority` followed by the path.  The authority is
#   vetted by `_vet_netloc` (bracketed hosts, NFKC look-alikes).
# * Result classes come in text/bytes pairs made by `_result_classes`: both
#   members of a pair share one named-tuple layout, and each knows its
#   counterpart through `_other_kind`, which encode() and decode() build.
#   `_AuthorityView` reads user, password, host and port out of the netloc
#   for either kind, with the delimiters of that kind taken from `_MARKS`.
# * `urljoin` merges paths with `_merge_paths`, which keeps the root fixed
#   and removes dot segments while walking the segments once.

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


def _escape_table(extra):
    """Per-byte output for the unreserved bytes plus the bytes of *extra*."""
    table = _escape_tables.get(extra)
    if table is None:
        keep = _UNRESERVED + extra
        table = [chr(b) if b in keep else "%%%02X" % b for b in range(256)]
        if len(_escape_tables) >= 64:
            _escape_tables.clear()
        _escape_tables[extra] = table
    return table


def quote_from_bytes(bs, safe="/"):
    """Percent-escape the bytes *bs* except unreserved ones and those in *safe*."""
    if not isinstance(bs, (bytes, bytearray)):
        raise TypeError("quote_from_bytes() expected bytes")
    if not bs:
        return ""
    extra = _safe_set(safe)
    if not bs.translate(None, _UNRESERVED + extra):
        return bs.decode("ascii")
    table = _escape_table(extra)
    return "".join([table[b] for b in bs])


def quote(string, safe="/", encoding=None, errors=None):
    """Percent-escape *string*; text is encoded first (UTF-8, strict by default).

    Letters, digits and "-._~" are never escaped; neither are the characters
    in *safe*, which defaults to "/".
    """
    if isinstance(string, str):
        if not string:
            return string
        string = string.encode("utf-8" if encoding is None else encoding,
                               "strict" if errors is None else errors)
    else:
        if encoding is not None:
            raise TypeError("quote() doesn't support 'encoding' for bytes")
        if errors is not None:
            raise TypeError("quote() doesn't support 'errors' for bytes")
    return quote_from_bytes(string, safe)


def quote_plus(string, safe="", encoding=None, errors=None):
    """Like quote(), but spaces become "+" and "/" is escaped by default."""
    # Let spaces through unescaped, then turn each one into a plus.
    blank = " " if isinstance(safe, str) else b" "
    return quote(string, safe + blank, encoding, errors).replace(" ", "+")


_HEX_PAIR_TO_BYTE = {
    (hi + lo).encode("ascii"): bytes([int(hi + lo, 16)])
    for hi in "0123456789abcdefABCDEF" for lo in "0123456789abcdefABCDEF"
}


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
    head, *chunks = data.split(b"%")
    out = [head]
    for chunk in chunks:
        byte = _HEX_PAIR_TO_BYTE.get(chunk[:2])
        if byte is None:
            out += (b"%", chunk)
        else:
            out += (byte, chunk[2:])
    return b"".join(out)


_non_ascii_run = None


def unquote(string, encoding="utf-8", errors="replace"):
    """Replace %XX escapes in *string* by the characters they encode.

    Each stretch of ASCII text is unescaped to bytes and decoded with
    *encoding* and *errors* as a whole, so a multi-byte character spread over
    several escapes comes back whole.  Bytes-like input is accepted as well.
    """
    if encoding is None:
        encoding = "utf-8"
    if errors is None:
        errors = "replace"
    if isinstance(string, (bytes, bytearray, memoryview)):
        return unquote_to_bytes(string).decode(encoding, errors)
    if not isinstance(string, str):
        raise TypeError("unquote() expected str or bytes, not %s"
                        % type(string).__name__)
    if "%" not in string:
        return string
    if string.isascii():
        return unquote_to_bytes(string).decode(encoding, errors)
    # Non-ASCII characters stand for themselves; only the ASCII stretches
    # between them can hold escapes.
    global _non_ascii_run
    if _non_ascii_run is None:
        import re
        _non_ascii_run = re.compile("[^\x00-\x7f]+")
    pieces = []
    done = 0
    for match in _non_ascii_run.finditer(string):
        if match.start() > done:
            ascii_part = string[done:match.start()]
            pieces.append(unquote_to_bytes(ascii_part).decode(encoding, errors))
        pieces.append(match.group())
        done = match.end()
    if done < len(string):
        pieces.append(unquote_to_bytes(string[done:]).decode(encoding, errors))
    return "".join(pieces)


def unquote_plus(string, encoding="utf-8", errors="replace"):
    """Like unquote(), but a "+" stands for a space (form encoding)."""
    return unquote(string.replace("+", " "), encoding, errors)


# ---------------------------------------------------------------------------
# Query strings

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
    if isinstance(qs, str):
        if isinstance(separator, bytes):
            separator = separator.decode("ascii")
        equals = "="

        def clean(piece):
            piece = piece.replace("+", " ")
            return unquote(piece, encoding, errors) if "%" in piece else piece
    elif qs is None:
        return []
    else:
        try:
            qs = bytes(memoryview(qs))
        except TypeError:
            if qs:
                raise
            import warnings
            warnings.warn(f"Accepting {type(qs).__name__} objects with false "
                          f"value in urllib.parse.parse_qsl() is deprecated "
                          f"as of 3.14", DeprecationWarning, stacklevel=2)
            return []
        if isinstance(separator, str):
            separator = separator.encode("ascii")
        equals = b"="

        def clean(piece):
            return unquote_to_bytes(piece.replace(b"+", b" "))
    if not qs:
        return []
    # Count before splitting, so an oversized body is refused cheaply.
    if max_num_fields is not None and qs.count(separator) >= max_num_fields:
        raise ValueError("Max number of fields exceeded")

    pairs = []
    for field in qs.split(separator):
        name, has_equals, value = field.partition(equals)
        if not has_equals:
            if strict_parsing:
                raise ValueError(f"bad query field: {field!r}")
            if not field:
                continue
        if value or keep_blank_values:
            pairs.append((clean(name), clean(value)))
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

# The delimiters of a netloc, as text and as bytes.
_MARKS = {
    str: ("@", ":", "[", "]", "%"),
    bytes: (b"@", b":", b"[", b"]", b"%"),
}


class _AuthorityView:
    """username, password, hostname and port read from the netloc field."""

    __slots__ = ()

    def _pieces(self):
        # (userinfo or None, host, port text) of the netloc.
        netloc = self.netloc
        at, colon, open_br, close_br, _ = _MARKS[type(netloc)]
        userinfo, has_at, hostport = netloc.rpartition(at)
        if not has_at:
            userinfo = None
        if open_br in hostport:
            host, _, after = hostport.partition(open_br)[2].partition(close_br)
            port = after.partition(colon)[2]
        else:
            host, _, port = hostport.partition(colon)
        return userinfo, host, port

    @property
    def username(self):
        userinfo = self._pieces()[0]
        if userinfo is None:
            return None
        return userinfo.partition(_MARKS[type(userinfo)][1])[0]

    @property
    def password(self):
        userinfo = self._pieces()[0]
        if userinfo is None:
            return None
        _, has_colon, password = userinfo.partition(_MARKS[type(userinfo)][1])
        return password if has_colon else None

    @property
    def hostname(self):
        host = self._pieces()[1]
        if not host:
            return None
        # Lower-case the address, not an IPv6 zone identifier after "%".
        address, percent, zone = host.partition(_MARKS[type(host)][4])
        return address.lower() + percent + zone

    @property
    def port(self):
        text = self._pieces()[2]
        if not text:
            return None
        if not (text.isascii() and text.isdigit()):
            raise ValueError(f"Port could not be cast to integer value as {text!r}")
        number = int(text)
        if number > 65535:
            raise ValueError("Port out of range 0-65535")
        return number


def _encode_fields(self, encoding="ascii", errors="strict"):
    """The bytes form of this result, each field encoded."""
    return self._other_kind(*[field.encode(encoding, errors) for field in self])


def _decode_fields(self, encoding="ascii", errors="strict"):
    """The text form of this result, each field decoded."""
    return self._other_kind(*[field.decode(encoding, errors) for field in self])


def _result_classes(name, fields, rebuild, doc, with_authority=True):
    """Make the text class *name* and its bytes twin *name*Bytes.

    Both are named tuples of *fields*; geturl() is *rebuild*(self).
    """
    layout = namedtuple(name + "Layout", fields)
    bases = (_AuthorityView, layout) if with_authority else (layout,)

    def geturl(self):
        """Put the URL back together from this result's fields."""
        return rebuild(self)

    shared = {
        "__slots__": (),
        "__module__": __name__,
        "__doc__": doc,
        "geturl": geturl,
        "__class_getitem__": classmethod(GenericAlias),
    }
    text_kind = type(name, bases, dict(shared, encode=_encode_fields))
    bytes_kind = type(name + "Bytes", bases,
                      dict(shared, decode=_decode_fields))
    text_kind._other_kind = bytes_kind
    bytes_kind._other_kind = text_kind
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


def _vet_bracketed_host(host):
    if host.startswith("v"):
        # IPvFuture: "v", hex digits, ".", then at least one character.
        version, dot, rest = host[1:].partition(".")
        if not (dot and rest and version
                and all(c in "0123456789abcdefABCDEF" for c in version)):
            raise ValueError("IPvFuture address is invalid")
        return
    import ipaddress
    # Raises ValueError unless the text is an IPv4 or IPv6 address.
    if ipaddress.ip_address(host).version == 4:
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
                raise ValueError(f"netloc {netloc!r} contains invalid "
                                 "characters under NFKC normalization")


def _split_text(url, default_scheme, allow_fragments):
    """The five parts of *url* (text) as a tuple of text."""
    url = _without_dropped(url.lstrip(_LEADING_JUNK))
    default_scheme = _without_dropped(default_scheme.strip(_LEADING_JUNK))

    fragment = ""
    if allow_fragments:
        url, _, fragment = url.partition("#")
    url, _, query = url.partition("?")

    scheme = default_scheme
    colon = url.find(":")
    if colon > 0 and url[0].isascii() and url[0].isalpha():
        name = url[:colon]
        # Stripping the allowed characters leaves nothing only when every
        # character of the name is allowed.
        if not name.strip(scheme_chars):
            scheme = name.lower()
            url = url[colon + 1:]

    netloc = ""
    if url.startswith("//"):
        # The authority ends at the first "/" (or "#" left in the text
        # when fragments are not split off).
        end = len(url)
        for mark in "/#":
            found = url.find(mark, 2)
            if 0 <= found < end:
                end = found
        netloc, url = url[2:end], url[end:]
        _vet_netloc(netloc)
    return scheme, netloc, url, query, fragment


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

def _merge_paths(base_path, ref_path):
    """The path of reference *ref_path* (not empty) resolved against *base_path*."""
    if ref_path.startswith("/"):
        rooted = True
        segments = ref_path[1:].split("/")
    else:
        # Everything of the base up to its last "/", then the reference;
        # empty segments are dropped except at the very end.
        rooted = not base_path or base_path.startswith("/")
        directory = base_path[1:] if base_path.startswith("/") else base_path
        merged = directory.split("/")[:-1] + ref_path.split("/")
        segments = [s for s in merged[:-1] if s] + merged[-1:]
    kept = []
    for segment in segments:
        if segment == "..":
            if kept:
                kept.pop()
        elif segment != ".":
            kept.append(segment)
    # A path ending in a dot segment names a directory.
    if segments[-1] in (".", ".."):
        kept.append("")
    path = "/".join(kept)
    return "/" + path if rooted or not path else path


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
