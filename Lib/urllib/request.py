"""Opening URLs: http, https, file and data, through a chain of handlers.

urlopen() opens a URL (or a Request) with the installed opener. An
OpenerDirector runs the handlers given to build_opener(): each handler
offers methods named after the scheme and the stage they serve
(``http_open``, ``https_request``, ``http_error_404``, ...), and the opener
calls them in the order of their ``handler_order``.
"""

# Design
#
# State. A Request keeps its URL split once into ``type``, ``host`` and
# ``selector`` (the fragment aside in ``fragment``); its headers live in two
# dicts keyed by capitalized names: ``headers`` (carried over redirects) and
# ``unredirected_hdrs`` (this hop only). An OpenerDirector keeps one table,
# ``_routes``, from (scheme, stage, key) to the bound handler methods for that
# slot, sorted by handler order; ``add_handler`` reads a handler's method
# names once, so opening a URL is a few dictionary look-ups.
#
# Stages. ``open`` runs the "request" methods of the URL's scheme (they may
# return a changed Request), then the "open" methods of "default", the
# scheme and "unknown" until one returns a response, then the "response"
# methods. ``error`` runs "error" methods keyed by status code, then those
# keyed "default".
#
# Pieces. ``_HttpTransport`` turns a Request into http.client calls;
# ``_Credentials`` (the password managers) maps realm and URL prefix to a
# user and password; ``_Challenge`` reads a WWW-Authenticate or
# Proxy-Authenticate value into its scheme and parameters; basic and digest
# authentication each build the answer header from it. Proxies from the
# environment are read by ``getproxies`` and ``proxy_bypass``. The file: and
# data: handlers give ``addinfourl`` objects with HTTPMessage headers, since
# there is no email package.
#
# Left out: ftp: URLs (no ftplib), the legacy URLopener and FancyURLopener
# classes (deprecated), and the macOS and Windows registry proxy look-ups.

import base64
import bisect
import hashlib
import io
import os
import socket
import sys
import tempfile
import time

import http.client
from urllib.error import URLError, HTTPError, ContentTooShortError
from urllib.parse import (urlsplit, urlunsplit, urljoin, unwrap, unquote, quote,
                          unquote_to_bytes)
from urllib.response import addinfourl, addclosehook

try:
    import ssl
except ImportError:
    ssl = None

__all__ = [
    "Request", "OpenerDirector", "BaseHandler", "HTTPDefaultErrorHandler",
    "HTTPRedirectHandler", "HTTPCookieProcessor", "ProxyHandler",
    "HTTPPasswordMgr", "HTTPPasswordMgrWithDefaultRealm",
    "HTTPPasswordMgrWithPriorAuth", "AbstractBasicAuthHandler",
    "HTTPBasicAuthHandler", "ProxyBasicAuthHandler",
    "AbstractDigestAuthHandler", "HTTPDigestAuthHandler",
    "ProxyDigestAuthHandler", "HTTPHandler", "FileHandler", "DataHandler",
    "UnknownHandler", "HTTPErrorProcessor", "AbstractHTTPHandler",
    "urlopen", "install_opener", "build_opener", "pathname2url",
    "url2pathname", "getproxies", "urlretrieve", "urlcleanup",
]

__version__ = "%d.%d" % sys.version_info[:2]

_DEFAULT_TIMEOUT = socket._GLOBAL_DEFAULT_TIMEOUT


# ---- the module-level opener ------------------------------------------------

_installed = None


def urlopen(url, data=None, timeout=_DEFAULT_TIMEOUT, *, context=None):
    """Open url (a string or a Request) and return a response.

    For http and https the response is an http.client.HTTPResponse whose
    ``url`` is the final URL and whose ``msg`` is the reason phrase;
    file: and data: URLs give an urllib.response.addinfourl. An error
    status raises HTTPError; a failure to connect raises URLError.
    ``context`` is the ssl.SSLContext for https URLs.
    """
    global _installed
    if context is not None:
        opener = build_opener(HTTPSHandler(context=context))
    else:
        opener = _installed
        if opener is None:
            opener = _installed = build_opener()
    return opener.open(url, data, timeout)


def install_opener(opener):
    """Make opener the one urlopen() uses."""
    global _installed
    _installed = opener


# ---- requests ---------------------------------------------------------------

def _host_of(url):
    """The host part of url, lower-cased and without a port."""
    netloc = urlsplit(url).netloc
    if not netloc:
        return ""
    host = netloc.rpartition("@")[2]
    if host.startswith("["):
        host = host[:host.find("]") + 1]
    else:
        host = host.partition(":")[0]
    return host.lower()


