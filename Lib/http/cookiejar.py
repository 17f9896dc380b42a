"""Client-side HTTP cookie handling: a jar that stores the cookies servers
set and returns them with later requests, a policy deciding which cookies
are accepted and returned, and two file formats to keep them in.
"""

# Design.
# * Public classes come first, in the order the documentation presents
#   them; the machinery they share follows below them.
# * A CookieJar keeps its cookies in one dict keyed by (domain, path, name)
#   under an RLock; iteration walks the keys in sorted order.
# * The jar and the default policy see a request through _Visit, a record
#   of the facts the rules use (host, home name, path, port, scheme), made
#   from the request's public face (get_full_url, type, unverifiable,
#   origin_req_host, get_header).
# * A header becomes a list of _Attr records (name as written, lower-cased
#   key, value or None); the first record of a list is the cookie itself.
#   _scan_words() reads the "a=1; b="x", c" layout of Set-Cookie2 headers
#   and LWP files with one tokenising pattern; _scan_set_cookie() follows
#   the RFC 6265 splitting of Set-Cookie values.
# * _header_attributes() sorts a record's items into the standard
#   attributes, each read by _read_attribute(), and the others, by the
#   rules of the record's header (Set-Cookie after RFC 6265, Set-Cookie2
#   after RFC 2965); _cookie_from_header() then fills in what the header
#   left out, from the request.
# * DefaultCookiePolicy.set_ok and return_ok share _judge(), which asks of
#   the cookie alone and then of the request's path, port, scheme and host
#   in turn, each with a flag for the direction (storing or sending).
#   Whether a Domain attribute may stand is a list of small checks that
#   _domain_may_be_set() gathers from the cookie's kind and the switches.
# * The file jars read and write through two hooks, _cookies_from(lines)
#   and _text_of(cookies); FileCookieJar.load/save do the file handling
#   and the discard/expiry filtering for both formats.
# * Dates: _seconds_of() reads the HTTP, Netscape and ISO spellings found in
#   headers and files; _lwp_date_text() writes the form the LWP file uses.

import calendar
import math
import os
import re
import threading
import time
import urllib.parse

__all__ = ["Cookie", "CookieJar", "CookiePolicy", "DefaultCookiePolicy",
           "FileCookieJar", "LWPCookieJar", "LoadError", "MozillaCookieJar"]


class LoadError(OSError):
    """A cookie file could not be read."""


# The cookie version of RFC 2965, the newest this module speaks.
_RFC2965_VERSION = 1


# ---- the jar ---------------------------------------------------------------

