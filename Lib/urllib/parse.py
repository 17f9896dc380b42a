"""Splitting, joining and quoting URLs (RFC 3986 with the usual web
leniency).

Every function takes str or bytes. Bytes arguments are read as ASCII and
the results come back as bytes (or as the Bytes forms of the result
classes); str and non-empty bytes arguments cannot be mixed.
"""

import re
from collections import namedtuple

__all__ = [
    "urlparse", "urlunparse", "urljoin", "urldefrag", "urlsplit",
    "urlunsplit", "urlencode", "parse_qs", "parse_qsl", "quote",
    "quote_plus", "quote_from_bytes", "unquote", "unquote_plus",
    "unquote_to_bytes", "unwrap", "DefragResult", "ParseResult",
    "SplitResult", "DefragResultBytes", "ParseResultBytes",
    "SplitResultBytes",
]

# Schemes by what their URLs may hold.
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

scheme_chars = ("abcdefghijklmnopqrstuvwxyz"
                "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                "0123456789"
                "+-.")

# Leading characters that are dropped (C0 controls and space), and the
# characters dropped anywhere (tab, CR, LF), as WHATWG URL parsing does.
_LEADING_JUNK = "".join(chr(c) for c in range(0x21))
_DROPPED_ANYWHERE = ("\t", "\r", "\n")


# ---- str/bytes handling ----------------------------------------------------

def _as_text(args):
    """Return (texts, bytes_mode) for a call's URL-ish arguments: all str,
    or all bytes-like (empty str defaults allowed), decoded as ASCII."""
    if all(isinstance(a, str) for a in args):
        return list(args), False
    out = []
    for a in args:
        if isinstance(a, str):
            if a:
                raise TypeError("Cannot mix str and non-str arguments")
            out.append(a)
        else:
            out.append(bytes(a).decode("ascii"))
    return out, True


def _to_bytes(value):
    if value is None:
        return None
    return value.encode("ascii")


# ---- result classes --------------------------------------------------------

class _Authority:
    """The parts of netloc, shared by the str and bytes results."""

    __slots__ = ()

    def _netloc_text(self):
        n = self.netloc
        return n if isinstance(n, str) else n.decode("ascii")

    def _out(self, text):
        if text is None or isinstance(self.netloc, str):
            return text
        return text.encode("ascii")

    def _userinfo(self):
        user, at, _ = self._netloc_text().rpartition("@")
        if not at:
            return None, None
        name, colon, password = user.partition(":")
        return name, (password if colon else None)

    def _hostport(self):
        host = self._netloc_text().rpartition("@")[2]
        if host.startswith("["):
            end = host.find("]")
            if end < 0:
                return host[1:], ""
            rest = host[end + 1:]
            return host[1:end], rest[1:] if rest.startswith(":") else ""
        name, _, port = host.partition(":")
        return name, port

    @property
    def username(self):
        return self._out(self._userinfo()[0])

    @property
    def password(self):
        return self._out(self._userinfo()[1])

    @property
    def hostname(self):
        name = self._hostport()[0]
        if not name:
            return None
        # A zone id after "%" keeps its case.
        addr, pct, zone = name.partition("%")
        return self._out(addr.lower() + pct + zone)

    @property
    def port(self):
        text = self._hostport()[1]
        if not text:
            return None
        if not (text.isdigit() and text.isascii()):
            raise ValueError(f"Port could not be cast to integer value as {text!r}")
        number = int(text)
        if not 0 <= number <= 65535:
            raise ValueError("Port out of range 0-65535")
        return number


class _TextResult:
    __slots__ = ()

    def encode(self, encoding="ascii", errors="strict"):
        return self._bytes_class(*(x.encode(encoding, errors) for x in self))


class _BytesResult:
    __slots__ = ()

    def decode(self, encoding="ascii", errors="strict"):
        return self._text_class(*(x.decode(encoding, errors) for x in self))


class _DefragGetUrl:
    __slots__ = ()

    def geturl(self):
        if not self.fragment:
            return self.url
        mark = "#" if isinstance(self.url, str) else b"#"
        return self.url + mark + self.fragment