class Request:
    """A URL request: the URL, the body, the headers and the method."""

    # A class-level default lets a subclass name a fixed method.
    method = None
    timeout = _DEFAULT_TIMEOUT

    def __init__(self, url, data=None, headers={}, origin_req_host=None,
                 unverifiable=False, method=None):
        self.full_url = url
        self.headers = {}
        self.unredirected_hdrs = {}
        self._body = None
        self.data = data
        self._tunnel_to = None
        for name, value in headers.items():
            self.add_header(name, value)
        if origin_req_host is None:
            origin_req_host = _host_of(self.full_url)
        self.origin_req_host = origin_req_host
        self.unverifiable = unverifiable
        if method:
            self.method = method

    # The URL is stored split; full_url puts the fragment back.
    @property
    def full_url(self):
        if self.fragment:
            return "%s#%s" % (self._url, self.fragment)
        return self._url

    @full_url.setter
    def full_url(self, url):
        url = unwrap(url)
        self._url, hash_sign, self.fragment = url.partition("#")
        self._split_url()

    @full_url.deleter
    def full_url(self):
        self._url = None
        self.fragment = None
        self.selector = ""

    def _split_url(self):
        scheme, colon, rest = self._url.partition(":")
        if not colon or not scheme or not scheme[0].isalpha() or not all(
                c.isalnum() or c in "+-." for c in scheme):
            raise ValueError("unknown url type: %r" % self.full_url)
        self.type = scheme.lower()
        self.host = None
        self.selector = rest
        if rest.startswith("//"):
            end = len(rest)
            for stop in "/?":
                at = rest.find(stop, 2)
                if at != -1 and at < end:
                    end = at
            self.host = unquote(rest[2:end])
            self.selector = rest[end:]
            if self.selector.startswith("?"):
                self.selector = "/" + self.selector

    @property
    def data(self):
        return self._body

    @data.setter
    def data(self, body):
        if body is not self._body:
            self._body = body
            # A new body needs its length worked out again.
            self.headers.pop("Content-length", None)

    @data.deleter
    def data(self):
        self.data = None

    def get_method(self):
        """The HTTP method: the one given, else POST with a body, else GET."""
        if self.method is not None:
            return self.method
        return "GET" if self._body is None else "POST"

    def get_full_url(self):
        return self.full_url

    def set_proxy(self, host, type):
        """Send this request to the proxy at host. An https request goes
        through a CONNECT tunnel; any other names the full URL."""
        if self.type == "https" and not self._tunnel_to:
            self._tunnel_to = self.host
        else:
            self.type = type
            self.selector = self._url
        self.host = host

    def has_proxy(self):
        return self.selector == self._url

    def add_header(self, key, val):
        self.headers[key.capitalize()] = val

    def add_unredirected_header(self, key, val):
        self.unredirected_hdrs[key.capitalize()] = val

    def has_header(self, header_name):
        return header_name in self.headers or header_name in self.unredirected_hdrs

    def get_header(self, header_name, default=None):
        return self.headers.get(header_name,
                                self.unredirected_hdrs.get(header_name, default))

    def remove_header(self, header_name):
        self.headers.pop(header_name, None)
        self.unredirected_hdrs.pop(header_name, None)

    def header_items(self):
        merged = dict(self.unredirected_hdrs)
        merged.update(self.headers)
        return list(merged.items())


# ---- the opener -------------------------------------------------------------

# A handler method serves a stage when its name reads "<scheme>_open",
# "<scheme>_request", "<scheme>_response" or "<scheme>_error_<code or
# default>" and it takes the arguments that stage passes: one (the request)
# to open and request methods, two to response methods, five to error
# methods. Helpers such as do_open(http_class, req) are thereby left out.
_ARITY = {"open": 1, "request": 1, "response": 2, "error": 5}


def _route_of(name):
    scheme, sep, rest = name.partition("_")
    if not sep or not scheme:
        return None
    if rest in ("open", "request", "response"):
        return scheme, rest, None
    if rest.startswith("error_"):
        key = rest[6:]
        if key.isdigit():
            return scheme, "error", int(key)
        if key == "default":
            return scheme, "error", "default"
    return None


def _takes(method, count):
    """Whether method can be called with count positional arguments (True
    when its code cannot be inspected)."""
    func = getattr(method, "__func__", method)
    code = getattr(func, "__code__", None)
    if code is None:
        return True
    given = count + (1 if func is not method else 0)
    positional = code.co_argcount
    required = positional - len(getattr(func, "__defaults__", None) or ())
    return required <= given and (given <= positional or bool(code.co_flags & 0x04))


class OpenerDirector:
    """Opens URLs through the handlers added to it."""

    def __init__(self):
        self.addheaders = [("User-agent", "Python-urllib/%s" % __version__)]
        self.handlers = []
        self._ranks = []
        self._routes = {}
        self._added = 0

    def add_handler(self, handler):
        """Register the handler's methods; the handler learns its parent."""
        if not hasattr(handler, "add_parent"):
            raise TypeError("expected BaseHandler instance, got %r" % type(handler))
        found = []
        for name in dir(handler):
            route = _route_of(name)
            if route is None:
                continue
            method = getattr(handler, name)
            if callable(method) and _takes(method, _ARITY[route[1]]):
                found.append((route, method))
        if not found:
            return
        # Ties in handler_order keep the order handlers were added.
        self._added += 1
        rank = (getattr(handler, "handler_order", 500), self._added)
        for route, method in found:
            bisect.insort(self._routes.setdefault(route, []), (rank, method),
                          key=lambda entry: entry[0])
        at = bisect.bisect(self._ranks, rank)
        self._ranks.insert(at, rank)
        self.handlers.insert(at, handler)
        handler.add_parent(self)

    def close(self):
        """Close every handler and forget them."""
        for handler in self.handlers:
            handler.close()
        self.handlers = []
        self._ranks = []
        self._routes = {}

    def _run(self, route, *args):
        for rank, method in self._routes.get(route, ()):
            result = method(*args)
            if result is not None:
                return result
        return None

    def open(self, fullurl, data=None, timeout=_DEFAULT_TIMEOUT):
        """Open fullurl (a URL or a Request), sending data as the body if
        given, and return the response."""
        if isinstance(fullurl, str):
            req = Request(fullurl, data)
        else:
            req = fullurl
            if data is not None:
                req.data = data
        req.timeout = timeout
        scheme = req.type
        for rank, method in self._routes.get((scheme, "request", None), ()):
            req = method(req)
        sys.audit("urllib.Request", req.full_url, req.data, req.headers,
                  req.get_method())
        response = (self._run(("default", "open", None), req)
                    or self._run((scheme, "open", None), req)
                    or self._run(("unknown", "open", None), req))
        for rank, method in self._routes.get((scheme, "response", None), ()):
            response = method(req, response)
        return response

    def error(self, proto, *args):
        """Run the error handlers of proto. For http and https the
        arguments are (request, response, code, msg, headers) and the
        handlers for that code run before the default ones."""
        if proto in ("http", "https"):
            result = self._run(("http", "error", args[2]), *args)
            if result is not None:
                return result
            return self._run(("http", "error", "default"), *args)
        return self._run((proto, "error", "default"), *args)