class CookieJar:
    """Stores cookies, adds them to requests and takes them from responses,
    as its policy allows."""

    def __init__(self, policy=None):
        self._rules = DefaultCookiePolicy() if policy is None else policy
        self._held = {}
        self._lock = threading.RLock()

    def __len__(self):
        return len(self._held)

    def __iter__(self):
        with self._lock:
            ordered = [self._held[key] for key in sorted(self._held)]
        return iter(ordered)

    def __repr__(self):
        return "<%s[%s]>" % (type(self).__name__, ", ".join(map(repr, self)))

    def __str__(self):
        return "<%s[%s]>" % (type(self).__name__, ", ".join(map(str, self)))

    def add_cookie_header(self, request):
        """Add a Cookie header (and Cookie2 when the policy says so) to the
        request for the stored cookies that may go with it."""
        with self._lock:
            going = self._cookies_for(request)
            if going and not request.has_header("Cookie"):
                request.add_unredirected_header("Cookie", _cookie_header(going))
            if self._advertise_rfc2965(going) and not request.has_header("Cookie2"):
                request.add_unredirected_header("Cookie2", '$Version="%d"' % _RFC2965_VERSION)
            self.clear_expired_cookies()

    def _advertise_rfc2965(self, going):
        # RFC 2965 section 3.3.5: a client that speaks RFC 2965 says so with
        # a Cookie2 header when a cookie it sends is of another version
        # (such as a Netscape cookie), so that the server may upgrade it.
        # hide_cookie2 keeps the header back.
        rules = self._rules
        if not rules.rfc2965 or rules.hide_cookie2:
            return False
        return any(c.version != _RFC2965_VERSION for c in going)

    def _cookies_for(self, request):
        rules = self._rules
        by_domain = {}
        going = []
        for key in sorted(self._held):
            domain, path, _ = key
            if domain not in by_domain:
                by_domain[domain] = bool(rules.domain_return_ok(domain, request))
            if (by_domain[domain] and rules.path_return_ok(path, request)
                    and rules.return_ok(self._held[key], request)):
                going.append(self._held[key])
        return going

    def extract_cookies(self, response, request):
        """Store the cookies the response sets, as far as the policy allows."""
        with self._lock:
            for c in self.make_cookies(response, request):
                if self._rules.set_ok(c, request):
                    self.set_cookie(c)

    def set_policy(self, policy):
        self._rules = policy

    def make_cookies(self, response, request):
        """The Cookie objects the response's headers set."""
        rules = self._rules
        headers = response.info()
        visit = _Visit(request)
        now = int(time.time())
        made = []
        if getattr(rules, "rfc2965", False):
            for record in _scan_words(headers.get_all("Set-Cookie2") or ()):
                self._keep_built(_cookie_from_header(record, visit, now, rfc2965=True), made)
        if not getattr(rules, "netscape", True):
            return made
        # An RFC 2965 cookie wins over a Netscape one of the same domain,
        # path and name.
        newer = {(c.domain, c.path, c.name) for c in made}
        as_netscape = getattr(rules, "rfc2109_as_netscape", None)
        if as_netscape is None:
            as_netscape = not getattr(rules, "rfc2965", False)
        older = []
        for record in _scan_set_cookie(headers.get_all("Set-Cookie") or ()):
            self._keep_built(_cookie_from_header(record, visit, now), older)
        for c in older:
            if c.version == 1:
                # Set-Cookie with Version=1 is an RFC 2109 cookie.
                c.rfc2109 = True
                if as_netscape:
                    c.version = 0
            if (c.domain, c.path, c.name) not in newer:
                made.append(c)
        return made

    def _keep_built(self, built, made):
        if isinstance(built, Cookie):
            made.append(built)
        elif built is not None:
            # A header whose expiry has passed removes the stored cookie.
            with self._lock:
                self._held.pop(built, None)

    def set_cookie_if_ok(self, cookie, request):
        """Store the cookie if the policy accepts it for the request."""
        with self._lock:
            if self._rules.set_ok(cookie, request):
                self.set_cookie(cookie)

    def set_cookie(self, cookie):
        """Store the cookie without asking the policy."""
        with self._lock:
            self._held[(cookie.domain, cookie.path, cookie.name)] = cookie

    def clear(self, domain=None, path=None, name=None):
        """Remove every cookie, or those of a domain, of a domain and path,
        or the one cookie named; KeyError when a named one is absent."""
        given = [domain, path, name]
        while given and given[-1] is None:
            given.pop()
        if None in given:
            raise ValueError("domain and path must be given to remove a "
                             "cookie by name" if name is not None else
                             "domain must be given to remove cookies by path")
        with self._lock:
            if not given:
                self._held.clear()
            elif len(given) == 3:
                del self._held[tuple(given)]
            else:
                size = len(given)
                doomed = [k for k in self._held if list(k[:size]) == given]
                if not doomed:
                    raise KeyError(given[-1])
                for key in doomed:
                    del self._held[key]

    def clear_session_cookies(self):
        """Remove the cookies meant to end with the session (discard set)."""
        self._remove_if(lambda c: c.discard)

    def clear_expired_cookies(self):
        """Remove the cookies whose expiry time has passed."""
        now = time.time()
        self._remove_if(lambda c: c.is_expired(now))

    def _remove_if(self, test):
        with self._lock:
            for key, c in list(self._held.items()):
                if test(c):
                    del self._held[key]


# ---- jars kept in files ----------------------------------------------------

class FileCookieJar(CookieJar):
    """A CookieJar that can be saved to and loaded from a file."""

    def __init__(self, filename=None, delayload=None, policy=None):
        super().__init__(policy)
        self.filename = None if filename is None else os.fspath(filename)
        # Kept for the documented attribute; cookies are always read at once.
        self.delayload = bool(delayload)

    def _path_or_default(self, filename):
        if filename is not None:
            return filename
        if self.filename is not None:
            return self.filename
        raise ValueError("a filename was not supplied (nor was the CookieJar "
                         "instance initialised with one)")

    def _keeps(self, ignore_discard, ignore_expires):
        """A test telling which cookies a save or load passes through."""
        now = time.time()
        return lambda c: ((ignore_discard or not c.discard)
                          and (ignore_expires or not c.is_expired(now)))

    def save(self, filename=None, ignore_discard=False, ignore_expires=False):
        """Write the cookies to the file in the subclass's format."""
        keeps = self._keeps(ignore_discard, ignore_expires)
        text = self._text_of([c for c in self if keeps(c)])
        with open(self._path_or_default(filename), "w") as stream:
            stream.write(text)

    def load(self, filename=None, ignore_discard=False, ignore_expires=False):
        """Add the cookies kept in the file to the jar."""
        filename = self._path_or_default(filename)
        keeps = self._keeps(ignore_discard, ignore_expires)
        with open(filename) as stream:
            for c in self._cookies_from(stream, filename):
                if keeps(c):
                    self.set_cookie(c)

    def revert(self, filename=None, ignore_discard=False, ignore_expires=False):
        """Replace the jar's cookies by those of the file; on failure the
        jar keeps what it had."""
        filename = self._path_or_default(filename)
        with self._lock:
            before = self._held
            self._held = {}
            try:
                self.load(filename, ignore_discard, ignore_expires)
            except OSError:
                self._held = before
                raise

    # A format is two hooks: the text of a file holding the given cookies,
    # and the cookies read from an open file (raising LoadError).
    def _text_of(self, cookies):
        raise NotImplementedError()

    def _cookies_from(self, stream, filename):
        raise NotImplementedError()