class _SplitGetUrl:
    __slots__ = ()

    def geturl(self):
        return urlunsplit(self)


class _ParseGetUrl:
    __slots__ = ()

    def geturl(self):
        return urlunparse(self)


_DefragFields = namedtuple("DefragResult", "url fragment")
_SplitFields = namedtuple("SplitResult", "scheme netloc path query fragment")
_ParseFields = namedtuple("ParseResult",
                          "scheme netloc path params query fragment")


class DefragResult(_DefragFields, _DefragGetUrl, _TextResult):
    """urldefrag's result: the URL without its fragment, and the fragment."""
    __slots__ = ()


class DefragResultBytes(_DefragFields, _DefragGetUrl, _BytesResult):
    __slots__ = ()


class SplitResult(_SplitFields, _Authority, _SplitGetUrl, _TextResult):
    """urlsplit's result, with the parts of netloc as properties."""
    __slots__ = ()


class SplitResultBytes(_SplitFields, _Authority, _SplitGetUrl, _BytesResult):
    __slots__ = ()


class ParseResult(_ParseFields, _Authority, _ParseGetUrl, _TextResult):
    """urlparse's result, with the parts of netloc as properties."""
    __slots__ = ()


class ParseResultBytes(_ParseFields, _Authority, _ParseGetUrl, _BytesResult):
    __slots__ = ()


for _t, _b in ((DefragResult, DefragResultBytes), (SplitResult, SplitResultBytes),
               (ParseResult, ParseResultBytes)):
    _t._bytes_class = _b
    _b._text_class = _t
    _b.__repr__ = (lambda name: lambda self: name + "(" + ", ".join(
        f"{f}={v!r}" for f, v in zip(self._fields, self)) + ")")(_b.__name__)
del _t, _b


# ---- splitting -------------------------------------------------------------

_IPV_FUTURE = re.compile(r"v[0-9a-fA-F]+\.[A-Za-z0-9\-._~!$&'()*+,;=:]+\Z")


def _check_brackets(netloc):
    opened = "[" in netloc
    closed = "]" in netloc
    if opened != closed:
        raise ValueError("Invalid IPv6 URL")
    if not opened:
        return
    inside = netloc.partition("[")[2].partition("]")[0]
    if inside.startswith("v"):
        if not _IPV_FUTURE.match(inside):
            raise ValueError("IPvFuture address is invalid")
        return
    import ipaddress
    address = ipaddress.ip_address(inside.partition("%")[0])
    if isinstance(address, ipaddress.IPv4Address):
        raise ValueError("An IPv4 address cannot be in brackets")


def _check_normalised_netloc(netloc):
    # A character that NFKC turns into a URL delimiter would change the
    # netloc's meaning once the host is IDNA-encoded.
    if netloc.isascii():
        return
    import unicodedata
    bare = netloc.replace("@", "").replace(":", "").replace("#", "").replace("?", "")
    for ch in bare:
        if ch.isascii():
            continue
        if any(c in unicodedata.normalize("NFKC", ch) for c in "/?#@:"):
            raise ValueError(f"netloc {netloc!r} contains invalid characters "
                             "under NFKC normalization")


def _split_scheme(url):
    colon = url.find(":")
    if colon > 0 and url[0].isascii() and url[0].isalpha():
        head = url[:colon]
        if all(c in scheme_chars for c in head):
            return head.lower(), url[colon + 1:]
    return None, url


def _split_text(url, scheme, allow_fragments):
    url = url.lstrip(_LEADING_JUNK)
    for ch in _DROPPED_ANYWHERE:
        url = url.replace(ch, "")
    found, rest = _split_scheme(url)
    if found is not None:
        scheme = found
    else:
        scheme = scheme.lstrip(_LEADING_JUNK)
        for ch in _DROPPED_ANYWHERE:
            scheme = scheme.replace(ch, "")
    netloc = query = fragment = ""
    if rest[:2] == "//":
        end = len(rest)
        for delim in "/?#":
            at = rest.find(delim, 2)
            if 0 <= at < end:
                end = at
        netloc, rest = rest[2:end], rest[end:]
        _check_brackets(netloc)
        _check_normalised_netloc(netloc)
    if allow_fragments and "#" in rest:
        rest, _, fragment = rest.partition("#")
    if "?" in rest:
        rest, _, query = rest.partition("?")
    return scheme, netloc, rest, query, fragment