def build_opener(*handlers):
    """An OpenerDirector with the default handlers plus those given.

    A given handler (class or instance) replaces the default handler it
    derives from; classes are instantiated.
    """
    standard = [ProxyHandler, UnknownHandler, HTTPHandler,
                HTTPDefaultErrorHandler, HTTPRedirectHandler, FileHandler,
                HTTPErrorProcessor, DataHandler]
    if ssl is not None:
        standard.append(HTTPSHandler)
    opener = OpenerDirector()
    for base in standard:
        if not any((isinstance(h, type) and issubclass(h, base)) or isinstance(h, base)
                   for h in handlers):
            opener.add_handler(base())
    for h in handlers:
        opener.add_handler(h() if isinstance(h, type) else h)
    return opener


class BaseHandler:
    """Base class of handlers; ``parent`` is the opener using it."""

    handler_order = 500

    def add_parent(self, parent):
        self.parent = parent

    def close(self):
        """Forget the parent opener."""
        self.parent = None


class HTTPErrorProcessor(BaseHandler):
    """Hands responses with a status outside 2xx to the error handlers."""

    handler_order = 1000

    def http_response(self, request, response):
        code = response.code
        if 200 <= code < 300:
            return response
        return self.parent.error("http", request, response, code,
                                 response.msg, response.info())

    https_response = http_response


class HTTPDefaultErrorHandler(BaseHandler):
    """Raises HTTPError for any error status no other handler took."""

    def http_error_default(self, req, fp, code, msg, hdrs):
        raise HTTPError(req.full_url, code, msg, hdrs, fp)


# The message of the HTTPError that ends a redirect loop, before the last
# reason phrase.
_LOOP_NOTE = ("The HTTP server returned a redirect error that would "
              "lead to an infinite loop.\n"
              "The last 30x error message was:\n")


class HTTPRedirectHandler(BaseHandler):
    """Follows 301, 302, 303, 307 and 308 answers.

    GET and HEAD requests are followed for all five; POST only for 301, 302
    and 303, re-sent as a GET without its body. A URL visited
    ``max_repeats`` times, or ``max_redirections`` redirects in all, ends
    the chain with an HTTPError.
    """

    max_repeats = 4
    max_redirections = 10

    def redirect_request(self, req, fp, code, msg, headers, newurl):
        """The Request to send to newurl, or an HTTPError raised when this
        redirect should not be followed automatically."""
        method = req.get_method()
        if not ((code in (301, 302, 303, 307, 308) and method in ("GET", "HEAD"))
                or (code in (301, 302, 303) and method == "POST")):
            raise HTTPError(req.full_url, code, msg, headers, fp)
        # The body is not sent again, nor the headers describing it.
        kept = {name: value for name, value in req.headers.items()
                if name.lower() not in ("content-length", "content-type")}
        return Request(newurl, headers=kept,
                       origin_req_host=req.origin_req_host, unverifiable=True,
                       method="HEAD" if method == "HEAD" else None)

    def http_error_302(self, req, fp, code, msg, headers):
        target = headers.get("location") or headers.get("uri")
        if target is None:
            return None
        target = urljoin(req.full_url, target)
        parts = urlsplit(target)
        if parts.scheme not in ("http", "https", "ftp", ""):
            raise HTTPError(target, code,
                            "%s - Redirection to url '%s' is not allowed" % (msg, target),
                            headers, fp)
        if not parts.path and parts.netloc:
            target = urlunsplit(parts._replace(path="/"))
        target = quote(target, safe="!#$%&'()*+,/:;=?@[]~")

        new = self.redirect_request(req, fp, code, msg, headers, target)
        if new is None:
            return None

        # The trail of URLs seen is shared by every hop of one chain.
        trail = getattr(req, "_hops", None)
        if trail is None:
            trail = {}
        seen = trail.get(target, 0)
        if seen >= self.max_repeats or len(trail) >= self.max_redirections:
            raise HTTPError(req.full_url, code, _LOOP_NOTE + msg, headers, fp)
        trail[target] = seen + 1
        new._hops = trail

        # Drain and close this answer so its connection can be let go.
        fp.read()
        fp.close()
        return self.parent.open(new, timeout=req.timeout)

    http_error_301 = http_error_303 = http_error_307 = http_error_308 = http_error_302


# ---- proxies ----------------------------------------------------------------