class MozillaCookieJar(FileCookieJar):
    """Cookies in the Netscape/Mozilla cookies.txt format: seven
    tab-separated fields per line."""

    def _text_of(self, cookies):
        lines = ["# Netscape HTTP Cookie File\n"
                 "# http://curl.haxx.se/rfc/cookie_spec.html\n"
                 "# This is a generated file!  Do not edit.\n\n"]
        for c in cookies:
            lines.append("\t".join(_cookies_txt_fields(c)) + "\n")
        return "".join(lines)

    def _cookies_from(self, stream, filename):
        if not re.match(r"#( Netscape)? HTTP Cookie File", stream.readline()):
            raise LoadError("%r does not look like a Netscape format cookies "
                            "file" % (filename,))
        for line in stream:
            try:
                c = _cookies_txt_cookie(line.rstrip("\r\n"))
            except ValueError:
                raise LoadError("invalid Netscape format cookies file %r: %r"
                                % (filename, line.removesuffix("\n"))) from None
            if c is not None:
                yield c


class LWPCookieJar(FileCookieJar):
    """Cookies in the libwww-perl file format: one "Set-Cookie3:" line per
    cookie."""

    def as_lwp_str(self, ignore_discard=True, ignore_expires=True):
        """The cookies as the Set-Cookie3 lines of the file."""
        keeps = self._keeps(ignore_discard, ignore_expires)
        return _set_cookie3_lines(c for c in self if keeps(c))

    def _text_of(self, cookies):
        return "#LWP-Cookies-2.0\n" + _set_cookie3_lines(cookies)

    def _cookies_from(self, stream, filename):
        if not re.match(r"#LWP-Cookies-\d+\.\d+", stream.readline()):
            raise LoadError("%r does not look like a Set-Cookie3 (LWP) "
                            "format file" % (filename,))
        for line in stream:
            tag, colon, rest = line.partition(":")
            if tag != "Set-Cookie3" or not colon:
                continue
            rest = rest.strip()
            try:
                found = [_lwp_cookie(record) for record in _scan_words([rest])]
            except Exception as e:
                raise LoadError("invalid Set-Cookie3 format file %r: %r"
                                % (filename, rest)) from e
            yield from found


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
        self.set_blocked_domains(() if blocked_domains is None else blocked_domains)
        self.set_allowed_domains(allowed_domains)

    def set_ok(self, cookie, request):
        return _judge(self, cookie, self._visit(request), storing=True)

    def return_ok(self, cookie, request):
        return _judge(self, cookie, self._visit(request), storing=False)

    def domain_return_ok(self, domain, request):
        if self.is_blocked(domain) or self.is_not_allowed(domain):
            return False
        visit = self._visit(request)
        bare = domain.removeprefix(".")
        return _within(visit.host, bare) or _within(visit.home, bare)

    def path_return_ok(self, path, request):
        return _path_covers(path, self._visit(request).path)

    def blocked_domains(self):
        """The blocked domains, as a tuple."""
        return self._blocked

    def set_blocked_domains(self, blocked_domains):
        self._blocked = tuple(blocked_domains)

    def is_blocked(self, domain):
        return any(_on_user_list(domain, entry) for entry in self._blocked)

    def allowed_domains(self):
        """The allowed domains as a tuple, or None when all are allowed."""
        return self._allowed

    def set_allowed_domains(self, allowed_domains):
        self._allowed = None if allowed_domains is None else tuple(allowed_domains)

    def is_not_allowed(self, domain):
        allowed = self._allowed
        return allowed is not None and not any(
            _on_user_list(domain, entry) for entry in allowed)

    def _visit(self, request):
        # The jar asks about one request once per stored cookie; the facts
        # of the latest request are reused while its URL stays the same.
        recent = getattr(self, "_recent_visit", None)
        if recent is not None and recent.fits(request):
            return recent
        self._recent_visit = recent = _Visit(request)
        return recent


# ---- Cookie ----------------------------------------------------------------

class Cookie:
    """One HTTP cookie with every attribute as a plain attribute. Attributes
    outside the standard set are kept apart (the nonstandard ones)."""

    def __init__(self, version, name, value, port, port_specified, domain,
                 domain_specified, domain_initial_dot, path, path_specified,
                 secure, expires, discard, comment, comment_url, rest,
                 rfc2109=False):
        if port_specified and port is None:
            raise ValueError("if port is None, port_specified must be false")
        self.version = None if version is None else int(version)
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
        self.expires = _whole_seconds(expires)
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
        if self.expires is None:
            return False
        return self.expires <= (time.time() if now is None else now)

    def __str__(self):
        where = self.domain if self.port is None else self.domain + ":" + self.port
        shown = self.name if self.value is None else "%s=%s" % (self.name, self.value)
        return "<Cookie %s for %s>" % (shown, where + self.path)

    def __repr__(self):
        shown = ", ".join("%s=%r" % (field, getattr(self, field))
                          for field in _COOKIE_FIELDS)
        return "Cookie(%s, rest=%r, rfc2109=%r)" % (shown, self._extras, self.rfc2109)