def urlsplit(url, scheme="", allow_fragments=True):
    """Split a URL into (scheme, netloc, path, query, fragment)."""
    (url, scheme), raw = _as_text((url, scheme))
    parts = _split_text(url, scheme, allow_fragments)
    if raw:
        return SplitResultBytes(*(_to_bytes(p) for p in parts))
    return SplitResult(*parts)


def urlparse(url, scheme="", allow_fragments=True):
    """Split a URL into (scheme, netloc, path, params, query, fragment);
    params are what follows ";" in the last path segment."""
    (url, scheme), raw = _as_text((url, scheme))
    s, netloc, path, query, fragment = _split_text(url, scheme, allow_fragments)
    params = ""
    if s in uses_params and ";" in path:
        slash = path.rfind("/")
        semi = path.find(";", slash + 1)
        if semi >= 0:
            path, params = path[:semi], path[semi + 1:]
    parts = (s, netloc, path, params, query, fragment)
    if raw:
        return ParseResultBytes(*(_to_bytes(p) for p in parts))
    return ParseResult(*parts)


def _join_parts(scheme, netloc, path, query, fragment):
    if netloc or path[:2] == "//" or (scheme and scheme in uses_netloc):
        if path and path[:1] != "/":
            path = "/" + path
        path = "//" + netloc + path
    if scheme:
        path = scheme + ":" + path
    if query:
        path += "?" + query
    if fragment:
        path += "#" + fragment
    return path


def urlunsplit(components):
    """Join the five parts of urlsplit's result back into a URL."""
    scheme, netloc, path, query, fragment = components
    texts, raw = _as_text((scheme, netloc, path, query, fragment))
    url = _join_parts(*texts)
    return _to_bytes(url) if raw else url


def urlunparse(components):
    """Join the six parts of urlparse's result back into a URL."""
    scheme, netloc, path, params, query, fragment = components
    texts, raw = _as_text((scheme, netloc, path, params, query, fragment))
    scheme, netloc, path, params, query, fragment = texts
    if params:
        path = path + ";" + params
    url = _join_parts(scheme, netloc, path, query, fragment)
    return _to_bytes(url) if raw else url


# ---- joining ---------------------------------------------------------------

def _drop_dot_segments(path):
    segments = path.split("/")
    kept = []
    for seg in segments:
        if seg == "..":
            if len(kept) > 1:
                kept.pop()
        elif seg != ".":
            kept.append(seg)
    # A path ending in "." or ".." names a directory.
    if segments[-1] in (".", ".."):
        kept.append("")
    result = "/".join(kept)
    if path.startswith("/") and not result.startswith("/"):
        result = "/" + result
    return result


def urljoin(base, url, allow_fragments=True):
    """Resolve url against base, as a browser resolves a link."""
    (base, url), raw = _as_text((base, url))
    if not base:
        joined = url
    elif not url:
        joined = base
    else:
        joined = _resolve(base, url, allow_fragments)
    return _to_bytes(joined) if raw else joined


def _resolve(base, url, allow_fragments):
    bscheme, bnetloc, bpath, bquery, _ = _split_text(base, "", allow_fragments)
    scheme, netloc, path, query, fragment = _split_text(url, bscheme, allow_fragments)
    if scheme != bscheme or scheme not in uses_relative:
        return url
    if scheme in uses_netloc:
        if netloc:
            return _join_parts(scheme, netloc, _drop_dot_segments(path) if path else path,
                               query, fragment)
        netloc = bnetloc
    if not path:
        return _join_parts(scheme, netloc, bpath, query or bquery, fragment)
    if not path.startswith("/"):
        if bnetloc and not bpath:
            path = "/" + path
        else:
            path = bpath[:bpath.rfind("/") + 1] + path
    return _join_parts(scheme, netloc, _drop_dot_segments(path), query, fragment)