def getproxies_environment():
    """Proxies named by <scheme>_proxy environment variables (either case;
    the lower-case one wins), as {scheme: url}. The "no" entry holds
    no_proxy. Under CGI (REQUEST_METHOD set) HTTP_PROXY is ignored, since a
    client's Proxy header would arrive as that variable."""
    found = {}
    lower = {}
    for name, value in os.environ.items():
        if len(name) > 6 and name[-6:].lower() == "_proxy":
            scheme = name[:-6].lower()
            if name[-6:] == "_proxy" and name[:-6] == scheme:
                lower[scheme] = value
            elif value:
                found.setdefault(scheme, value)
    if "REQUEST_METHOD" in os.environ:
        found.pop("http", None)
    for scheme, value in lower.items():
        if value:
            found[scheme] = value
        else:
            # An empty lower-case variable switches the proxy off.
            found.pop(scheme, None)
    return found


def getproxies():
    """The proxies to use, from the environment: {scheme: proxy URL}."""
    return getproxies_environment()


def proxy_bypass_environment(host, proxies=None):
    """Whether host is in no_proxy (a comma-separated list of names and
    domain suffixes; "*" means every host)."""
    if proxies is None:
        proxies = getproxies_environment()
    listed = proxies.get("no", "")
    if not listed:
        return False
    if listed.strip() == "*":
        return True
    host = host.lower()
    bare = host
    if bare.startswith("["):
        bare = bare[1:bare.find("]")] if "]" in bare else bare
    elif bare.count(":") == 1:
        bare = bare.partition(":")[0]
    for entry in listed.split(","):
        entry = entry.strip().lower().lstrip(".")
        if not entry:
            continue
        for candidate in (host, bare):
            if candidate == entry or candidate.endswith("." + entry):
                return True
    return False


def proxy_bypass(host):
    """Whether host should be reached without a proxy."""
    return proxy_bypass_environment(host)


def _proxy_parts(proxy):
    """(scheme or None, user or None, password or None, "host:port") of
    a proxy setting, which may be a bare "host:port"."""
    scheme = None
    rest = proxy
    if "://" in proxy:
        scheme, rest = proxy.split("://", 1)
        rest = rest.partition("/")[0]
    user = password = None
    if "@" in rest:
        credentials, rest = rest.rsplit("@", 1)
        user, colon, password = credentials.partition(":")
        if not colon:
            password = None
    return scheme, user, password, rest


class ProxyHandler(BaseHandler):
    """Sends requests through proxies: {scheme: proxy URL}, by default
    those of the environment. An empty dict means no proxies."""

    handler_order = 100

    def __init__(self, proxies=None):
        if proxies is None:
            proxies = getproxies()
        if not hasattr(proxies, "keys"):
            raise TypeError("proxies must be a mapping")
        self.proxies = proxies
        self._by_scheme = {scheme.lower(): url for scheme, url in proxies.items()
                           if scheme.lower() != "no"}

    def default_open(self, req):
        # Runs before any scheme's own open method. A request is routed
        # once; after that the handlers of the proxy's scheme take it.
        if getattr(req, "_routed", False):
            return None
        proxy = self._by_scheme.get(req.type)
        if proxy is None:
            return None
        if req.host and proxy_bypass_environment(req.host, self._bypass_table()):
            return None
        original = req.type
        proxy_scheme, user, password, hostport = _proxy_parts(proxy)
        if proxy_scheme is None:
            proxy_scheme = original
        if user and password:
            pair = "%s:%s" % (unquote(user), unquote(password))
            req.add_header("Proxy-authorization",
                           "Basic " + base64.b64encode(pair.encode()).decode("ascii"))
        req.set_proxy(unquote(hostport), proxy_scheme)
        req._routed = True
        if original == proxy_scheme or original == "https":
            # The scheme's own handler now talks to the proxy.
            return None
        return self.parent.open(req, timeout=req.timeout)

    def _bypass_table(self):
        if "no" in self.proxies:
            return self.proxies
        return getproxies_environment()


# ---- passwords --------------------------------------------------------------

def _scope_of(uri, default_port=True):
    """A URI as (authority, path) for matching stored credentials; a
    bare "host[:port]" has the path "/"."""
    if "://" in uri:
        parts = urlsplit(uri)
        authority = parts.netloc
        path = parts.path or "/"
        if default_port and ":" not in authority.rpartition("]")[2]:
            port = {"http": 80, "https": 443}.get(parts.scheme)
            if port is not None:
                authority = "%s:%d" % (authority, port)
        return authority, path
    return uri, "/"


def _under(path, base):
    """Whether path is base or lies beneath it."""
    if path == base:
        return True
    if not path.startswith(base):
        return False
    return base.endswith("/") or path[len(base)] == "/"


class HTTPPasswordMgr:
    """Keeps users and passwords by realm and URI prefix."""

    def __init__(self):
        # realm -> list of (frozenset of (authority, path), user, password)
        self._by_realm = {}

    def add_password(self, realm, uri, user, passwd):
        """Remember user and passwd for realm at uri (a URI or a sequence
        of URIs); any URI under those prefixes matches."""
        uris = [uri] if isinstance(uri, str) else list(uri)
        scopes = set()
        for one in uris:
            # Both with and without the scheme's port, so that either
            # spelling of the request URL matches.
            scopes.add(_scope_of(one, True))
            scopes.add(_scope_of(one, False))
        entries = self._by_realm.setdefault(realm, [])
        entries[:] = [e for e in entries if e[0] != frozenset(scopes)]
        entries.append((frozenset(scopes), user, passwd))

    def find_user_password(self, realm, authuri):
        """(user, password) for realm at authuri, or (None, None)."""
        entries = self._by_realm.get(realm)
        if entries:
            for with_port in (False, True):
                authority, path = _scope_of(authuri, with_port)
                for scopes, user, passwd in entries:
                    for s_authority, s_path in scopes:
                        if s_authority == authority and _under(path, s_path):
                            return user, passwd
        return None, None