def _whole_seconds(expires):
    """An expiry time as whole seconds (a fraction is cut off), or None
    for a session cookie. The text of a number ("1700000000.5") is read
    as that number."""
    if expires is None:
        return None
    if isinstance(expires, str):
        expires = float(expires)
    return math.trunc(expires)


# Constructor arguments in order, up to the nonstandard ones.
_COOKIE_FIELDS = ("version", "name", "value", "port", "port_specified",
                  "domain", "domain_specified", "domain_initial_dot", "path",
                  "path_specified", "secure", "expires", "discard", "comment",
                  "comment_url")


# ---- how the default policy judges a cookie --------------------------------
# set_ok and return_ok share one judgement, _judge(), which looks at the
# cookie alone first and then at each part of the request in turn: its
# path, its port, its scheme and finally its host.  Each part's function
# takes a flag telling whether the cookie is being stored (True) or sent
# back (False); the two directions differ in what each part demands.

def _judge(policy, cookie, visit, storing):
    return (_cookie_alone_ok(policy, cookie, storing)
            and _request_path_ok(policy, cookie, visit, storing)
            and _request_port_ok(cookie, visit, storing)
            and (storing or not cookie.secure
                 or visit.scheme in policy.secure_protocols)
            and _request_host_ok(policy, cookie, visit, storing))


def _cookie_alone_ok(policy, cookie, storing):
    """What can be told without the request: a stored cookie must have a
    name, and under strict_ns_set_initial_dollar a Netscape one must not
    start with '$' (RFC 2965 reserves those names); a cookie to send must
    not have expired.  Either way its kind must be switched on."""
    modern = cookie.version > 0
    if not (policy.rfc2965 if modern else policy.netscape):
        return False
    if not storing:
        return not cookie.is_expired(time.time())
    if cookie.name is None:
        return False
    return (modern or not policy.strict_ns_set_initial_dollar
            or not cookie.name.startswith("$"))


def _request_path_ok(policy, cookie, visit, storing):
    # Sending is filtered by path_return_ok before a cookie gets here.  A
    # path the server named must hold the request's path, always for RFC
    # 2965 cookies and for Netscape ones under strict_ns_set_path.
    if not storing or not cookie.path_specified:
        return True
    if cookie.version == 0 and not policy.strict_ns_set_path:
        return True
    return _path_covers(cookie.path, visit.path)


def _request_port_ok(cookie, visit, storing):
    """A cookie limited to a list of ports goes only with requests to one
    of them; when stored, every entry of the list must be a number."""
    listed = cookie.port
    if not (cookie.port_specified if storing else listed):
        return True
    ports = listed.split(",")
    if storing and not all(p.isascii() and p.isdigit() for p in ports):
        return False
    return visit.port in ports


def _request_host_ok(policy, cookie, visit, storing):
    if storing:
        if policy.is_blocked(cookie.domain) or policy.is_not_allowed(cookie.domain):
            return False
        if cookie.domain_specified and not _domain_may_be_set(policy, cookie, visit):
            return False
    elif not _domain_reaches(policy, cookie, visit):
        return False
    # An unverifiable request to a third-party host (an image or frame the
    # user did not ask for) neither takes nor sends cookies unless the
    # policy is lax about it.
    if visit.request.unverifiable and visit.third_party():
        if cookie.version > 0:
            return not policy.strict_rfc2965_unverifiable
        return not policy.strict_ns_unverifiable
    return True


def _domain_may_be_set(policy, cookie, visit):
    """Whether a cookie's Domain attribute may stand, by the checks that
    apply to its kind and the policy's switches; all must pass."""
    checks = [_domain_has_levels]
    if policy.strict_domain:
        checks.append(_domain_not_shared)
    strictness = policy.strict_ns_domain
    if cookie.version > 0:
        # RFC 2965 section 3.3.2 demands both of these.
        checks += [_domain_matches_home, _host_prefix_undotted]
    else:
        checks.append(_domain_holds_host)
        if strictness & policy.DomainRFC2965Match:
            checks.append(_domain_matches_home)
        if strictness & policy.DomainStrictNoDots:
            checks.append(_host_prefix_undotted)
    return all(check(cookie.domain, visit) for check in checks)


def _domain_has_levels(domain, visit):
    # A domain of one label is a top-level domain, which no site may set
    # cookies for.  RFC 2965 excepts "local"; a host whose name is one
    # label may still name itself, which reaches no other host.
    bare = domain.removeprefix(".").lower()
    return "." in bare or bare in ("local", visit.host)


def _domain_not_shared(domain, visit):
    # strict_domain: no cookie for a whole second-level domain under a
    # country code when that level sorts the names of many owners by kind,
    # as .co.uk or .gov.uk do.
    labels = domain.removeprefix(".").lower().split(".")
    return not (len(labels) == 2 and len(labels[1]) == 2 and labels[1].isalpha()
                and labels[0] in _SHARED_LABELS)


