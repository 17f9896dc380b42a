"""Client-side HTTP cookie handling: a jar that stores the cookies servers
set and returns them with later requests, a policy deciding which cookies
are accepted and returned, and two file formats to keep them in.
"""

# Design.
# * A CookieJar keeps its cookies in one dict keyed by (domain, path, name)
#   under an RLock; iteration walks the keys in sorted order.
# * The jar only reads the request through its public face (get_full_url,
#   host, type, unverifiable, origin_req_host, has_header, get_header,
#   add_unredirected_header); the _Target helper works out once per call
#   what the rules need from it: host, effective host, path, port.
# * Reading headers: _netscape_records() reads Set-Cookie values and
#   _word_records() the RFC 2965 / LWP "a=b; c, d=e" layout; both give
#   lists of (name, value) pairs that _Builder turns into Cookie objects.
# * DefaultCookiePolicy.set_ok and return_ok each run a short chain of
#   checks (kind enabled, verifiability, path, domain, port), one method
#   per concern returning True or False.
# * Dates: _seconds_of() reads the HTTP, Netscape and ISO spellings found in
#   headers and files; _iso_z() writes the form the LWP file uses.

import calendar
import os
import re
import threading
import time
import urllib.parse

__all__ = ["Cookie", "CookieJar", "CookiePolicy", "DefaultCookiePolicy",
           "FileCookieJar", "LWPCookieJar", "LoadError", "MozillaCookieJar"]


class LoadError(OSError):
    """A cookie file could not be read."""


_NO_FILE = ("a filename was not supplied (nor was the CookieJar "
            "instance initialised with one)")


# ---- dates -----------------------------------------------------------------

_MONTH_NUMBER = {name: n for n, name in enumerate(
    ("jan", "feb", "mar", "apr", "may", "jun",
     "jul", "aug", "sep", "oct", "nov", "dec"), 1)}
_UTC_NAMES = frozenset(("gmt", "utc", "ut", "z"))

_ISO_FORM = re.compile(
    r"\s*(\d{4})-(\d\d?)-(\d\d?)"
    r"(?:(?:T|\s+)(\d\d?):(\d\d)(?::(\d\d)(?:\.\d*)?)?)?"
    r"\s*(Z|[A-Za-z]{2,3}|[+-]\d\d(?::?\d\d)?)?\s*$")
_DATE_PIECE = re.compile(
    r"(?P<clock>\d\d?:\d\d(?::\d\d)?)"
    r"|(?<=\s)(?P<shift>[+-]\d{4})(?!\d)"
    r"|(?P<number>\d+)"
    r"|(?P<word>[A-Za-z]+)")


def _offset_seconds(zone):
    """Seconds east of UTC for a zone text, or None when unknown."""
    if zone is None or zone.lower() in _UTC_NAMES:
        return 0
    if zone[0] in "+-":
        digits = zone[1:].replace(":", "")
        if len(digits) == 2:
            digits += "00"
        if len(digits) != 4 or not digits.isdigit():
            return None
        seconds = int(digits[:2]) * 3600 + int(digits[2:]) * 60
        return -seconds if zone[0] == "-" else seconds
    return None


def _full_year(year):
    if year >= 100:
        return year
    # A two-digit year is taken within fifty years of now.
    this_year = time.gmtime().tm_year
    year += this_year - this_year % 100
    if year > this_year + 50:
        year -= 100
    elif year < this_year - 50:
        year += 100
    return year


def _epoch(year, month, day, hour, minute, second, offset):
    if not (1 <= month <= 12 and 1 <= day <= 31 and hour < 24
            and minute < 60 and second < 61):
        return None
    try:
        return calendar.timegm((year, month, day, hour, minute, second)) - offset
    except (ValueError, OverflowError):
        return None


def _seconds_of(text):
    """Seconds since the epoch of a date written in a header or cookie
    file, or None when the text is not a date this module can read."""
    iso = _ISO_FORM.match(text)
    if iso:
        y, mo, d, h, mi, s, zone = iso.groups()
        offset = _offset_seconds(zone)
        if offset is None:
            return None
        return _epoch(int(y), int(mo), int(d), int(h or 0), int(mi or 0),
                      int(s or 0), offset)
    day = month = year = None
    clock = (0, 0, 0)
    offset = 0
    for piece in _DATE_PIECE.finditer(text):
        kind = piece.lastgroup
        value = piece.group()
        if kind == "clock":
            clock = tuple(map(int, value.split(":"))) + (0,)
            clock = clock[:3]
        elif kind == "shift":
            offset = _offset_seconds(value)
        elif kind == "number":
            number = int(value)
            if day is None and len(value) <= 2 and 1 <= number <= 31:
                day = number
            elif year is None:
                year = number
            else:
                return None
        else:
            lowered = value.lower()
            if lowered[:3] in _MONTH_NUMBER and month is None:
                month = _MONTH_NUMBER[lowered[:3]]
            elif lowered in _UTC_NAMES:
                offset = 0
            elif lowered[:3] in ("mon", "tue", "wed", "thu", "fri",
                                 "sat", "sun"):
                continue
            else:
                return None
    if day is None or month is None or year is None:
        return None
    return _epoch(_full_year(year), month, day, *clock, offset)