class HTTPPasswordMgrWithDefaultRealm(HTTPPasswordMgr):
    """A password manager where realm None matches any realm."""

    def find_user_password(self, realm, authuri):
        user, passwd = HTTPPasswordMgr.find_user_password(self, realm, authuri)
        if user is not None:
            return user, passwd
        return HTTPPasswordMgr.find_user_password(self, None, authuri)


class HTTPPasswordMgrWithPriorAuth(HTTPPasswordMgrWithDefaultRealm):
    """Also remembers which URIs are known to want credentials, so they
    can be sent with the first request."""

    def __init__(self):
        super().__init__()
        self._sure = {}     # (authority, path) -> bool

    def add_password(self, realm, uri, user, passwd, is_authenticated=False):
        self.update_authenticated(uri, is_authenticated)
        if realm is not None:
            super().add_password(None, uri, user, passwd)
        super().add_password(realm, uri, user, passwd)

    def update_authenticated(self, uri, is_authenticated=False):
        uris = [uri] if isinstance(uri, str) else list(uri)
        for one in uris:
            for with_port in (True, False):
                self._sure[_scope_of(one, with_port)] = is_authenticated

    def is_authenticated(self, authuri):
        # The most specific recorded prefix decides.
        best, verdict = -1, None
        for with_port in (True, False):
            authority, path = _scope_of(authuri, with_port)
            for (s_authority, s_path), sure in self._sure.items():
                if (s_authority == authority and len(s_path) > best
                        and _under(path, s_path)):
                    best, verdict = len(s_path), sure
        return verdict


# ---- authentication ---------------------------------------------------------

class _Challenge:
    """One challenge of a WWW-Authenticate value: ``scheme`` (lower case)
    and its ``params`` (names lower-cased, quotes removed)."""

    __slots__ = ("scheme", "params")

    def __init__(self, scheme):
        self.scheme = scheme
        self.params = {}

    @staticmethod
    def read_all(values):
        """Every challenge in a list of header values."""
        found = []
        for value in values:
            _Challenge._read_into(value, found)
        return found

    @staticmethod
    def _read_into(text, found):
        # Grammar: challenge = scheme [ param *("," param) ], challenges
        # separated by commas; a token not followed by "=" starts a new one.
        at, end = 0, len(text)
        current = None
        while at < end:
            while at < end and text[at] in " \t,":
                at += 1
            if at >= end:
                break
            start = at
            while at < end and text[at] not in " \t,=":
                at += 1
            word = text[start:at]
            probe = at
            while probe < end and text[probe] in " \t":
                probe += 1
            if probe < end and text[probe] == "=" and current is not None:
                at = probe + 1
                while at < end and text[at] in " \t":
                    at += 1
                if at < end and text[at] == '"':
                    at += 1
                    chars = []
                    while at < end and text[at] != '"':
                        if text[at] == "\\" and at + 1 < end:
                            at += 1
                        chars.append(text[at])
                        at += 1
                    at += 1
                    value = "".join(chars)
                else:
                    start = at
                    while at < end and text[at] != ",":
                        at += 1
                    value = text[start:at].strip()
                current.params[word.lower()] = value
            elif probe < end and text[probe] == "=":
                # A parameter with no scheme before it: skip it.
                at = probe + 1
                while at < end and text[at] != ",":
                    at += 1
            else:
                current = _Challenge(word.lower())
                found.append(current)
                # A token68 form ("Negotiate abc==") stays unparsed.
        return found


class AbstractBasicAuthHandler:
    """Answers Basic challenges with a user and password from a password
    manager."""

    def __init__(self, password_mgr=None):
        if password_mgr is None:
            password_mgr = HTTPPasswordMgr()
        self._mgr = password_mgr
        self.add_password = self._mgr.add_password

    def _answer_for(self, realm, uri):
        user, password = self._mgr.find_user_password(realm, uri)
        if user is None or password is None:
            return None
        pair = ("%s:%s" % (user, password)).encode()
        return "Basic " + base64.b64encode(pair).decode("ascii")

    def http_error_auth_reqed(self, authreq, host, req, headers):
        """Retry req with credentials for the realm named by the headers'
        authreq field (WWW-Authenticate or Proxy-Authenticate); host is
        the URL or host the credentials are looked up for."""
        values = headers.get_all(authreq) if hasattr(headers, "get_all") else None
        if not values:
            one = headers.get(authreq)
            values = [one] if one else []
        challenges = _Challenge.read_all(values)
        basic = [c for c in challenges if c.scheme == "basic"]
        if not basic:
            return None     # left to another handler, or to the 401 error
        for challenge in basic:
            answer = self._answer_for(challenge.params.get("realm"), host)
            if answer is None:
                continue
            if req.get_header(self._answer_field, None) == answer:
                # These credentials were just refused.
                return None
            req.add_unredirected_header(self._answer_field, answer)
            return self.parent.open(req, timeout=req.timeout)
        return None

    def http_request(self, req):
        mgr = self._mgr
        if (hasattr(mgr, "is_authenticated") and mgr.is_authenticated(req.full_url)
                and not req.has_header(self._answer_field)):
            answer = self._answer_for(None, req.full_url)
            if answer is not None:
                req.add_unredirected_header(self._answer_field, answer)
        return req

    def http_response(self, req, response):
        mgr = self._mgr
        if hasattr(mgr, "update_authenticated"):
            # A refusal means the URL needs credentials first; success
            # with ours sent means they are good to send at once next time.
            if response.code == 401:
                mgr.update_authenticated(req.full_url, False)
            elif 200 <= response.code < 300 and req.has_header(self._answer_field):
                mgr.update_authenticated(req.full_url, True)
        return response

    https_request = http_request
    https_response = http_response