def _domain_holds_host(domain, visit):
    # Netscape cookies (RFC 6265 section 5.3): the domain is the request's
    # host or a domain the host lies in.
    bare = domain.removeprefix(".")
    return visit.host == bare or _within(visit.home, bare)


def _domain_matches_home(domain, visit):
    return _domain_matches(visit.home, domain)


def _host_prefix_undotted(domain, visit):
    # The host may lie only one label below the domain it sets: what the
    # host has in front of the domain holds no dot.  An IP address has no
    # labels, so this does not apply to one.
    if _is_address(visit.host):
        return True
    prefix = visit.host[:max(len(visit.host) - len(domain), 0)]
    return "." not in prefix


# The kinds of holder that country registries sort second-level names by:
# the generic kinds of RFC 1591 (com, edu, gov, int, mil, net, org) and the
# short forms registries use for the same kinds (co and ac in .uk, or, ne,
# go and ed in .jp, gv in .at, sch, ltd, plc and nhs in .uk).  It is a
# sample, as strict_domain is documented to be: a list of every public
# suffix is outside what this switch promises.
_SHARED_LABELS = frozenset((
    "ac", "co", "com", "ed", "edu", "go", "gov", "gv", "int", "ltd", "mil",
    "ne", "net", "nhs", "or", "org", "plc", "sch"))


def _domain_reaches(policy, cookie, visit):
    """Whether a stored cookie's domain takes in the request's host."""
    domain = cookie.domain
    if cookie.version > 0:
        return _domain_matches(visit.home, domain)
    if (not cookie.domain_specified
            and policy.strict_ns_domain & policy.DomainStrictNonDomain):
        # Without a Domain attribute the cookie goes to its own host only.
        return domain == visit.home
    return _within(visit.home, domain.removeprefix("."))


# ---- requests, hosts and paths ---------------------------------------------

class _Visit:
    """The facts about one request that the cookie rules use."""
    __slots__ = ("request", "url", "scheme", "host", "home", "port", "path",
                 "_third_party")

    def __init__(self, request):
        self.request = request
        self.url = request.get_full_url()
        self.scheme = request.type
        parts = urllib.parse.urlsplit(self.url)
        authority = parts.netloc or request.get_header("Host", "")
        authority = authority.rpartition("@")[2].lower()
        name, colon, number = authority.rpartition(":")
        if colon and number.isascii() and number.isdigit():
            self.host, self.port = name, number
        else:
            # No port, or none that can be read: the HTTP default.
            self.host, self.port = authority, "80"
        # RFC 2965 gives a host name without dots a ".local" suffix.
        self.home = self.host if "." in self.host else self.host + ".local"
        path = _escaped_path(parts.path)
        self.path = "/" + path if path[:1] != "/" else path
        self._third_party = None

    def fits(self, request):
        return (self.request is request and self.url == request.get_full_url()
                and self.scheme == request.type)

    def third_party(self):
        """Whether the host lies outside the reach of the page that made
        the request (RFC 2965 section 3.3.6)."""
        if self._third_party is None:
            origin = self.request.origin_req_host.lower()
            self._third_party = not _domain_matches(self.host, _reach(origin))
        return self._third_party


def _is_address(host):
    """An IP literal: dotted-decimal IPv4 or a bracketed IPv6 address."""
    if host.startswith("["):
        return True
    parts = host.split(".")
    return len(parts) == 4 and all(
        p.isascii() and p.isdigit() and len(p) <= 3 for p in parts)


def _is_host_name(text):
    """A domain name proper: no empty label and not an IP literal."""
    return all(text.split(".")) and not _is_address(text)


def _reach(host):
    """RFC 2965's reach of a host name: the domain one label up, when that
    domain has a dot of its own or is "local"."""
    if _is_host_name(host):
        parent = host.partition(".")[2]
        if "." in parent or parent == "local":
            return "." + parent
    return host


def _domain_matches(host, domain):
    """RFC 2965 domain matching: the same name, or a host name ending in
    a domain that starts with a dot."""
    host, domain = host.lower(), domain.lower()
    if host == domain:
        return True
    return (domain.startswith(".") and host.endswith(domain)
            and _is_host_name(host) and _is_host_name(domain[1:]))


def _within(host, domain):
    """Whether host is domain (given without a leading dot) or a name
    below it: the domain's labels end the host's. An empty domain has no
    labels to compare, so it takes in no host."""
    return host == domain or (domain != "" and host.endswith("." + domain))


def _on_user_list(domain, entry):
    """Whether a domain is covered by an entry of the blocked or allowed
    list: an entry with a leading dot covers the names ending in it, any
    other entry (and any IP address) only itself."""
    domain, entry = domain.lower(), entry.lower()
    if domain == entry:
        return True
    return (entry.startswith(".") and domain.endswith(entry)
            and not _is_address(domain) and not _is_address(entry))