def _utc_fields(seconds):
    """(year, month, day, hour, minute, second) in UTC, worked out by
    arithmetic so dates past the host's time_t range still print."""
    days, left = divmod(int(seconds), 86400)
    # Count from 0000-03-01 so that the leap day ends each 4-year cycle.
    days += 719468
    era, day_of_era = divmod(days, 146097)
    year_of_era = (day_of_era - day_of_era // 1460 + day_of_era // 36524
                   - day_of_era // 146096) // 365
    day_of_year = day_of_era - (365 * year_of_era + year_of_era // 4
                                - year_of_era // 100)
    shifted_month = (5 * day_of_year + 2) // 153
    day = day_of_year - (153 * shifted_month + 2) // 5 + 1
    month = shifted_month + 3 if shifted_month < 10 else shifted_month - 9
    year = year_of_era + era * 400 + (month <= 2)
    hour, left = divmod(left, 3600)
    minute, second = divmod(left, 60)
    return year, month, day, hour, minute, second


def _iso_z(seconds):
    return "%04d-%02d-%02d %02d:%02d:%02dZ" % _utc_fields(seconds)


# ---- header words ----------------------------------------------------------

_WORD_NAME = re.compile(r"\s*([^=\s;,]+)")
_WORD_QUOTED = re.compile(r'\s*=\s*"((?:[^"\\]|\\.)*)"', re.S)
_WORD_BARE = re.compile(r"\s*=\s*([^\s;,]*)")
_BACKSLASHED = re.compile(r"\\(.)", re.S)


def _word_records(values):
    """Read headers laid out as 'a=1; b="two"; c, d=3': a comma starts a
    new record, a semicolon a new pair. A list of lists of (name, value);
    value is None for a bare name."""
    records = []
    for text in values:
        pairs = []
        at, end = 0, len(text)
        while at < end:
            found = _WORD_NAME.match(text, at)
            if found:
                name = found.group(1)
                at = found.end()
                value = None
                quoted = _WORD_QUOTED.match(text, at)
                if quoted:
                    value = _BACKSLASHED.sub(r"\1", quoted.group(1))
                    at = quoted.end()
                else:
                    bare = _WORD_BARE.match(text, at)
                    if bare:
                        value = bare.group(1)
                        at = bare.end()
                pairs.append((name, value))
                continue
            rest = text[at:].lstrip()
            if not rest:
                break
            at = end - len(rest)
            if rest[0] == ",":
                if pairs:
                    records.append(pairs)
                    pairs = []
                at += 1
            else:
                # Skip a separator or anything the layout does not allow.
                at += 1
        if pairs:
            records.append(pairs)
    return records


_PLAIN_WORD = re.compile(r"\w+", re.A)


def _word_line(records):
    """Write records of (name, value) pairs in the layout _word_records
    reads, quoting values that are not plain words."""
    out = []
    for pairs in records:
        parts = []
        for name, value in pairs:
            if value is None:
                parts.append(name)
            else:
                if not _PLAIN_WORD.fullmatch(value):
                    value = '"%s"' % value.replace("\\", "\\\\").replace('"', '\\"')
                parts.append("%s=%s" % (name, value))
        if parts:
            out.append("; ".join(parts))
    return ", ".join(out)


def _unquoted(text):
    if len(text) >= 2 and text[0] == text[-1] == '"':
        return text[1:-1]
    return text


_NETSCAPE_KNOWN = frozenset(("expires", "domain", "path", "secure",
                             "version", "port", "max-age"))


def _netscape_records(values):
    """Read Set-Cookie headers (split on ';' only; commas may be part of
    an expires date). Dates become seconds; a record without a version
    gets version 0."""
    records = []
    for text in values:
        pairs = []
        versioned = False
        for index, part in enumerate(text.split(";")):
            name, equals, value = part.strip().partition("=")
            name = name.strip()
            if not name:
                if index == 0:
                    break
                continue
            value = value.strip() if equals else None
            if index:
                lowered = name.lower()
                if lowered in _NETSCAPE_KNOWN:
                    name = lowered
                if name == "version":
                    versioned = True
                    if value is not None:
                        value = _unquoted(value)
                elif name == "expires" and value is not None:
                    value = _seconds_of(_unquoted(value))
            pairs.append((name, value))
        if pairs:
            if not versioned:
                pairs.append(("version", "0"))
            records.append(pairs)
    return records


# ---- hosts and paths -------------------------------------------------------

_ENDS_IN_NUMBER = re.compile(r"\.\d+$", re.A)
_PORT_TAIL = re.compile(r":\d+$", re.A)


def _is_host_name(text):
    """A host name proper: not an IPv4 address, no leading or trailing dot."""
    return bool(text) and not _ENDS_IN_NUMBER.search(text) \
        and text[0] != "." and text[-1] != "."


def _domain_match(host, domain):
    """RFC 2965 domain matching of a host against a cookie domain."""
    host, domain = host.lower(), domain.lower()
    if host == domain:
        return True
    return (_is_host_name(host) and domain.startswith(".")
            and len(host) > len(domain) and host.endswith(domain)
            and _is_host_name(domain[1:]))


def _looks_like_host(text):
    return bool(text) and not text.startswith("[") and not _ENDS_IN_NUMBER.search(text)


def _user_domain_match(domain, pattern):
    """Whether a cookie domain falls under a domain a user listed (for
    blocking or allowing): a pattern with a leading dot covers every
    domain ending in it, one without covers that exact domain."""
    domain, pattern = domain.lower(), pattern.lower()
    if not (_looks_like_host(domain) and _looks_like_host(pattern)):
        return domain == pattern
    if pattern.startswith("."):
        return domain.endswith(pattern)
    return domain == pattern


_PATH_SAFE = "%/;:@&=+$,!~*'()"
_LOWER_ESCAPE = re.compile(r"%[0-9a-fA-F][0-9a-fA-F]")


def _escaped_path(path):
    path = urllib.parse.quote(path, _PATH_SAFE)
    return _LOWER_ESCAPE.sub(lambda m: m.group().upper(), path)


def _wider_domain(host):
    """The domain a request's origin reaches: its parent domain when the
    host is a name with at least two parts below it."""
    head, dot, parent = host.partition(".")
    if dot and _is_host_name(host) and ("." in parent or parent == "local"):
        return "." + parent
    return host


class _Target:
    """What the cookie rules need to know about one request."""
    __slots__ = ("request", "url", "where", "host", "effective", "path",
                 "port", "scheme")

    def __init__(self, request):
        self.request = request
        self.url = url = request.get_full_url()
        parts = urllib.parse.urlsplit(url)
        host = parts.netloc
        if not host:
            host = request.get_header("Host", "")
        host = _PORT_TAIL.sub("", host, 1).lower()
        self.host = host
        self.effective = host if "." in host else host + ".local"
        path = _escaped_path(parts.path)
        self.path = path if path.startswith("/") else "/" + path
        self.where = request.host
        where = self.where or ""
        self.port = "80"
        if ":" in where:
            self.port = where.partition(":")[2]
            if not self.port.isdigit():
                self.port = None
        self.scheme = request.type

    def third_party(self):
        origin = self.request.origin_req_host
        return not _domain_match(self.host, _wider_domain(origin.lower()))


def _path_covers(cookie_path, request_path):
    if not request_path.startswith(cookie_path):
        return False
    return (len(request_path) == len(cookie_path) or cookie_path.endswith("/")
            or request_path[len(cookie_path)] == "/")


# ---- Cookie ----------------------------------------------------------------

class Cookie:
    """One HTTP cookie with every attribute as a plain attribute. Attributes
    outside the standard set are kept apart (the nonstandard ones)."""

    def __init__(self, version, name, value, port, port_specified, domain,
                 domain_specified, domain_initial_dot, path, path_specified,
                 secure, expires, discard, comment, comment_url, rest,
                 rfc2109=False):
        if version is not None:
            version = int(version)
        if expires is not None:
            expires = int(float(expires))
        if port is None and port_specified is True:
            raise ValueError("if port is None, port_specified must be false")
        self.version = version
        self.name = name
        self.value = value
        self.port = port
        self.port_specified = port_specified
        self.domain = domain.lower()
        self.domain_specified = domain_specified
        self.domain_initial_dot = domain_initial_dot
        self.path = path
        self.path_specified = path_specified
        self.secure = secure
        self.expires = expires
        self.discard = discard
        self.comment = comment
        self.comment_url = comment_url
        self.rfc2109 = rfc2109
        self._extras = dict(rest)

    def has_nonstandard_attr(self, name):
        return name in self._extras

    def get_nonstandard_attr(self, name, default=None):
        return self._extras.get(name, default)

    def set_nonstandard_attr(self, name, value):
        self._extras[name] = value

    def is_expired(self, now=None):
        if now is None:
            now = time.time()
        return self.expires is not None and self.expires <= now

    def __str__(self):
        where = self.domain
        if self.port is not None:
            where += ":" + self.port
        shown = self.name if self.value is None else "%s=%s" % (self.name, self.value)
        return "<Cookie %s for %s>" % (shown, where + self.path)

    def __repr__(self):
        fields = (("version", self.version), ("name", self.name),
                  ("value", self.value), ("port", self.port),
                  ("port_specified", self.port_specified),
                  ("domain", self.domain),
                  ("domain_specified", self.domain_specified),
                  ("domain_initial_dot", self.domain_initial_dot),
                  ("path", self.path), ("path_specified", self.path_specified),
                  ("secure", self.secure), ("expires", self.expires),
                  ("discard", self.discard), ("comment", self.comment),
                  ("comment_url", self.comment_url), ("rest", self._extras),
                  ("rfc2109", self.rfc2109))
        return "Cookie(%s)" % ", ".join("%s=%r" % f for f in fields)


# ---- policies --------------------------------------------------------------

class CookiePolicy:
    """The interface a cookie policy offers the jar: whether to accept a
    cookie a server set, and whether to return a stored cookie."""

    netscape = True
    rfc2965 = False
    hide_cookie2 = False

    def set_ok(self, cookie, request):
        """True when the cookie the server set should be stored."""
        raise NotImplementedError()

    def return_ok(self, cookie, request):
        """True when the stored cookie should go out with the request."""
        raise NotImplementedError()

    def domain_return_ok(self, domain, request):
        """False when no cookie of this domain can go with the request."""
        return True

    def path_return_ok(self, path, request):
        """False when no cookie of this path can go with the request."""
        return True


# Second-level labels under which, in a two-letter country domain, nobody
# may set a cookie for the whole label (strict_domain).
_SHARED_LABELS = frozenset((
    "co", "ac", "com", "edu", "org", "net", "gov", "mil", "int", "aero",
    "biz", "cat", "coop", "info", "jobs", "mobi", "museum", "name", "pro",
    "travel", "eu"))


# The policy is asked about one request many times in a row (once per
# stored cookie); the facts of the last request are kept and reused while
# its URL and host stay the same.
_last_target = None


def _target_of(request):
    global _last_target
    if isinstance(request, _Target):
        return request
    last = _last_target
    if (last is not None and last.request is request
            and last.url == request.get_full_url()
            and last.where == request.host and last.scheme == request.type):
        return last
    last = _last_target = _Target(request)
    return last


class DefaultCookiePolicy(CookiePolicy):
    """The standard rules for Netscape and RFC 2965 cookies, with switches
    for stricter behaviour and lists of blocked and allowed domains."""

    DomainStrictNoDots = 1
    DomainStrictNonDomain = 2
    DomainRFC2965Match = 4
    DomainLiberal = 0
    DomainStrict = DomainStrictNoDots | DomainStrictNonDomain

    def __init__(self, blocked_domains=None, allowed_domains=None,
                 netscape=True, rfc2965=False, rfc2109_as_netscape=None,
                 hide_cookie2=False, strict_domain=False,
                 strict_rfc2965_unverifiable=True,
                 strict_ns_unverifiable=False,
                 strict_ns_domain=DomainLiberal,
                 strict_ns_set_initial_dollar=False,
                 strict_ns_set_path=False,
                 secure_protocols=("https", "wss")):
        self.netscape = netscape
        self.rfc2965 = rfc2965
        self.rfc2109_as_netscape = rfc2109_as_netscape
        self.hide_cookie2 = hide_cookie2
        self.strict_domain = strict_domain
        self.strict_rfc2965_unverifiable = strict_rfc2965_unverifiable
        self.strict_ns_unverifiable = strict_ns_unverifiable
        self.strict_ns_domain = strict_ns_domain
        self.strict_ns_set_initial_dollar = strict_ns_set_initial_dollar
        self.strict_ns_set_path = strict_ns_set_path
        self.secure_protocols = secure_protocols
        self._blocked = tuple(blocked_domains) if blocked_domains is not None else ()
        self._allowed = tuple(allowed_domains) if allowed_domains is not None else None

    # -- domain lists --

    def blocked_domains(self):
        """The blocked domains, as a tuple."""
        return self._blocked

    def set_blocked_domains(self, blocked_domains):
        self._blocked = tuple(blocked_domains)

    def is_blocked(self, domain):
        return any(_user_domain_match(domain, b) for b in self._blocked)

    def allowed_domains(self):
        """The allowed domains as a tuple, or None when all are allowed."""
        return self._allowed

    def set_allowed_domains(self, allowed_domains):
        self._allowed = None if allowed_domains is None else tuple(allowed_domains)

    def is_not_allowed(self, domain):
        if self._allowed is None:
            return False
        return not any(_user_domain_match(domain, a) for a in self._allowed)

    # -- checks shared by storing and returning --

    def _kind_enabled(self, cookie):
        if cookie.version > 0:
            return bool(self.rfc2965)
        return bool(self.netscape)

    def _verifiable_enough(self, cookie, target):
        if target.request.unverifiable and target.third_party():
            strict = (self.strict_rfc2965_unverifiable if cookie.version > 0
                      else self.strict_ns_unverifiable)
            return not strict
        return True

    # -- storing --

    def set_ok(self, cookie, request):
        target = _target_of(request)
        if cookie.name is None or not self._kind_enabled(cookie):
            return False
        if not self._verifiable_enough(cookie, target):
            return False
        if (cookie.version == 0 and self.strict_ns_set_initial_dollar
                and cookie.name.startswith("$")):
            return False
        return (self._path_may_be_set(cookie, target)
                and self._domain_may_be_set(cookie, target)
                and self._port_may_be_set(cookie, target))

    def _path_may_be_set(self, cookie, target):
        if not cookie.path_specified:
            return True
        if cookie.version > 0 or self.strict_ns_set_path:
            return _path_covers(cookie.path, target.path)
        return True

    def _domain_may_be_set(self, cookie, target):
        domain = cookie.domain
        if self.is_blocked(domain) or self.is_not_allowed(domain):
            return False
        if not cookie.domain_specified:
            return True
        bare = domain[1:] if domain.startswith(".") else domain
        labels = bare.split(".")
        if (self.strict_domain and domain.startswith(".") and len(labels) == 2
                and len(labels[1]) == 2 and labels[0].lower() in _SHARED_LABELS):
            return False
        host, effective = target.host, target.effective
        if len(labels) < 2 and not effective.endswith(".local"):
            return False
        if cookie.version == 0:
            within = (effective.endswith(domain)
                      or effective.endswith(bare + ".local")
                      or ("." + effective).endswith(domain))
            if not within:
                return False
        if cookie.version > 0 or self.strict_ns_domain & self.DomainRFC2965Match:
            if not _domain_match(effective, domain):
                return False
        if cookie.version > 0 or self.strict_ns_domain & self.DomainStrictNoDots:
            # The part of the host before the domain may hold no dot.
            before = host[:-len(domain)] if len(domain) <= len(host) else ""
            if "." in before and not _ENDS_IN_NUMBER.search(host):
                return False
        return True

    def _port_may_be_set(self, cookie, target):
        if not cookie.port_specified:
            return True
        wanted = target.port or "80"
        for port in cookie.port.split(","):
            if not port.isdigit():
                return False
            if port == wanted:
                return True
        return False

    # -- returning --

    def return_ok(self, cookie, request):
        target = _target_of(request)
        if not self._kind_enabled(cookie):
            return False
        if not self._verifiable_enough(cookie, target):
            return False
        if cookie.secure and target.scheme not in self.secure_protocols:
            return False
        if cookie.is_expired(time.time()):
            return False
        if cookie.port:
            wanted = target.port or "80"
            if wanted not in cookie.port.split(","):
                return False
        return self._domain_may_return(cookie, target)

    def _domain_may_return(self, cookie, target):
        domain = cookie.domain
        dotted = domain if not domain or domain.startswith(".") else "." + domain
        effective = target.effective
        if (cookie.version == 0 and not cookie.domain_specified
                and self.strict_ns_domain & self.DomainStrictNonDomain
                and domain != effective):
            return False
        if cookie.version > 0:
            return _domain_match(effective, domain)
        return ("." + effective).endswith(dotted)

    def domain_return_ok(self, domain, request):
        target = _target_of(request)
        dotted = domain if not domain or domain.startswith(".") else "." + domain
        host = target.host if target.host.startswith(".") else "." + target.host
        effective = target.effective
        if not effective.startswith("."):
            effective = "." + effective
        if not (host.endswith(dotted) or effective.endswith(dotted)):
            return False
        return not (self.is_blocked(domain) or self.is_not_allowed(domain))

    def path_return_ok(self, path, request):
        return _path_covers(path, _target_of(request).path)


# ---- building cookies from headers -----------------------------------------

_VALUE_KEYS = frozenset(("version", "expires", "max-age", "domain", "path",
                         "port", "comment", "commenturl"))
_SWITCH_KEYS = frozenset(("discard", "secure"))
_MAY_BE_EMPTY = frozenset(("port", "comment", "commenturl"))


class _Builder:
    """Turns records of (name, value) pairs into Cookie objects for one
    response to one request, at one moment."""

    def __init__(self, jar, target, now):
        self.jar, self.target, self.now = jar, target, now

    def sorted_attrs(self, pairs):
        """(name, value, standard attributes, other attributes) or None
        for a record that cannot be a cookie."""
        name, value = pairs[0]
        standard, other = {}, {}
        max_age = None
        for key, val in pairs[1:]:
            lowered = key.lower()
            if lowered in _VALUE_KEYS or lowered in _SWITCH_KEYS:
                key = lowered
            if key in _SWITCH_KEYS and val is None:
                val = True
            if key == "max-age":
                if max_age is not None:
                    continue
                try:
                    max_age = int(val)
                except (TypeError, ValueError):
                    return None
                continue
            if key in standard:
                continue
            if key == "domain":
                if val is None:
                    return None
                val = val.lower()
            if key == "expires" and val is None:
                # An unreadable date leaves a session cookie.
                continue
            if key in _VALUE_KEYS or key in _SWITCH_KEYS:
                if val is None and key not in _MAY_BE_EMPTY:
                    return None
                standard[key] = val
            else:
                other[key] = val
        if max_age is not None:
            standard["expires"] = self.now + max_age
        return name, value, standard, other

    def cookie(self, pairs):
        sorted_attrs = self.sorted_attrs(pairs)
        if sorted_attrs is None:
            return None
        name, value, standard, other = sorted_attrs
        target = self.target
        version = standard.get("version", 0)
        try:
            version = int(version)
        except (TypeError, ValueError):
            return None

        path = standard.get("path")
        if path:
            path, path_given = _escaped_path(path), True
        else:
            path, path_given = target.path, False
            cut = path.rfind("/")
            if cut != -1:
                path = path[:cut] if version == 0 else path[:cut + 1]
            path = path or "/"

        domain = standard.get("domain")
        domain_given = domain is not None
        initial_dot = domain_given and domain.startswith(".")
        if not domain_given:
            domain = target.effective
        elif not domain.startswith("."):
            domain = "." + domain

        port, port_given = None, False
        if "port" in standard:
            port = standard["port"]
            if port is None:
                port = target.port
            else:
                port, port_given = re.sub(r"\s+", "", port), True

        expires = standard.get("expires")
        discard = bool(standard.get("discard", False))
        if expires is None:
            discard = True
        elif expires <= self.now:
            # An expiry in the past deletes the stored cookie of that name.
            self.jar._drop_if_present(domain, path, name)
            return None

        return Cookie(version, name, value, port, port_given, domain,
                      domain_given, initial_dot, path, path_given,
                      bool(standard.get("secure", False)), expires, discard,
                      standard.get("comment"), standard.get("commenturl"),
                      other)

    def cookies(self, records):
        made = []
        for pairs in records:
            c = self.cookie(pairs)
            if c is not None:
                made.append(c)
        return made


def _cookie_header_parts(cookies):
    """The pieces of a Cookie header for cookies already chosen,
    longest path first."""
    cookies = sorted(cookies, key=lambda c: len(c.path), reverse=True)
    parts = []
    first = True
    for c in cookies:
        if first:
            first = False
            if c.version > 0:
                parts.append("$Version=%s" % c.version)
        value = c.value
        if value is not None and c.version > 0 and re.search(r"\W", value, re.A):
            value = '"%s"' % value.replace("\\", "\\\\").replace('"', '\\"')
        parts.append(c.name if value is None else "%s=%s" % (c.name, value))
        if c.version > 0:
            if c.path_specified:
                parts.append('$Path="%s"' % c.path)
            if c.domain.startswith("."):
                domain = c.domain
                if not c.domain_initial_dot:
                    domain = domain[1:]
                parts.append('$Domain="%s"' % domain)
            if c.port is not None:
                parts.append('$Port="%s"' % c.port if c.port_specified else "$Port")
    return parts


# ---- the jar ---------------------------------------------------------------

class CookieJar:
    """Stores cookies, adds them to requests and takes them from responses,
    as its policy allows."""

    def __init__(self, policy=None):
        if policy is None:
            policy = DefaultCookiePolicy()
        self._rules = policy
        self._held = {}
        self._lock = threading.RLock()

    def set_policy(self, policy):
        self._rules = policy

    # -- returning cookies --

    def _chosen_for(self, target):
        rules = self._rules
        chosen = []
        domain_ok = {}
        for key in sorted(self._held):
            domain, path, _ = key
            ok = domain_ok.get(domain)
            if ok is None:
                ok = domain_ok[domain] = bool(rules.domain_return_ok(domain, target.request))
            if not ok or not rules.path_return_ok(path, target.request):
                continue
            c = self._held[key]
            if rules.return_ok(c, target.request):
                chosen.append(c)
        return chosen

    def add_cookie_header(self, request):
        """Add a Cookie header (and Cookie2 when the policy says so) to the
        request for the stored cookies that may go with it."""
        with self._lock:
            target = _target_of(request)
            chosen = self._chosen_for(target)
            parts = _cookie_header_parts(chosen)
            if parts and not request.has_header("Cookie"):
                request.add_unredirected_header("Cookie", "; ".join(parts))
            rules = self._rules
            if (rules.rfc2965 and not rules.hide_cookie2
                    and not request.has_header("Cookie2")
                    and any(c.version != 1 for c in chosen)):
                request.add_unredirected_header("Cookie2", '$Version="1"')
            self.clear_expired_cookies()

    # -- taking cookies from a response --

    def make_cookies(self, response, request):
        """The Cookie objects the response's headers set."""
        headers = response.info()
        rfc_values = headers.get_all("Set-Cookie2", []) or []
        ns_values = headers.get_all("Set-Cookie", []) or []
        rules = self._rules
        builder = _Builder(self, _target_of(request), int(time.time()))
        made = []
        if getattr(rules, "rfc2965", False) and rfc_values:
            made = builder.cookies(_word_records(rfc_values))
        if getattr(rules, "netscape", True) and ns_values:
            netscape = builder.cookies(_netscape_records(ns_values))
            as_netscape = getattr(rules, "rfc2109_as_netscape", None)
            for c in netscape:
                if c.version == 1:
                    c.rfc2109 = True
                    if as_netscape or (as_netscape is None and not rules.rfc2965):
                        c.version = 0
            if made:
                # An RFC 2965 cookie wins over a Netscape one of the same
                # domain, path and name.
                taken = {(c.domain, c.path, c.name) for c in made}
                netscape = [c for c in netscape
                            if (c.domain, c.path, c.name) not in taken]
            made.extend(netscape)
        return made

    def extract_cookies(self, response, request):
        """Store the cookies the response sets, as far as the policy allows."""
        with self._lock:
            for c in self.make_cookies(response, request):
                if self._rules.set_ok(c, request):
                    self.set_cookie(c)

    def set_cookie_if_ok(self, cookie, request):
        """Store the cookie if the policy accepts it for the request."""
        with self._lock:
            if self._rules.set_ok(cookie, request):
                self.set_cookie(cookie)

    def set_cookie(self, cookie):
        """Store the cookie without asking the policy."""
        with self._lock:
            self._held[(cookie.domain, cookie.path, cookie.name)] = cookie

    # -- removing cookies --

    def _drop_if_present(self, domain, path, name):
        self._held.pop((domain, path, name), None)

    def clear(self, domain=None, path=None, name=None):
        """Remove every cookie, or those of a domain, of a domain and path,
        or the one cookie named; KeyError when a named one is absent."""
        with self._lock:
            if name is not None:
                if domain is None or path is None:
                    raise ValueError(
                        "domain and path must be given to remove a cookie by name")
                del self._held[(domain, path, name)]
            elif path is not None:
                if domain is None:
                    raise ValueError(
                        "domain must be given to remove cookies by path")
                keys = [k for k in self._held if k[0] == domain and k[1] == path]
                if not keys:
                    raise KeyError(path)
                for k in keys:
                    del self._held[k]
            elif domain is not None:
                keys = [k for k in self._held if k[0] == domain]
                if not keys:
                    raise KeyError(domain)
                for k in keys:
                    del self._held[k]
            else:
                self._held.clear()

    def _drop_where(self, test):
        with self._lock:
            for key in [k for k, c in self._held.items() if test(c)]:
                del self._held[key]

    def clear_session_cookies(self):
        """Remove the cookies meant to end with the session (discard set)."""
        self._drop_where(lambda c: c.discard)

    def clear_expired_cookies(self):
        """Remove the cookies whose expiry time has passed."""
        now = time.time()
        self._drop_where(lambda c: c.is_expired(now))

    # -- the container face --

    def __iter__(self):
        with self._lock:
            held = [self._held[k] for k in sorted(self._held)]
        return iter(held)

    def __len__(self):
        return len(self._held)

    def __repr__(self):
        return "<%s[%s]>" % (type(self).__name__, ", ".join(map(repr, self)))

    def __str__(self):
        return "<%s[%s]>" % (type(self).__name__, ", ".join(map(str, self)))


# ---- jars kept in files ----------------------------------------------------

class FileCookieJar(CookieJar):
    """A CookieJar that can be saved to and loaded from a file."""

    def __init__(self, filename=None, delayload=None, policy=None):
        CookieJar.__init__(self, policy)
        if filename is not None:
            filename = os.fspath(filename)
        self.filename = filename
        self.delayload = bool(delayload)

    def _file_name(self, filename):
        if filename is None:
            filename = self.filename
            if filename is None:
                raise ValueError(_NO_FILE)
        return filename

    def save(self, filename=None, ignore_discard=False, ignore_expires=False):
        """Write the cookies to the file (a subclass knows the format)."""
        raise NotImplementedError()

    def _read_file(self, stream, filename, ignore_discard, ignore_expires):
        raise NotImplementedError()

    def _wanted(self, cookie, ignore_discard, ignore_expires, now):
        if cookie.discard and not ignore_discard:
            return False
        if cookie.is_expired(now) and not ignore_expires:
            return False
        return True

    def load(self, filename=None, ignore_discard=False, ignore_expires=False):
        """Add the cookies kept in the file to the jar."""
        filename = self._file_name(filename)
        with open(filename) as stream:
            self._read_file(stream, filename, ignore_discard, ignore_expires)

    def revert(self, filename=None, ignore_discard=False, ignore_expires=False):
        """Replace the jar's cookies by those of the file; on failure the
        jar keeps what it had."""
        filename = self._file_name(filename)
        with self._lock:
            kept = dict(self._held)
            self._held.clear()
            try:
                self.load(filename, ignore_discard, ignore_expires)
            except OSError:
                self._held = kept
                raise


class LWPCookieJar(FileCookieJar):
    """Cookies in the libwww-perl file format: one "Set-Cookie3:" line per
    cookie."""

    def as_lwp_str(self, ignore_discard=True, ignore_expires=True):
        """The cookies as the Set-Cookie3 lines of the file."""
        now = time.time()
        lines = []
        for c in self:
            if self._wanted(c, ignore_discard, ignore_expires, now):
                lines.append("Set-Cookie3: %s\n" % _lwp_pairs_text(c))
        return "".join(lines)

    def save(self, filename=None, ignore_discard=False, ignore_expires=False):
        filename = self._file_name(filename)
        with open(filename, "w") as stream:
            stream.write("#LWP-Cookies-2.0\n")
            stream.write(self.as_lwp_str(ignore_discard, ignore_expires))

    def _read_file(self, stream, filename, ignore_discard, ignore_expires):
        first = stream.readline()
        if not re.match(r"#LWP-Cookies-\d+\.\d+", first):
            raise LoadError("%r does not look like a Set-Cookie3 (LWP) "
                            "format file" % (filename,))
        now = time.time()
        for line in stream:
            if not line.startswith("Set-Cookie3:"):
                continue
            rest = line[len("Set-Cookie3:"):].strip()
            try:
                for pairs in _word_records([rest]):
                    c = _lwp_cookie(pairs)
                    if self._wanted(c, ignore_discard, ignore_expires, now):
                        self.set_cookie(c)
            except Exception as e:
                raise LoadError("invalid Set-Cookie3 format file %r: %r"
                                % (filename, rest)) from e


_LWP_SWITCHES = ("port_spec", "path_spec", "domain_dot", "secure", "discard")
_LWP_VALUES = frozenset(("version", "port", "path", "domain", "expires",
                         "comment", "commenturl"))


def _lwp_pairs_text(c):
    pairs = [(c.name, c.value), ("path", c.path), ("domain", c.domain)]
    if c.port is not None:
        pairs.append(("port", c.port))
    for flag, name in ((c.path_specified, "path_spec"),
                       (c.port_specified, "port_spec"),
                       (c.domain_initial_dot, "domain_dot"),
                       (c.secure, "secure")):
        if flag:
            pairs.append((name, None))
    if c.expires:
        pairs.append(("expires", _iso_z(float(c.expires))))
    if c.discard:
        pairs.append(("discard", None))
    if c.comment:
        pairs.append(("comment", c.comment))
    if c.comment_url:
        pairs.append(("commenturl", c.comment_url))
    for name in sorted(c._extras):
        pairs.append((name, str(c._extras[name])))
    pairs.append(("version", str(c.version)))
    return _word_line([pairs])


def _lwp_cookie(pairs):
    name, value = pairs[0]
    known = dict.fromkeys(_LWP_SWITCHES, False)
    other = {}
    for key, val in pairs[1:]:
        lowered = key.lower()
        if lowered in _LWP_SWITCHES:
            known[lowered] = True if val is None else val
        elif lowered in _LWP_VALUES:
            known[lowered] = val
        else:
            other[key] = val
    expires = known.get("expires")
    discard = known["discard"]
    if expires is not None:
        expires = _seconds_of(expires)
    if expires is None:
        discard = True
    domain = known.get("domain")
    return Cookie(known.get("version"), name, value, known.get("port"),
                  known["port_spec"], domain, domain.startswith("."),
                  known["domain_dot"], known.get("path"), known["path_spec"],
                  known["secure"], expires, discard, known.get("comment"),
                  known.get("commenturl"), other)


_MOZILLA_FIRST_LINE = re.compile(r"#( Netscape)? HTTP Cookie File")
_HTTPONLY_MARK = "#HttpOnly_"


class MozillaCookieJar(FileCookieJar):
    """Cookies in the Netscape/Mozilla cookies.txt format: seven
    tab-separated fields per line."""

    def save(self, filename=None, ignore_discard=False, ignore_expires=False):
        filename = self._file_name(filename)
        now = time.time()
        with open(filename, "w") as stream:
            stream.write("# Netscape HTTP Cookie File\n"
                         "# http://curl.haxx.se/rfc/cookie_spec.html\n"
                         "# This is a generated file!  Do not edit.\n\n")
            for c in self:
                if not self._wanted(c, ignore_discard, ignore_expires, now):
                    continue
                # A cookie without a value is written with an empty name.
                name, value = ("", c.name) if c.value is None else (c.name, c.value)
                domain = c.domain
                if c.has_nonstandard_attr("HTTPOnly"):
                    domain = _HTTPONLY_MARK + domain
                fields = (domain,
                          "TRUE" if c.domain.startswith(".") else "FALSE",
                          c.path, "TRUE" if c.secure else "FALSE",
                          "" if c.expires is None else str(c.expires),
                          name, value)
                stream.write("\t".join(fields) + "\n")

    def _read_file(self, stream, filename, ignore_discard, ignore_expires):
        first = stream.readline()
        if not _MOZILLA_FIRST_LINE.match(first):
            raise LoadError("%r does not look like a Netscape format cookies "
                            "file" % (filename,))
        now = time.time()
        for line in stream:
            raw = line[:-1] if line.endswith("\n") else line
            text = line.rstrip("\r\n")
            extras = {}
            if text.startswith(_HTTPONLY_MARK):
                extras["HTTPOnly"] = ""
                text = text[len(_HTTPONLY_MARK):]
            if not text.strip() or text.lstrip().startswith(("#", "$")):
                continue
            fields = text.split("\t")
            if len(fields) != 7:
                raise LoadError("invalid Netscape format cookies file %r: %r"
                                % (filename, raw))
            domain, dotted, path, secure, expires, name, value = fields
            if name == "":
                name, value = value, None
            initial_dot = domain.startswith(".")
            if (dotted == "TRUE") != initial_dot:
                raise LoadError("invalid Netscape format cookies file %r: %r"
                                % (filename, raw))
            discard = False
            if expires == "":
                expires, discard = None, True
            else:
                try:
                    expires = int(expires)
                except ValueError:
                    raise LoadError("invalid Netscape format cookies file "
                                    "%r: %r" % (filename, raw)) from None
            c = Cookie(0, name, value, None, False, domain, initial_dot,
                       initial_dot, path, False, secure == "TRUE", expires,
                       discard, None, None, extras)
            if self._wanted(c, ignore_discard, ignore_expires, now):
                self.set_cookie(c)