class HTTPBasicAuthHandler(AbstractBasicAuthHandler, BaseHandler):
    """Basic authentication with the server (status 401)."""

    _answer_field = "Authorization"

    def http_error_401(self, req, fp, code, msg, headers):
        return self.http_error_auth_reqed("www-authenticate", req.full_url, req, headers)


class ProxyBasicAuthHandler(AbstractBasicAuthHandler, BaseHandler):
    """Basic authentication with a proxy (status 407)."""

    _answer_field = "Proxy-authorization"

    def http_error_407(self, req, fp, code, msg, headers):
        # The proxy's credentials are stored under its host.
        return self.http_error_auth_reqed("proxy-authenticate", req.host, req, headers)


_DIGESTS = {
    "MD5": hashlib.md5,
    "SHA": hashlib.sha1,
    "SHA-256": hashlib.sha256,
}


class AbstractDigestAuthHandler:
    """Answers Digest challenges (RFC 7616, qop "auth" or none)."""

    # Consecutive refusals after which the handler gives up.
    _most_tries = 5

    def __init__(self, passwd=None):
        if passwd is None:
            passwd = HTTPPasswordMgr()
        self._mgr = passwd
        self.add_password = self._mgr.add_password
        self._tries = 0
        self._count = 0          # requests made with the current nonce
        self._nonce = None

    def _settle(self):
        # One challenge answered (or given up on): count afresh next time.
        self._tries = 0

    def http_error_auth_reqed(self, field, host, req, headers):
        """Retry req answering the Digest challenge in the headers' field
        (WWW-Authenticate or Proxy-Authenticate)."""
        values = headers.get_all(field) if hasattr(headers, "get_all") else None
        if not values:
            one = headers.get(field)
            values = [one] if one else []
        self._tries += 1
        if self._tries > self._most_tries:
            raise HTTPError(req.full_url, 401, "digest auth failed", headers, None)
        for challenge in _Challenge.read_all(values):
            if challenge.scheme != "digest":
                continue
            params = challenge.params
            earlier = req.get_header(self._answer_field, "")
            if (earlier.startswith("Digest ") and 'nonce="%s"' % params.get("nonce") in earlier
                    and params.get("stale", "").lower() != "true"):
                # The same nonce refused again, not as stale: the
                # credentials themselves are wrong.
                return None
            answer = self._answer(req, params)
            if answer is None:
                continue
            req.add_unredirected_header(self._answer_field, answer)
            response = self.parent.open(req, timeout=req.timeout)
            return response
        return None

    def _fresh_cnonce(self, nonce):
        seed = "%s:%s:%s" % (self._count, nonce, time.ctime())
        return hashlib.sha1(seed.encode() + os.urandom(8)).hexdigest()[:16]

    def _answer(self, req, params):
        realm = params.get("realm")
        nonce = params.get("nonce")
        if realm is None or nonce is None:
            return None
        algorithm = params.get("algorithm", "MD5").upper()
        maker = _DIGESTS.get(algorithm)
        if maker is None:
            raise ValueError("Unsupported digest authentication algorithm %r" % algorithm)
        user, password = self._mgr.find_user_password(realm, req.full_url)
        if user is None:
            return None

        def digest(text):
            return maker(text.encode()).hexdigest()

        secret = digest("%s:%s:%s" % (user, realm, password))
        target = digest("%s:%s" % (req.get_method(), req.selector))
        offered = [q.strip() for q in params.get("qop", "").split(",") if q.strip()]
        fields = ['username="%s"' % user, 'realm="%s"' % realm,
                  'nonce="%s"' % nonce, 'uri="%s"' % req.selector]
        if "auth" in offered:
            if nonce == self._nonce:
                self._count += 1
            else:
                self._nonce = nonce
                self._count = 1
            count = "%08x" % self._count
            cnonce = self._fresh_cnonce(nonce)
            response = digest("%s:%s:%s:%s:%s:%s" % (secret, nonce, count, cnonce,
                                                     "auth", target))
            fields.append('response="%s"' % response)
        elif not offered:
            response = digest("%s:%s:%s" % (secret, nonce, target))
            fields.append('response="%s"' % response)
        else:
            raise URLError("qop '%s' is not supported." % params.get("qop"))
        if "opaque" in params:
            fields.append('opaque="%s"' % params["opaque"])
        fields.append("algorithm=%s" % algorithm)
        if "auth" in offered:
            fields.append("qop=auth")
            fields.append("nc=%s" % count)
            fields.append('cnonce="%s"' % cnonce)
        return "Digest " + ", ".join(fields)


class HTTPDigestAuthHandler(BaseHandler, AbstractDigestAuthHandler):
    """Digest authentication with the server (status 401). Tried before
    Basic when both handlers are present."""

    _answer_field = "Authorization"
    handler_order = 490

    def http_error_401(self, req, fp, code, msg, headers):
        try:
            return self.http_error_auth_reqed("www-authenticate", _host_of(req.full_url),
                                              req, headers)
        finally:
            self._settle()


class ProxyDigestAuthHandler(BaseHandler, AbstractDigestAuthHandler):
    """Digest authentication with a proxy (status 407)."""

    _answer_field = "Proxy-authorization"
    handler_order = 490

    def http_error_407(self, req, fp, code, msg, headers):
        try:
            return self.http_error_auth_reqed("proxy-authenticate", req.host, req, headers)
        finally:
            self._settle()