def _path_covers(cookie_path, request_path):
    """Whether a cookie of cookie_path belongs to requests for request_path:
    the same path, or one below it at a '/' boundary."""
    if not request_path.startswith(cookie_path):
        return False
    rest = request_path[len(cookie_path):]
    return rest == "" or rest[0] == "/" or cookie_path.endswith("/")


# Paths are compared in the normal form of RFC 3986 section 6.2.2: an escape
# of an unreserved character (letters, digits, '-', '.', '_', '~') is
# written as the character itself, other escapes with upper-case hex
# digits, and a character that may not stand bare in a path is escaped as
# the bytes of its UTF-8 form.  A '%' that starts no escape stays as it is.
_UNRESERVED = frozenset("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~")
_PATH_PIECE = re.compile(r"%([0-9A-Fa-f]{2})|[^-A-Za-z0-9_.~!$&'()*+,/:;=@%]")


def _escaped_path(path):
    """A path in the one form equal paths share."""
    return _PATH_PIECE.sub(_normal_piece, path)


def _normal_piece(found):
    escaped = found.group(1)
    if escaped is None:
        return "".join(["%%%02X" % b for b in found.group().encode("utf-8")])
    char = chr(int(escaped, 16))
    return char if char in _UNRESERVED else "%" + escaped.upper()


# ---- reading header values -------------------------------------------------

class _Attr:
    """One name[=value] item of a header; value is None without '='."""
    __slots__ = ("name", "key", "value")

    def __init__(self, name, value):
        self.name = name
        self.key = name.lower()
        self.value = value


# One token of the "a=1; b="two"; c, d=3" layout: an item with its
# optional plain or quoted value, a comma ending a cookie, or a stray
# character (';' included) that only separates items.
_WORD_TOKEN = re.compile(r"""
    (?P<item>[^\s=;,]+)
    (?: \s* = \s* (?: "(?P<quoted>(?:\\.|[^\\"])*)" | (?P<plain>[^\s;,]*) ) )?
  | (?P<comma>,)
  | \S
""", re.X | re.S)


def _scan_words(texts):
    """Cookie records of Set-Cookie2 headers or LWP lines; each comma
    closes one, and backslash escapes inside quotes are undone."""
    records = []
    for text in texts:
        current = []
        for token in _WORD_TOKEN.finditer(text):
            if token.group("item") is not None:
                value = token.group("plain")
                quoted = token.group("quoted")
                if quoted is not None:
                    value = re.sub(r"\\(.)", r"\1", quoted, flags=re.S)
                current.append(_Attr(token.group("item"), value))
            elif token.group("comma") and current:
                records.append(current)
                current = []
        if current:
            records.append(current)
    return records


def _scan_set_cookie(texts):
    """Cookie records of Set-Cookie headers, one each, split on ';' alone
    since an Expires date holds a comma (RFC 6265 section 5.2). A header
    whose first item has no name sets nothing; empty items are dropped."""
    records = []
    for text in texts:
        cookie, *attributes = map(_set_cookie_item, text.split(";"))
        if cookie is not None:
            records.append([cookie] + [a for a in attributes if a is not None])
    return records


def _set_cookie_item(piece):
    name, equals, value = piece.partition("=")
    name = name.strip()
    if not name:
        return None
    return _Attr(name, value.strip() if equals else None)


def _word_or_quoted(value, empty_plain):
    """The value as written in a header: bare when it is an ASCII word,
    otherwise in double quotes with '\\' and '"' escaped."""
    if value and re.fullmatch(r"\w+", value, re.A) or (empty_plain and not value):
        return value
    return '"%s"' % value.replace("\\", "\\\\").replace('"', '\\"')


def _cookie_header(cookies):
    """The Cookie header for cookies chosen for a request: the ones of
    the longest paths first, each RFC 2965 one with its $ attributes."""
    ordered = sorted(cookies, key=lambda c: len(c.path), reverse=True)
    parts = []
    if ordered[0].version > 0:
        parts.append("$Version=%s" % ordered[0].version)
    for c in ordered:
        value = c.value
        if value is None:
            parts.append(c.name)
        elif c.version > 0:
            parts.append("%s=%s" % (c.name, _word_or_quoted(value, True)))
        else:
            parts.append("%s=%s" % (c.name, value))
        if c.version <= 0:
            continue
        if c.path_specified:
            parts.append('$Path="%s"' % c.path)
        if c.domain.startswith("."):
            shown = c.domain if c.domain_initial_dot else c.domain[1:]
            parts.append('$Domain="%s"' % shown)
        if c.port is not None:
            parts.append('$Port="%s"' % c.port if c.port_specified else "$Port")
    return "; ".join(parts)


# ---- building cookies from headers -----------------------------------------
# The two headers are read by the rules of their own RFCs:
# * Set-Cookie (RFC 6265 section 5.2 and 5.3): an attribute whose value is
#   missing or cannot be read is ignored and the cookie kept, and of an
#   attribute given more than once the last one counts.
# * Set-Cookie2 (RFC 2965 section 3.2.2): Domain, Max-Age, Path and Version
#   are written with a value, so a record where one has none, or where a
#   number is no number, is malformed and sets nothing; of an attribute
#   given more than once the first one counts.
# Secure and Discard are flags in both.  Port may stand with or without a
# port list (RFC 2965 section 3.2.2).