def urldefrag(url):
    """Split off the fragment: (url without it, fragment)."""
    (url,), raw = _as_text((url,))
    if "#" in url:
        scheme, netloc, path, params, query, fragment = urlparse(url)
        rest = urlunparse((scheme, netloc, path, params, query, ""))
    else:
        rest, fragment = url, ""
    if raw:
        return DefragResultBytes(_to_bytes(rest), _to_bytes(fragment))
    return DefragResult(rest, fragment)


def unwrap(url):
    """Strip "<URL:...>" or "<...>" wrapping and surrounding spaces."""
    url = str(url).strip()
    if url[:1] == "<" and url[-1:] == ">":
        url = url[1:-1].strip()
    if url[:4] == "URL:":
        url = url[4:].strip()
    return url


# ---- quoting ---------------------------------------------------------------

# Bytes that quoting never escapes: ASCII letters, digits and "_.-~".
_UNRESERVED = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                         b"abcdefghijklmnopqrstuvwxyz"
                         b"0123456789_.-~")

# Escaping is done by reading the bytes as Latin-1 (one character per byte)
# and translating every escaped character to its "%XX" form. The translation
# depends only on which extra ASCII bytes the caller keeps, so it is built
# once per such set and remembered (a bounded number of sets).
_translations = {}


def _extra_kept(safe):
    """The ASCII code points named by a str or bytes-like safe argument;
    anything outside ASCII in it is ignored."""
    codes = map(ord, safe) if isinstance(safe, str) else iter(safe)
    return frozenset(c for c in codes if c < 0x80) - _UNRESERVED


def _translation_for(kept):
    mapping = _translations.get(kept)
    if mapping is None:
        mapping = {c: "%%%02X" % c for c in range(256)
                   if c not in _UNRESERVED and c not in kept}
        if len(_translations) >= 64:
            _translations.clear()
        _translations[kept] = mapping
    return mapping


def quote_from_bytes(bs, safe="/"):
    """Percent-encode bytes, leaving letters, digits, "_.-~" and the safe
    characters (ASCII only) as they are. Returns a str."""
    if not isinstance(bs, (bytes, bytearray)):
        raise TypeError("quote_from_bytes() expected bytes")
    if not bs:
        return ""
    text = bytes(bs).decode("latin-1")
    return text.translate(_translation_for(_extra_kept(safe)))


def quote(string, safe="/", encoding=None, errors=None):
    """Percent-encode a str (after encoding it, UTF-8 by default) or bytes."""
    if isinstance(string, str):
        if not string:
            return string
        string = string.encode(encoding or "utf-8", errors or "strict")
    else:
        if encoding is not None:
            raise TypeError("quote() doesn't support 'encoding' for bytes")
        if errors is not None:
            raise TypeError("quote() doesn't support 'errors' for bytes")
    return quote_from_bytes(string, safe)


def quote_plus(string, safe="", encoding=None, errors=None):
    """Like quote, but spaces become "+" and "/" is escaped by default."""
    space = " " if isinstance(string, str) else b" "
    if space not in string:
        return quote(string, safe, encoding, errors)
    safe = safe + (" " if isinstance(safe, str) else b" ")
    return quote(string, safe, encoding, errors).replace(" ", "+")


_HEX = "0123456789ABCDEFabcdef"
_ESCAPE_RUN = re.compile(r"((?:%[0-9A-Fa-f]{2})+)")


def unquote_to_bytes(string):
    """Replace %xx escapes by the bytes they stand for; a str is encoded as
    UTF-8 first. Malformed escapes stay as they are."""
    if isinstance(string, str):
        string = string.encode("utf-8")
    string = bytes(string)
    if b"%" not in string:
        return string
    out = bytearray()
    pos = 0
    n = len(string)
    while True:
        pct = string.find(b"%", pos)
        if pct < 0:
            out += string[pos:]
            return bytes(out)
        out += string[pos:pct]
        pair = string[pct + 1:pct + 3]
        if len(pair) == 2 and all(chr(c) in _HEX for c in pair):
            out.append(int(pair, 16))
            pos = pct + 3
        else:
            out.append(0x25)
            pos = pct + 1
        if pos >= n:
            return bytes(out)