# ---- HTTP -------------------------------------------------------------------

class AbstractHTTPHandler(BaseHandler):
    """What HTTPHandler and HTTPSHandler share: filling in a request's
    headers (do_request_) and sending it over http.client (do_open)."""

    def __init__(self, debuglevel=None):
        self._debug = debuglevel if debuglevel is not None else http.client.HTTPConnection.debuglevel

    def _body_length(self, body):
        try:
            with memoryview(body) as view:
                return view.nbytes
        except TypeError:
            return None

    def do_request_(self, request):
        """Add Host, Content-type, Content-length (or chunked coding) and
        the opener's default headers to request."""
        host = request.host
        if not host:
            raise URLError("no host given")
        body = request.data
        if body is not None:
            if isinstance(body, str):
                raise TypeError("POST data should be bytes, an iterable of bytes, "
                                "or a file object. It cannot be of type str.")
            if not request.has_header("Content-type"):
                request.add_unredirected_header(
                    "Content-type", "application/x-www-form-urlencoded")
            if (not request.has_header("Content-length")
                    and not request.has_header("Transfer-encoding")):
                length = self._body_length(body)
                if length is not None:
                    request.add_unredirected_header("Content-length", str(length))
                else:
                    request.add_unredirected_header("Transfer-encoding", "chunked")
        named = host
        if request.has_proxy():
            named = urlsplit(request.selector).netloc or host
        if not request.has_header("Host"):
            request.add_unredirected_header("Host", named)
        for name, value in self.parent.addheaders:
            name = name.capitalize()
            if not request.has_header(name):
                request.add_unredirected_header(name, value)
        return request

    def do_open(self, http_class, req, **http_conn_args):
        """Send req through a new http_class connection and return the
        response, with ``url`` and ``msg`` set for urllib's callers."""
        host = req.host
        if not host:
            raise URLError("no host given")
        conn = http_class(host, timeout=req.timeout, **http_conn_args)
        conn.set_debuglevel(self._debug)

        sent = dict(req.unredirected_hdrs)
        for name, value in req.headers.items():
            sent.setdefault(name, value)
        # One request per connection: the response is read to its end by
        # the caller, who has no way to send a second one on it.
        sent["Connection"] = "close"
        sent = {name.title(): value for name, value in sent.items()}

        if req._tunnel_to:
            tunnel = {}
            secret = sent.pop("Proxy-Authorization", None)
            if secret is not None:
                tunnel["Proxy-Authorization"] = secret
            conn.set_tunnel(req._tunnel_to, headers=tunnel)

        try:
            try:
                conn.request(req.get_method(), req.selector, req.data, sent,
                             encode_chunked=req.has_header("Transfer-encoding"))
            except OSError as err:
                raise URLError(err)
            response = conn.getresponse()
        except BaseException:
            conn.close()
            raise
        # The response keeps its own file; the connection's socket can go.
        if conn.sock is not None:
            conn.sock.close()
            conn.sock = None
        response.url = req.get_full_url()
        response.msg = response.reason
        return response


class HTTPHandler(AbstractHTTPHandler):
    """Opens http: URLs."""

    def http_open(self, req):
        return self.do_open(http.client.HTTPConnection, req)

    http_request = AbstractHTTPHandler.do_request_


if ssl is not None:
    class HTTPSHandler(AbstractHTTPHandler):
        """Opens https: URLs; without a context the server's certificate
        and host name are verified against the system's CAs."""

        def __init__(self, debuglevel=None, context=None, check_hostname=None):
            super().__init__(debuglevel)
            if context is not None and check_hostname is not None:
                context.check_hostname = check_hostname
            self._context = context
            self._hostname_check = check_hostname

        def _tls(self):
            # The default context loads the system's certificates, so it
            # is made on the first https request, not with every opener.
            if self._context is None:
                context = ssl.create_default_context()
                context.set_alpn_protocols(["http/1.1"])
                if self._hostname_check is not None:
                    context.check_hostname = self._hostname_check
                self._context = context
            return self._context

        def https_open(self, req):
            return self.do_open(http.client.HTTPSConnection, req, context=self._tls())

        https_request = AbstractHTTPHandler.do_request_

    __all__.append("HTTPSHandler")


class HTTPCookieProcessor(BaseHandler):
    """Adds cookies to requests and stores those responses set, through
    a cookie jar: any object with add_cookie_header(request) and
    extract_cookies(response, request)."""

    def __init__(self, cookiejar=None):
        if cookiejar is None:
            import http.cookiejar
            cookiejar = http.cookiejar.CookieJar()
        self.cookiejar = cookiejar

    def http_request(self, request):
        self.cookiejar.add_cookie_header(request)
        return request

    def http_response(self, request, response):
        self.cookiejar.extract_cookies(response, request)
        return response

    https_request = http_request
    https_response = http_response


class UnknownHandler(BaseHandler):
    """The last resort: refuses every URL scheme no handler took."""

    def unknown_open(self, req):
        raise URLError("unknown url type: %s" % req.type)


# ---- file: and data: --------------------------------------------------------

_DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
_MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun",
           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def _gmt_text(seconds):
    t = time.gmtime(seconds)
    return "%s, %02d %s %04d %02d:%02d:%02d GMT" % (
        _DAYS[t.tm_wday], t.tm_mday, _MONTHS[t.tm_mon - 1], t.tm_year,
        t.tm_hour, t.tm_min, t.tm_sec)