class _NotACookie(Exception):
    """A Set-Cookie2 record that cannot make a cookie."""


_FLAG_KEYS = frozenset(("secure", "discard"))
_TEXT_KEYS = frozenset(("comment", "commenturl"))
_NUMBER_KEYS = frozenset(("max-age", "version"))
# The attributes a header may give a cookie; any other name=value item is
# kept among the cookie's nonstandard attributes.
_STANDARD_KEYS = _FLAG_KEYS | _TEXT_KEYS | _NUMBER_KEYS | {"domain", "expires", "path", "port"}


def _without_quotes(value):
    if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
        return value[1:-1]
    return value


def _read_attribute(key, value):
    """What one standard attribute item gives the cookie; None when the
    item says nothing usable.  value is None for an item without '='."""
    if key in _FLAG_KEYS:
        return True
    if key == "port":
        # A bare Port is kept as "" here: the cookie then goes back only
        # to the port it came from.
        return "" if value is None else value
    if not value:
        return None
    if key == "expires":
        # Servers often put the date in double quotes.
        return _seconds_of(_without_quotes(value))
    if key in _NUMBER_KEYS:
        # Set-Cookie headers of RFC 2109 may quote the version number.
        digits = _without_quotes(value) if key == "version" else value
        try:
            return int(digits)
        except ValueError:
            return None
    return value.lower() if key == "domain" else value


def _header_attributes(items, rfc2965):
    """({standard key: value}, {other name: value}) for the attribute items
    of a header record, read by the rules of its header (see above)."""
    standard = {}
    rest = {}
    for attr in items:
        if attr.key not in _STANDARD_KEYS:
            rest[attr.name] = attr.value
            continue
        if rfc2965 and attr.key in standard:
            continue                     # the first one counts
        value = _read_attribute(attr.key, attr.value)
        if value is not None:
            standard[attr.key] = value
        elif rfc2965 and attr.key not in _TEXT_KEYS and attr.key != "expires":
            raise _NotACookie
    return standard, rest


def _default_path(request_path, rfc2965):
    """The path of a cookie whose header names none.  Set-Cookie2 (RFC
    2965 section 3.3.1) takes the request path up to and with its last
    '/'; Set-Cookie (RFC 2109 section 4.3.1, RFC 6265 section 5.1.4)
    takes it up to and without that '/', or '/' when nothing is left."""
    directory, _, _ = request_path.rpartition("/")
    if rfc2965:
        return directory + "/"
    return directory or "/"


def _cookie_from_header(record, visit, now, rfc2965=False):
    """A Cookie from a header record (of Set-Cookie2 when rfc2965), or the
    (domain, path, name) key of a stored cookie the header expires, or None
    for a record to ignore."""
    head = record[0]
    try:
        found, rest = _header_attributes(record[1:], rfc2965)
    except _NotACookie:
        return None
    version = found.get("version", 0)

    if found.get("path"):
        path, path_given = _escaped_path(found["path"]), True
    else:
        path, path_given = _default_path(visit.path, rfc2965), False

    if "domain" in found:
        given = found["domain"]
        initial_dot = given.startswith(".")
        domain = given if initial_dot else "." + given
        domain_given = True
    else:
        domain, domain_given, initial_dot = visit.home, False, False

    if "max-age" in found:
        # Max-Age outranks Expires in both RFCs.
        found["expires"] = now + found["max-age"]
    expires = found.get("expires")
    if expires is not None and expires <= now:
        return (domain, path, head.name)

    # A port list is stored without blanks.  A bare Port limits the cookie
    # to the port it came from (RFC 2965 section 3.3.1): the request's port
    # is stored, but as no list the server gave, so that the cookie goes
    # back with a bare $Port (section 3.3.4).
    listed = found.get("port")
    if listed is None:
        port, port_given = None, False
    elif listed == "":
        port, port_given = visit.port, False
    else:
        port, port_given = "".join(listed.split()), True

    return Cookie(version, head.name, head.value, port, port_given, domain,
                  domain_given, initial_dot, path, path_given,
                  "secure" in found, expires,
                  expires is None or "discard" in found,
                  found.get("comment"), found.get("commenturl"), rest)


# ---- the two file formats --------------------------------------------------

# cookies.txt, the layout browsers export: one cookie a line in seven
# tab-separated fields (domain, whether subdomains may have it, path,
# whether it is secure, expiry in seconds since the epoch or empty for a
# session cookie, name, value).  A line for an HttpOnly cookie starts with
# _HTTPONLY_MARK in front of the domain; other lines starting with '#' are
# comments.
_HTTPONLY_MARK = "#HttpOnly_"
# The key an HttpOnly cookie read from a file carries among its nonstandard
# attributes: programs look it up with has_nonstandard_attr("HTTPOnly"),
# in this spelling, so it stays.
_HTTPONLY_KEY = "HTTPOnly"