def unquote(string, encoding="utf-8", errors="replace"):
    """Replace %xx escapes: each run of escapes is decoded as a whole with
    the encoding and error handler. Bytes input gives a str too."""
    if isinstance(string, (bytes, bytearray)):
        return unquote_to_bytes(string).decode(encoding or "utf-8", errors or "replace")
    if not isinstance(string, str):
        raise TypeError("unquote() expected str or bytes, not %s"
                        % type(string).__name__)
    if "%" not in string:
        return string
    encoding = encoding or "utf-8"
    errors = errors or "replace"
    pieces = _ESCAPE_RUN.split(string)
    for i in range(1, len(pieces), 2):
        pieces[i] = bytes.fromhex(pieces[i].replace("%", "")).decode(encoding, errors)
    return "".join(pieces)


def unquote_plus(string, encoding="utf-8", errors="replace"):
    """Like unquote, but "+" becomes a space first."""
    return unquote(string.replace("+", " "), encoding, errors)


# ---- query strings ---------------------------------------------------------

def parse_qsl(qs, keep_blank_values=False, strict_parsing=False,
              encoding="utf-8", errors="replace", max_num_fields=None,
              separator="&"):
    """Parse a query string into a list of (name, value) pairs."""
    if not separator or not isinstance(separator, (str, bytes)):
        raise ValueError("Separator must be of type string or bytes.")
    raw = not isinstance(qs, str)
    if raw:
        qs = bytes(qs).decode("ascii") if qs else ""
        if isinstance(separator, bytes):
            separator = separator.decode("ascii")
        encoding, errors = "latin-1", "strict"
    elif isinstance(separator, bytes):
        separator = separator.decode("ascii")
    if not qs:
        return []
    if max_num_fields is not None and qs.count(separator) + 1 > max_num_fields:
        raise ValueError("Max number of fields exceeded")
    pairs = []
    for field in qs.split(separator):
        if not field and not strict_parsing:
            continue
        name, eq, value = field.partition("=")
        if not eq:
            if strict_parsing:
                raise ValueError(f"bad query field: {field!r}")
            if not keep_blank_values:
                continue
        if not value and not keep_blank_values:
            continue
        name = unquote(name.replace("+", " "), encoding, errors)
        value = unquote(value.replace("+", " "), encoding, errors)
        if raw:
            name, value = name.encode("latin-1"), value.encode("latin-1")
        pairs.append((name, value))
    return pairs


def parse_qs(qs, keep_blank_values=False, strict_parsing=False,
             encoding="utf-8", errors="replace", max_num_fields=None,
             separator="&"):
    """Parse a query string into a dict of name -> list of values."""
    found = {}
    for name, value in parse_qsl(qs, keep_blank_values, strict_parsing,
                                 encoding, errors, max_num_fields, separator):
        found.setdefault(name, []).append(value)
    return found


def urlencode(query, doseq=False, safe="", encoding=None, errors=None,
              quote_via=quote_plus):
    """Encode a mapping or a sequence of pairs as "name=value&..."; with
    doseq, a sequence value gives one pair per element."""
    if hasattr(query, "items"):
        query = query.items()
    else:
        try:
            if len(query) and not isinstance(query[0], tuple):
                raise TypeError
        except TypeError:
            raise TypeError("not a valid non-string sequence "
                            "or mapping object") from None

    def one(item):
        if isinstance(item, (bytes, bytearray)):
            return quote_via(item, safe)
        return quote_via(str(item), safe, encoding, errors)

    fields = []
    for name, value in query:
        key = one(name)
        if not doseq or isinstance(value, (str, bytes, bytearray)):
            fields.append(key + "=" + one(value))
            continue
        try:
            len(value)
        except TypeError:
            fields.append(key + "=" + one(value))
            continue
        for element in value:
            fields.append(key + "=" + one(element))
    return "&".join(fields)