def _header_block(pairs):
    message = http.client.HTTPMessage()
    for name, value in pairs:
        message[name] = value
    return message


_own_names = None


def _local_names():
    """The names and addresses that mean this machine."""
    global _own_names
    if _own_names is None:
        names = {"", "localhost"}
        addresses = {"127.0.0.1", "::1"}
        try:
            own = socket.gethostname()
            names.add(own.lower())
            addresses.update(socket.gethostbyname_ex(own)[2])
        except OSError:
            pass
        try:
            addresses.update(socket.gethostbyname_ex("localhost")[2])
        except OSError:
            pass
        _own_names = (frozenset(names), frozenset(addresses))
    return _own_names


def _is_local(host):
    names, addresses = _local_names()
    return host in names or host in addresses

class FileHandler(BaseHandler):
    """Opens local files named by file: URLs."""

    def file_open(self, req):
        path = url2pathname(req.full_url, require_scheme=True, resolve_host=True)
        try:
            info = os.stat(path)
            kind = _guess_type(path)
            pairs = [("Content-type", kind or "text/plain"),
                     ("Content-length", str(info.st_size)),
                     ("Last-modified", _gmt_text(info.st_mtime))]
            stream = open(path, "rb")
        except OSError as err:
            raise URLError(err, err.filename)
        return addinfourl(stream, _header_block(pairs), req.full_url)


def _guess_type(path):
    import mimetypes
    return mimetypes.guess_type(path)[0]


class DataHandler(BaseHandler):
    """Opens data: URLs (RFC 2397). Whitespace in base64 data is ignored;
    missing base64 padding raises ValueError."""

    def data_open(self, req):
        url = req.full_url
        head, comma, payload = url.partition(",")
        if not comma:
            raise ValueError("data URL is missing the comma before its data")
        media = head.partition(":")[2]
        encoded = media[-7:].lower() == ";base64"
        if encoded:
            media = media[:-7]
        raw = unquote_to_bytes(payload)
        if encoded:
            raw = base64.b64decode(b"".join(raw.split()), validate=False)
        if not media:
            media = "text/plain;charset=US-ASCII"
        headers = _header_block([("Content-type", media),
                                 ("Content-length", str(len(raw)))])
        return addinfourl(io.BytesIO(raw), headers, url)


# ---- paths and URLs ---------------------------------------------------------

def pathname2url(pathname, *, add_scheme=False):
    """The URL path of a local file path, percent-encoded; with
    add_scheme, a whole file: URL. Absolute paths get an empty authority
    ("///etc/hosts")."""
    encoding = sys.getfilesystemencoding()
    errors = sys.getfilesystemencodeerrors()
    url = quote(pathname, encoding=encoding, errors=errors)
    if pathname.startswith("/"):
        url = "//" + url
    return "file:" + url if add_scheme else url


def url2pathname(url, *, require_scheme=False, resolve_host=False):
    """The local file path a file: URL (or its part after "file:")
    names. The query and fragment are dropped; an authority must name
    this machine (resolve_host also accepts names resolving to one of its
    addresses), else URLError."""
    if require_scheme:
        scheme, colon, rest = url.partition(":")
        if not colon or scheme.lower() != "file":
            raise URLError("URL is missing a 'file:' scheme")
        url = rest
    url = url.partition("#")[0].partition("?")[0]
    if url.startswith("//"):
        slash = url.find("/", 2)
        authority = url[2:] if slash == -1 else url[2:slash]
        url = "" if slash == -1 else url[slash:]
        host = authority.lower()
        if host not in ("", "localhost") and not _is_local(host):
            local = False
            if resolve_host:
                try:
                    local = socket.gethostbyname(authority) in _local_names()[1]
                except OSError:
                    local = False
            if not local:
                raise URLError("file:// scheme is supported only on localhost")
    return unquote(url, encoding=sys.getfilesystemencoding(),
                   errors=sys.getfilesystemencodeerrors())


# ---- downloading to a file --------------------------------------------------

_temporaries = []


def urlretrieve(url, filename=None, reporthook=None, data=None):
    """Copy url to filename (a new temporary file when None) and return
    (filename, headers). reporthook(blocks, block size, total size) is
    called before the first block and after each one (total -1 when
    unknown). A local file: URL with no filename is not copied. A body
    shorter than its Content-length raises ContentTooShortError."""
    kind = urlsplit(url).scheme
    with urlopen(url, data) as source:
        headers = source.info()
        if kind == "file" and not filename:
            return os.path.normpath(url2pathname(url, require_scheme=True)), headers
        if filename:
            target = open(filename, "wb")
        else:
            target = tempfile.NamedTemporaryFile(delete=False)
            filename = target.name
            _temporaries.append(filename)
        with target:
            block = 8192
            total = -1
            declared = headers.get("Content-Length") if headers is not None else None
            if declared is not None:
                total = int(declared)
            count = 0
            got = 0
            if reporthook:
                reporthook(count, block, total)
            while True:
                piece = source.read(block)
                if not piece:
                    break
                got += len(piece)
                target.write(piece)
                count += 1
                if reporthook:
                    reporthook(count, block, total)
    if total >= 0 and got < total:
        raise ContentTooShortError(
            "retrieval incomplete: got only %i out of %i bytes" % (got, total),
            (filename, headers))
    return filename, headers


def urlcleanup():
    """Remove urlretrieve()'s temporary files and forget the installed
    opener."""
    global _installed
    while _temporaries:
        name = _temporaries.pop()
        try:
            os.unlink(name)
        except OSError:
            pass
    _installed = None