def _is_http_only(c):
    # Set by hand or by some other reader, the key may be spelt in any case.
    return any(key.lower() == "httponly" for key in c._extras)


def _cookies_txt_fields(c):
    """The seven fields of a cookies.txt line for a cookie."""
    marked = _HTTPONLY_MARK + c.domain if _is_http_only(c) else c.domain
    # Browsers keep a header's lone word as the value of a cookie with an
    # empty name; this module keeps it as a name without a value.  The file
    # is written the browsers' way (and read back the same way below).
    if c.value is None:
        name, value = "", c.name
    else:
        name, value = c.name, c.value
    expiry = "" if c.expires is None else str(c.expires)
    return (marked, "TRUE" if c.domain.startswith(".") else "FALSE", c.path,
            "TRUE" if c.secure else "FALSE", expiry, name, value)


def _cookies_txt_cookie(line):
    """The cookie of one cookies.txt line, or None for a blank line or a
    comment.  A line of another shape raises ValueError."""
    http_only = line.startswith(_HTTPONLY_MARK)
    if http_only:
        line = line[len(_HTTPONLY_MARK):]
    elif line.lstrip().startswith("#"):
        return None
    if not line.strip():
        return None
    fields = line.split("\t")
    if len(fields) != 7:
        raise ValueError(line)
    domain, subdomains, path, secure, expiry, name, value = fields
    if not name:
        name, value = value, None
    expires = int(expiry) if expiry else None
    # The second field says whether the cookie was set for a whole domain
    # (the hosts below it included) rather than for its host alone: what a
    # Domain attribute in a header says.
    return Cookie(
        version=0, name=name, value=value, port=None, port_specified=False,
        domain=domain, domain_specified=subdomains == "TRUE",
        domain_initial_dot=domain.startswith("."), path=path, path_specified=False,
        secure=secure == "TRUE", expires=expires, discard=expires is None,
        comment=None, comment_url=None,
        rest={_HTTPONLY_KEY: ""} if http_only else {})


# How the attributes of a Set-Cookie3 line carry a Cookie, in the order
# they are written: (line key, Cookie attribute, kind). A "flag" is written
# as a bare key when set; "text" is written when not None, "some" when
# not empty; "always" entries are written every time.
_LWP_LAYOUT = (
    ("path", "path", "always"),
    ("domain", "domain", "always"),
    ("port", "port", "text"),
    ("path_spec", "path_specified", "flag"),
    ("port_spec", "port_specified", "flag"),
    ("domain_dot", "domain_initial_dot", "flag"),
    ("secure", "secure", "flag"),
    ("expires", "expires", "date"),
    ("discard", "discard", "flag"),
    ("comment", "comment", "some"),
    ("commenturl", "comment_url", "some"),
)
_LWP_KEYS = {key: (field, kind) for key, field, kind in _LWP_LAYOUT}


def _lwp_item(name, value):
    return name if value is None else "%s=%s" % (name, _word_or_quoted(value, False))


def _set_cookie3_lines(cookies):
    return "".join("Set-Cookie3: %s\n" % _lwp_line(c) for c in cookies)


def _lwp_line(c):
    """The text after "Set-Cookie3: " for a cookie."""
    items = [_lwp_item(c.name, c.value)]
    for key, field, kind in _LWP_LAYOUT:
        value = getattr(c, field)
        if kind == "flag":
            if value:
                items.append(key)
        elif kind == "date":
            if value:
                items.append(_lwp_item(key, _lwp_date_text(value)))
        elif (kind == "always" or (kind == "text" and value is not None)
              or (kind == "some" and value)):
            items.append(_lwp_item(key, value))
    for name in sorted(c._extras):
        items.append(_lwp_item(name, str(c._extras[name])))
    items.append(_lwp_item("version", str(c.version)))
    return "; ".join(items)


def _lwp_cookie(record):
    """The Cookie of one Set-Cookie3 record."""
    head = record[0]
    args = {field: (False if kind == "flag" else None)
            for field, kind in _LWP_KEYS.values()}
    args["version"] = None
    rest = {}
    for attr in record[1:]:
        if attr.key == "version":
            args["version"] = attr.value
        elif attr.key in _LWP_KEYS:
            field, kind = _LWP_KEYS[attr.key]
            args[field] = (True if attr.value is None and kind == "flag"
                           else attr.value)
        else:
            rest[attr.name] = attr.value
    if args["expires"] is not None:
        args["expires"] = _seconds_of(args["expires"])
    if args["expires"] is None:
        # Without a usable expiry the cookie lasts for the session.
        args["discard"] = True
    # The file keeps no record of a Domain attribute; a domain with a
    # leading dot can only have come from one.
    args["domain_specified"] = args["domain"].startswith(".")
    return Cookie(name=head.name, value=head.value, rest=rest, **args)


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


def _lwp_date_text(seconds):
    return "%04d-%02d-%02d %02d:%02d:%02dZ" % _utc_fields(seconds)
