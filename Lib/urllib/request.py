"""Opening URLs: http, https, file and data, through a chain of handlers.

urlopen() opens a URL (or a Request) with the installed opener. An
OpenerDirector runs the handlers given to build_opener(): each handler
offers methods named after the scheme and the stage they serve
(``http_open``, ``https_request``, ``http_error_404``, ...), and the opener
calls them in the order of their ``handler_order``.
"""

# Design
#
# Layout. The file runs from the caller inwards and outwards again: the
# module functions (urlopen, install_opener, build_opener), Request, the
# OpenerDirector, BaseHandler, then the handlers grouped by what they do:
# carrying HTTP (and cookies), answering errors (status check, default,
# redirects, unknown schemes), passwords and authentication, proxies, and
# last the local file: and data: URLs and urlretrieve().
#
# State. A Request keeps its URL split once into ``type``, ``host`` and
# ``selector`` (the fragment aside in ``fragment``); its headers live in two
# dicts keyed by capitalized names: ``headers`` (carried over redirects) and
# ``unredirected_hdrs`` (this hop only). Every header method reads both
# through one view, ``_tables()``, the redirected dict first. set_proxy()
# records how a proxy takes the request in ``_relay`` (the whole URL named
# to it, or a CONNECT tunnel to the URL's own host, kept in ``_server``).
# An OpenerDirector keeps one table, ``_routes``, from (scheme, stage, key)
# to the bound handler methods for that slot, sorted by handler order;
# ``add_handler`` reads a handler's method names once, so opening a URL is
# a few dictionary look-ups.
#
# Stages. ``open`` runs the "request" methods of the URL's scheme (they may
# return a changed Request), then the "open" methods of "default", the
# scheme and "unknown", joined into one list, until one returns a response
# (``_first_answer``), then the "response" methods. ``error`` does the same
# with the "error" methods keyed by status code followed by those keyed
# "default".
#
# Pieces. ``do_request_`` gathers the headers a request lacks into one list
# of defaults and fills them in; ``_Message`` turns a Request into what
# http.client writes (the fields, with those meant for a tunnelling proxy
# kept apart), and ``do_open`` sends it on a connection that any failure
# closes. Redirects are decided by one table from status to the methods
# followed, and the requests of one chain share a ``_RedirectTrail`` of the
# URLs gone to. The password managers keep one ledger of registrations;
# every URI in it is reduced to a place (host, port, path steps) and
# ``_covers`` alone decides whether one applies; a manager names the realms
# a look-up may fall back to. ``_Challenge`` reads a WWW-Authenticate or
# Proxy-Authenticate value; the Basic and Digest handlers share
# ``_Authenticator`` (the manager and the re-sending of a request with an
# answer) and a ``_Party`` record naming the headers of the server or proxy
# they answer. Basic answers a request once; Digest stops when its nonce
# comes back refused or after a bounded number of rounds.
#
# Proxies. Each proxy setting is parsed once with urlsplit into a
# ``_ProxyEntry`` (scheme, address, Basic credentials when it names a
# user), which also points a request at its proxy. no_proxy is read into
# (suffix, port) rules; a host is exempt when its name is a rule's suffix
# or ends in "." plus it and, if the rule names a port, the ports agree.
#
# Local URLs. The file: and data: handlers give ``addinfourl`` objects with
# HTTPMessage headers. urlretrieve()
# copies through ``_copy_blocks``. HTTPSHandler is defined with the rest
# and removed at the end when there is no ssl module.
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
    # functions
    "urlopen", "install_opener", "build_opener", "pathname2url",
    "url2pathname", "getproxies", "urlretrieve", "urlcleanup",
    # requests and openers
    "Request", "OpenerDirector", "BaseHandler",
    # transports
    "AbstractHTTPHandler", "HTTPHandler", "HTTPSHandler", "HTTPCookieProcessor",
    # error answers
    "HTTPErrorProcessor", "HTTPDefaultErrorHandler", "HTTPRedirectHandler",
    "UnknownHandler",
    # passwords and authentication
    "HTTPPasswordMgr", "HTTPPasswordMgrWithDefaultRealm",
    "HTTPPasswordMgrWithPriorAuth", "AbstractBasicAuthHandler",
    "HTTPBasicAuthHandler", "ProxyBasicAuthHandler",
    "AbstractDigestAuthHandler", "HTTPDigestAuthHandler",
    "ProxyDigestAuthHandler",
    # proxies and local URLs
    "ProxyHandler", "FileHandler", "DataHandler",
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


def build_opener(*handlers):
    """An OpenerDirector with the default handlers plus those given.

    A given handler (class or instance) replaces the default handler it
    derives from; classes are instantiated.
    """
    given = [h() if isinstance(h, type) else h for h in handlers]
    # The defaults go in first, in this order: among handlers of equal
    # handler_order, the opener keeps the order they were added in.
    defaults = [ProxyHandler, UnknownHandler, HTTPHandler,
                HTTPDefaultErrorHandler, HTTPRedirectHandler, FileHandler,
                HTTPErrorProcessor, DataHandler]
    if ssl is not None:
        defaults.append(HTTPSHandler)
    opener = OpenerDirector()
    for handler in [base() for base in defaults
                    if not any(isinstance(h, base) for h in given)] + given:
        opener.add_handler(handler)
    return opener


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


def _split_request_url(where, shown):
    """(type, host, selector) of a URL without its fragment; host is None
    when the URL has no "//" authority. shown is the URL quoted in the
    ValueError for a malformed scheme."""
    scheme, colon, rest = where.partition(":")
    if not (colon and scheme[:1].isalpha()
            and all(c.isalnum() or c in "+-." for c in scheme)):
        raise ValueError("unknown url type: %r" % shown)
    if not rest.startswith("//"):
        return scheme.lower(), None, rest
    ends = [at for at in (rest.find("/", 2), rest.find("?", 2)) if at != -1]
    end = min(ends) if ends else len(rest)
    selector = rest[end:]
    if selector[:1] == "?":
        selector = "/" + selector
    return scheme.lower(), unquote(rest[2:end]), selector


class Request:
    """A URL request: the URL, the body, the headers and the method."""

    # A class-level default lets a subclass name a fixed method.
    method = None
    timeout = _DEFAULT_TIMEOUT

    def __init__(self, url, data=None, headers={}, origin_req_host=None,
                 unverifiable=False, method=None):
        # The two header tables come first: the URL and body setters and
        # add_header() all work on them.
        self.headers, self.unredirected_hdrs = {}, {}
        self.full_url = url
        self._body = data
        self.unverifiable = unverifiable
        if origin_req_host is None:
            origin_req_host = _host_of(self.full_url)
        self.origin_req_host = origin_req_host
        # An empty method name leaves the class attribute in charge.
        if method is not None and method != "":
            self.method = method
        for name, value in headers.items():
            self.add_header(name, value)

    def get_method(self):
        """The HTTP method: the one given, else POST with a body, else GET."""
        chosen = self.method
        if chosen is None:
            chosen = "POST" if self._body is not None else "GET"
        return chosen

    # ---- headers: two tables, keys capitalized. ``headers`` follow the
    # request over redirects, ``unredirected_hdrs`` serve this hop only; a
    # look-up reads the redirected table first.

    def _tables(self):
        return (self.headers, self.unredirected_hdrs)

    def add_header(self, key, val):
        self.headers[key.capitalize()] = val

    def add_unredirected_header(self, key, val):
        self.unredirected_hdrs[key.capitalize()] = val

    def has_header(self, header_name):
        return any(header_name in table for table in self._tables())

    def remove_header(self, header_name):
        for table in self._tables():
            if header_name in table:
                del table[header_name]

    def get_header(self, header_name, default=None):
        for table in self._tables():
            if header_name in table:
                return table[header_name]
        return default

    def header_items(self):
        # One entry per name, in the order names first appeared, valued as
        # get_header() reads it.
        names = dict.fromkeys([*self.unredirected_hdrs, *self.headers])
        return [(name, self.get_header(name)) for name in names]

    # ---- the URL. It is kept without its fragment in ``_where`` and split
    # into ``type``, ``host`` and ``selector``; ``_server`` keeps the host
    # the URL names even after set_proxy() has pointed ``host`` at a proxy,
    # and ``_relay`` says how a proxy takes the request: None (no proxy),
    # "forward" (the proxy is given the whole URL) or "tunnel" (CONNECT).

    def get_full_url(self):
        if self._where is not None and self.fragment:
            return "%s#%s" % (self._where, self.fragment)
        return self._where

    def _assign_url(self, url):
        where, hash_sign, fragment = unwrap(url).partition("#")
        shown = where + "#" + fragment if fragment else where
        self.type, self.host, self.selector = _split_request_url(where, shown)
        self._where, self.fragment = where, fragment
        self._server, self._relay = self.host, None

    def _forget_url(self):
        # Without a URL nothing derived from it is left either.
        for name in ("_where", "fragment", "_server", "_relay",
                     "type", "host", "selector"):
            setattr(self, name, None)

    full_url = property(get_full_url, _assign_url, _forget_url)

    def set_proxy(self, host, type):
        """Send this request to the proxy at host. An https request keeps
        its type and selector and goes through a CONNECT tunnel to the
        URL's own host; any other takes type and names the full URL."""
        tunnel = self.type == "https" and self._relay != "forward"
        if tunnel:
            self._relay = "tunnel"
        else:
            self._relay = "forward"
            self.type, self.selector = type, self._where
        self.host = host

    def has_proxy(self):
        return self._relay == "forward"

    # ---- the body. Replacing it drops a Content-length worked out for
    # the old one; deleting it is replacing it with None.

    def _read_body(self):
        return self._body

    def _swap_body(self, body=None):
        if body is self._body:
            return
        self._body = body
        self.headers.pop("Content-length", None)

    data = property(_read_body, _swap_body, _swap_body)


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
    when its code cannot be read)."""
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

    def _methods(self, scheme, stage, key=None):
        """The handler methods registered for one slot, in handler order."""
        return [method for rank, method in self._routes.get((scheme, stage, key), ())]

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
        for prepare in self._methods(scheme, "request"):
            req = prepare(req)
        sys.audit("urllib.Request", req.full_url, req.data, req.headers,
                  req.get_method())
        openers = (self._methods("default", "open") + self._methods(scheme, "open")
                   + self._methods("unknown", "open"))
        response = _first_answer(openers, (req,))
        for process in self._methods(scheme, "response"):
            response = process(req, response)
        return response

    def error(self, proto, *args):
        """Run the error handlers of proto. For http and https the
        arguments are (request, response, code, msg, headers) and the
        handlers for that code run before the default ones."""
        if proto not in ("http", "https"):
            return _first_answer(self._methods(proto, "error", "default"), args)
        handlers = (self._methods("http", "error", args[2])
                    + self._methods("http", "error", "default"))
        return _first_answer(handlers, args)

    def close(self):
        """Close every handler and forget them."""
        for handler in self.handlers:
            handler.close()
        self.handlers = []
        self._ranks = []
        self._routes = {}


def _first_answer(methods, args):
    """Call methods in turn with args; the first result other than None."""
    for method in methods:
        result = method(*args)
        if result is not None:
            return result
    return None


# ---- the handler base ------------------------------------------------------

class BaseHandler:
    """Base class of handlers; ``parent`` is the opener using it."""

    handler_order = 500

    def add_parent(self, parent):
        self.parent = parent

    def close(self):
        """Forget the parent opener."""
        self.parent = None


# ---- HTTP -------------------------------------------------------------------

# Header names that, on a request sent through a CONNECT tunnel, go to the
# proxy with the CONNECT and not on to the server behind it.
_TUNNEL_ONLY = frozenset(("Proxy-authorization",))


def _framing(body):
    """The header telling where body ends: its length for a bytes-like
    body, chunked coding for a file or an iterable of bytes."""
    try:
        size = memoryview(body).nbytes
    except TypeError:
        return "Transfer-encoding", "chunked"
    return "Content-length", str(size)


def _wire_name(name):
    # Request keys read "Content-type"; lines are written "Content-Type".
    return "-".join(word[:1].upper() + word[1:].lower() for word in name.split("-"))


class _Message:
    """A request in the form http.client writes it: ``method``,
    ``target``, ``body``, ``chunked``, the header ``fields``, and for a
    request through a CONNECT tunnel the host it leads to (``tunnel``,
    else None) and the fields of the CONNECT (``tunnel_fields``)."""

    __slots__ = ("method", "target", "body", "chunked", "fields",
                 "tunnel", "tunnel_fields")

    def __init__(self, req):
        self.method = req.get_method()
        self.target = req.selector
        self.body = req.data
        self.chunked = req.has_header("Transfer-encoding")
        tunnelled = getattr(req, "_relay", None) == "tunnel"
        self.tunnel = req._server if tunnelled else None
        every = dict(req.headers)
        every.update(req.unredirected_hdrs)     # this hop's value wins
        # This handler never sends a second request on a connection, so
        # the server need not keep it open.
        every["Connection"] = "close"
        self.fields, self.tunnel_fields = {}, {}
        for name, value in every.items():
            if tunnelled and name.capitalize() in _TUNNEL_ONLY:
                self.tunnel_fields[_wire_name(name)] = value
            else:
                self.fields[_wire_name(name)] = value

    def send(self, conn):
        """Write the request on conn; not reaching the server is a
        URLError."""
        try:
            conn.request(self.method, self.target, self.body, self.fields,
                         encode_chunked=self.chunked)
        except OSError as err:
            raise URLError(err)


class _ClosedOnFailure:
    """Guards the use of a connection: an exception closes it."""

    def __init__(self, conn):
        self.conn = conn

    def __enter__(self):
        return self.conn

    def __exit__(self, kind, value, trace):
        if kind is not None:
            self.conn.close()
        return False


class AbstractHTTPHandler(BaseHandler):
    """What HTTPHandler and HTTPSHandler share: filling in a request's
    headers (do_request_) and sending it over http.client (do_open)."""

    def __init__(self, debuglevel=None):
        # None leaves each connection at http.client's own default level.
        self._verbosity = debuglevel

    def do_request_(self, request):
        """Add Host, Content-type, Content-length (or chunked coding) and
        the opener's default headers to request where it has none."""
        host = request.host
        if not host:
            raise URLError("no host given")
        body = request.data
        if isinstance(body, str):
            raise TypeError("POST data should be bytes, an iterable of bytes, "
                            "or a file object. It cannot be of type str.")
        defaults = []
        if body is not None:
            defaults.append(("Content-type", "application/x-www-form-urlencoded"))
            if not any(map(request.has_header, ("Content-length", "Transfer-encoding"))):
                defaults.append(_framing(body))
        # Through a proxy, Host still names the server of the URL.
        if getattr(request, "_relay", None) is not None:
            host = request._server
        defaults.append(("Host", host))
        defaults += self.parent.addheaders
        for name, value in defaults:
            name = name.capitalize()
            if not request.has_header(name):
                request.add_unredirected_header(name, value)
        return request

    def _connection(self, http_class, req, message, options):
        conn = http_class(req.host, timeout=req.timeout, **options)
        if self._verbosity is not None:
            conn.set_debuglevel(self._verbosity)
        if message.tunnel is not None:
            conn.set_tunnel(message.tunnel, headers=message.tunnel_fields)
        return conn

    def do_open(self, http_class, req, **connection_options):
        """Send req through a new http_class connection and return the
        response, with ``url`` and ``msg`` set for urllib's callers."""
        message = _Message(req)
        with _ClosedOnFailure(self._connection(http_class, req, message,
                                               connection_options)) as conn:
            message.send(conn)
            response = conn.getresponse()
        response.url = req.get_full_url()
        response.msg = response.reason
        return response


class HTTPHandler(AbstractHTTPHandler):
    """Opens http: URLs."""

    def http_request(self, req):
        return self.do_request_(req)

    def http_open(self, req):
        return self.do_open(http.client.HTTPConnection, req)


class HTTPSHandler(AbstractHTTPHandler):
    """Opens https: URLs; without a context the server's certificate and
    host name are verified against the system's CAs. (Absent when the ssl
    module is.)"""

    def __init__(self, debuglevel=None, context=None, check_hostname=None):
        super().__init__(debuglevel)
        if context is not None and check_hostname is not None:
            context.check_hostname = check_hostname
        self._context = context
        self._hostname_check = check_hostname

    def _tls(self):
        # The default context loads the system's certificates, so it is
        # made on the first https request, not with every opener.
        if self._context is None:
            context = ssl.create_default_context()
            context.set_alpn_protocols(["http/1.1"])
            if self._hostname_check is not None:
                context.check_hostname = self._hostname_check
            self._context = context
        return self._context

    def https_request(self, req):
        return self.do_request_(req)

    def https_open(self, req):
        return self.do_open(http.client.HTTPSConnection, req, context=self._tls())


# ---- cookies ---------------------------------------------------------------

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


# ---- error answers ---------------------------------------------------------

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

# For each redirect status, the methods whose requests are followed to the
# new location without asking the caller. Every follow-up is a GET without
# a body, except that a HEAD stays a HEAD.
_FOLLOWED = {
    301: frozenset(("GET", "HEAD", "POST")),
    302: frozenset(("GET", "HEAD", "POST")),
    303: frozenset(("GET", "HEAD", "POST")),
    307: frozenset(("GET", "HEAD")),
    308: frozenset(("GET", "HEAD")),
}

# A redirect may only lead to a scheme this module opens over the network;
# a Location is encoded keeping every character with a meaning in a URL.
_NETWORK_SCHEMES = frozenset(("http", "https"))
_KEPT_IN_LOCATION = "!#$%&'()*+,/:;=?@[]~"


class _RedirectTrail:
    """The URLs one chain of redirects has been sent to, in order. Every
    Request of the chain refers to the same trail (``_trail``)."""

    __slots__ = ("urls",)

    def __init__(self):
        self.urls = []

    def admits(self, url, repeats, different):
        """Whether the chain may go on to url: it has been there fewer
        than repeats times and has seen fewer than different URLs."""
        return self.urls.count(url) < repeats and len(set(self.urls)) < different


class HTTPRedirectHandler(BaseHandler):
    """Follows 301, 302, 303, 307 and 308 answers.

    GET and HEAD requests are followed for all five; POST only for 301, 302
    and 303, re-sent as a GET without its body. A chain that would go to
    one URL a ``max_repeats``-th time more, or on from ``max_redirections``
    different URLs, ends with an HTTPError.
    """

    max_repeats = 4
    max_redirections = 10

    def redirect_request(self, req, fp, code, msg, hdrs, newurl):
        """The Request to send to newurl, or an HTTPError raised when this
        redirect should not be followed automatically."""
        method = req.get_method()
        if method not in _FOLLOWED.get(code, ()):
            raise HTTPError(req.full_url, code, msg, hdrs, fp)
        follow = Request(newurl, headers=req.headers,
                         origin_req_host=req.origin_req_host, unverifiable=True)
        # The body stays behind, and so do the headers that described it.
        follow.remove_header("Content-length")
        follow.remove_header("Content-type")
        if method == "HEAD":
            follow.method = "HEAD"
        return follow

    def _next_url(self, req, fp, code, msg, headers):
        """The absolute, percent-encoded URL the answer sends req to, or
        None when it names no place."""
        location = headers.get("location")
        if location is None:
            location = headers.get("uri")
            if location is None:
                return None
        url = urljoin(req.full_url, location)
        if urlsplit(url).scheme not in _NETWORK_SCHEMES:
            raise HTTPError(url, code,
                            "%s - Redirection to url '%s' is not allowed" % (msg, url),
                            headers, fp)
        url = quote(url, safe=_KEPT_IN_LOCATION)
        parts = urlsplit(url)
        if parts.netloc and not parts.path:
            # "http://host" and "http://host?q" ask for the root.
            url = urlunsplit(parts._replace(path="/"))
        return url

    def _redirected(self, req, fp, code, msg, headers):
        url = self._next_url(req, fp, code, msg, headers)
        if url is None:
            return None
        follow = self.redirect_request(req, fp, code, msg, headers, url)
        if follow is None:
            return None
        trail = getattr(req, "_trail", None) or _RedirectTrail()
        if not trail.admits(url, self.max_repeats, self.max_redirections):
            raise HTTPError(req.full_url, code, _LOOP_NOTE + msg, headers, fp)
        trail.urls.append(url)
        follow._trail = trail
        # Connections are not reused, so the answer is closed unread.
        fp.close()
        return self.parent.open(follow, timeout=req.timeout)


# One handler method per redirect status, all doing the same.
for _status in sorted(_FOLLOWED):
    setattr(HTTPRedirectHandler, "http_error_%d" % _status,
            HTTPRedirectHandler._redirected)
del _status


class UnknownHandler(BaseHandler):
    """The last resort: refuses every URL scheme no handler took."""

    def unknown_open(self, req):
        raise URLError("unknown url type: %s" % req.type)


# ---- passwords --------------------------------------------------------------

# A URI given to or looked up in a password manager is reduced to a place:
# (host, port, port_written, steps). port is the one the URI writes, else
# the usual one of its scheme, else None; steps is the path cut at "/"
# (a bare "host[:port]" has the path "/"). _covers() is the one rule for
# whether a stored place applies to a looked-up one.

_USUAL_PORTS = {"http": "80", "https": "443"}


def _place(uri):
    if "://" in uri:
        parts = urlsplit(uri)
        authority, path, scheme = parts.netloc, parts.path or "/", parts.scheme
    else:
        authority, path, scheme = uri, "/", ""
    after_bracket = authority.rfind("]") + 1
    colon = authority.rfind(":", after_bracket)
    if colon == -1:
        host, port, written = authority, _USUAL_PORTS.get(scheme), False
    else:
        host, port, written = authority[:colon], authority[colon + 1:], True
    return host, port, written, tuple(path.split("/"))


def _covers(base, place):
    """Whether credentials stored for base apply at place: the same host;
    the same port, unless neither URI wrote one; a path at base's path or
    beneath it (a base path ending in "/" is a directory, met only by
    paths inside it)."""
    if base[0] != place[0]:
        return False
    if base[1] != place[1] and (base[2] or place[2]):
        return False
    steps, wanted = base[3], place[3]
    if steps[-1] == "" and len(steps) > 1:
        return len(wanted) >= len(steps) and wanted[:len(steps) - 1] == steps[:-1]
    return wanted[:len(steps)] == steps


def _uri_list(uri):
    return [uri] if isinstance(uri, str) else list(uri)


class HTTPPasswordMgr:
    """Keeps users and passwords by realm and URI prefix."""

    def __init__(self):
        # Registrations, oldest first: [realms, places, user, password],
        # where realms is the set of realms the entry answers for.
        self._ledger = []

    def _enter(self, realms, uri, user, passwd):
        places = frozenset(_place(one) for one in _uri_list(uri))
        kept = []
        for entry in self._ledger:
            if entry[1] == places:
                # The same URIs given again: the new entry takes over its
                # realms.
                entry[0] = entry[0] - realms
                if not entry[0]:
                    continue
            kept.append(entry)
        kept.append([frozenset(realms), places, user, passwd])
        self._ledger = kept

    def add_password(self, realm, uri, user, passwd):
        """Remember user and passwd for realm at uri (a URI or a sequence
        of URIs); any URI under those prefixes matches."""
        self._enter({realm}, uri, user, passwd)

    def _realms_for(self, realm):
        """The realms whose entries may answer a look-up for realm, the
        preferred first."""
        return (realm,)

    def find_user_password(self, realm, authuri):
        """(user, password) for realm at authuri, or (None, None)."""
        place = _place(authuri)
        for wanted in self._realms_for(realm):
            for realms, places, user, passwd in self._ledger:
                if wanted in realms and any(_covers(base, place) for base in places):
                    return user, passwd
        return None, None


class HTTPPasswordMgrWithDefaultRealm(HTTPPasswordMgr):
    """A password manager where realm None matches any realm."""

    def _realms_for(self, realm):
        # Entries for the named realm first, then those for any realm.
        return (realm,) if realm is None else (realm, None)


class HTTPPasswordMgrWithPriorAuth(HTTPPasswordMgrWithDefaultRealm):
    """Also remembers which URIs are known to want credentials, so they
    can be sent with the first request. Credentials added here answer for
    their realm and for any other: before the server has named its realm
    there is none to look them up by."""

    def __init__(self):
        super().__init__()
        self._verdicts = {}     # place -> bool, the latest set last

    def add_password(self, realm, uri, user, passwd, is_authenticated=False):
        self._enter({realm, None}, uri, user, passwd)
        self.update_authenticated(uri, is_authenticated)

    def update_authenticated(self, uri, is_authenticated=False):
        for one in _uri_list(uri):
            place = _place(one)
            self._verdicts.pop(place, None)
            self._verdicts[place] = is_authenticated

    def is_authenticated(self, authuri):
        # The deepest place covering authuri decides; among equally deep
        # ones, the one set last.
        place = _place(authuri)
        depth, verdict = -1, None
        for base, sure in self._verdicts.items():
            if len(base[3]) >= depth and _covers(base, place):
                depth, verdict = len(base[3]), sure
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


def _challenges_in(headers, field):
    """The challenges of every value of the headers' field."""
    values = headers.get_all(field) if hasattr(headers, "get_all") else None
    if not values:
        one = headers.get(field)
        values = [one] if one else []
    return _Challenge.read_all(values)


class _Party:
    """Who asks for credentials: the header its challenges come in, the
    header the answer goes in."""

    __slots__ = ("asks", "answers")

    def __init__(self, asks, answers):
        self.asks = asks
        self.answers = answers


_SERVER = _Party("www-authenticate", "Authorization")
_PROXY = _Party("proxy-authenticate", "Proxy-authorization")


class _Authenticator:
    """What the Basic and Digest handlers share: the password manager,
    add_password() passed on to it, and sending a request again with an
    answer. A concrete handler names its ``_party``."""

    def _keep_passwords(self, manager):
        self._mgr = HTTPPasswordMgr() if manager is None else manager

    def add_password(self, *args, **kwargs):
        return self._mgr.add_password(*args, **kwargs)

    def _resend(self, req, answer):
        """Open req again, with answer in this party's answer header."""
        req.add_unredirected_header(self._party.answers, answer)
        return self.parent.open(req, timeout=req.timeout)


def _basic_credential(user, password):
    """The Basic answer (RFC 7617) for user and password."""
    token = base64.b64encode(str(user).encode() + b":" + str(password).encode())
    return "Basic " + token.decode("ascii")


def _mark_answered(req, field):
    # The answer header names this request already went out with.
    req._answered = frozenset(getattr(req, "_answered", ())) | {field}


class AbstractBasicAuthHandler(_Authenticator):
    """Answers Basic challenges with a user and password from a password
    manager."""

    _party = _SERVER

    def __init__(self, password_mgr=None):
        self._keep_passwords(password_mgr)

    def http_error_auth_reqed(self, authreq, host, req, headers):
        """Retry req with credentials for the realm named by the headers'
        authreq field (WWW-Authenticate or Proxy-Authenticate); host is
        the URL or host the credentials are looked up for. A request
        is answered once: refused again, the refusal stands."""
        field = self._party.answers
        if field in getattr(req, "_answered", ()):
            return None
        for challenge in _challenges_in(headers, authreq):
            if challenge.scheme != "basic":
                continue
            user, password = self._mgr.find_user_password(
                challenge.params.get("realm"), host)
            if user is not None and password is not None:
                _mark_answered(req, field)
                return self._resend(req, _basic_credential(user, password))
        # No Basic challenge we hold credentials for: another handler, or
        # the error itself, answers.
        return None

    def http_request(self, req):
        mgr = self._mgr
        field = self._party.answers
        if (not req.has_header(field) and hasattr(mgr, "is_authenticated")
                and mgr.is_authenticated(req.full_url)):
            user, password = mgr.find_user_password(None, req.full_url)
            if user is not None and password is not None:
                req.add_unredirected_header(field, _basic_credential(user, password))
                _mark_answered(req, field)
        return req

    def http_response(self, req, response):
        record = getattr(self._mgr, "update_authenticated", None)
        if record is not None:
            # A refusal means the URL needs credentials first; success
            # with ours sent means they are good to send at once next time.
            if response.code == 401:
                record(req.full_url, False)
            elif 200 <= response.code < 300 and req.has_header(self._party.answers):
                record(req.full_url, True)
        return response

    https_request = http_request
    https_response = http_response


class HTTPBasicAuthHandler(AbstractBasicAuthHandler, BaseHandler):
    """Basic authentication with the server (status 401)."""

    def http_error_401(self, req, fp, code, msg, headers):
        return self.http_error_auth_reqed(_SERVER.asks, req.full_url, req, headers)


class ProxyBasicAuthHandler(AbstractBasicAuthHandler, BaseHandler):
    """Basic authentication with a proxy (status 407)."""

    _party = _PROXY

    def http_error_407(self, req, fp, code, msg, headers):
        # The proxy's credentials are stored under its host.
        return self.http_error_auth_reqed(_PROXY.asks, req.host, req, headers)


_DIGESTS = {
    "MD5": hashlib.md5,
    "SHA-256": hashlib.sha256,
}

# How many digest answers may be waiting on their responses at once
# before the handler gives up on a server that keeps asking.
_DIGEST_ROUNDS = 5


class AbstractDigestAuthHandler(_Authenticator):
    """Answers Digest challenges (RFC 7616, qop "auth" or none)."""

    _party = _SERVER

    def __init__(self, password_mgr=None):
        self._keep_passwords(password_mgr)
        self._rounds = 0            # answers sent whose retry is still open
        self._nonce_uses = {}       # nonce -> requests made with it

    def http_error_auth_reqed(self, authreq, host, req, headers):
        """Retry req answering the Digest challenge in the headers'
        authreq field (WWW-Authenticate or Proxy-Authenticate), with
        the credentials stored for host (a URL, or a proxy's host:port)."""
        if self._rounds >= _DIGEST_ROUNDS:
            raise HTTPError(req.full_url, 401, "digest auth failed", headers, None)
        for challenge in _challenges_in(headers, authreq):
            if challenge.scheme != "digest":
                continue
            params = challenge.params
            if self._refused(req, params):
                return None
            answer = self._answer(req, params, host)
            if answer is None:
                continue
            self._rounds += 1
            try:
                return self._resend(req, answer)
            finally:
                self._rounds -= 1
        return None

    def _refused(self, req, params):
        # The nonce we answered comes back, not marked stale: the
        # credentials themselves are wrong.
        sent = req.get_header(self._party.answers, "")
        return (sent.startswith("Digest ")
                and 'nonce="%s"' % params.get("nonce") in sent
                and params.get("stale", "").lower() != "true")

    def _next_count(self, nonce):
        uses = self._nonce_uses
        if nonce not in uses and len(uses) >= 16:
            uses.clear()
        uses[nonce] = uses.get(nonce, 0) + 1
        return uses[nonce]

    def _answer(self, req, params, where):
        realm = params.get("realm")
        nonce = params.get("nonce")
        if realm is None or nonce is None:
            return None
        algorithm = params.get("algorithm", "MD5").upper()
        maker = _DIGESTS.get(algorithm)
        if maker is None:
            raise ValueError("Unsupported digest authentication algorithm %r" % algorithm)
        user, password = self._mgr.find_user_password(realm, where)
        if user is None:
            return None

        def digest(*pieces):
            return maker(":".join(map(str, pieces)).encode()).hexdigest()

        secret = digest(user, realm, password)
        target = digest(req.get_method(), req.selector)
        offered = [q.strip() for q in params.get("qop", "").split(",") if q.strip()]
        fields = ['username="%s"' % user, 'realm="%s"' % realm,
                  'nonce="%s"' % nonce, 'uri="%s"' % req.selector]
        if "auth" in offered:
            count = "%08x" % self._next_count(nonce)
            cnonce = os.urandom(8).hex()
            response = digest(secret, nonce, count, cnonce, "auth", target)
        elif not offered:
            response = digest(secret, nonce, target)
        else:
            raise URLError("qop '%s' is not supported." % params.get("qop"))
        fields.append('response="%s"' % response)
        if "opaque" in params:
            fields.append('opaque="%s"' % params["opaque"])
        fields.append("algorithm=%s" % algorithm)
        if "auth" in offered:
            fields += ["qop=auth", "nc=%s" % count, 'cnonce="%s"' % cnonce]
        return "Digest " + ", ".join(fields)


class HTTPDigestAuthHandler(AbstractDigestAuthHandler, BaseHandler):
    """Digest authentication with the server (status 401). Tried before
    Basic when both handlers are present."""

    handler_order = 490

    def http_error_401(self, req, fp, code, msg, headers):
        return self.http_error_auth_reqed(_SERVER.asks, req.full_url, req, headers)


class ProxyDigestAuthHandler(AbstractDigestAuthHandler, BaseHandler):
    """Digest authentication with a proxy (status 407)."""

    _party = _PROXY
    handler_order = 490

    def http_error_407(self, req, fp, code, msg, headers):
        return self.http_error_auth_reqed(_PROXY.asks, req.host, req, headers)


# ---- proxies ----------------------------------------------------------------

def getproxies_environment():
    """Proxies named by <scheme>_proxy environment variables, as
    {scheme: url}; the "no" entry holds no_proxy. The all-lower-case
    variable decides when it is set (empty means no proxy for that
    scheme); otherwise a non-empty variable in any other case counts.
    Under CGI (REQUEST_METHOD set) only the lower-case http_proxy is
    trusted for http."""
    under_cgi = "REQUEST_METHOD" in os.environ
    decided = {}        # scheme -> value of the lower-case variable
    fallback = {}       # scheme -> value of another spelling
    for name, value in os.environ.items():
        stem, suffix = name[:-6], name[-6:]
        if not stem or suffix.lower() != "_proxy":
            continue
        scheme = stem.lower()
        if name == scheme + "_proxy":
            decided[scheme] = value
        elif value and not (under_cgi and scheme == "http"):
            fallback.setdefault(scheme, value)
    chosen = {scheme: value for scheme, value in fallback.items()
              if scheme not in decided}
    chosen.update((scheme, value) for scheme, value in decided.items() if value)
    return chosen


def getproxies():
    """The proxies to use, from the environment: {scheme: proxy URL}."""
    return getproxies_environment()


def _name_and_port(text):
    """Split "name", "name:port", "[v6]" or "[v6]:port" into the lower-cased
    name (brackets dropped) and the port text (None when none is written).
    A bare IPv6 address, with several colons and no brackets, has no port."""
    text = text.strip().lower()
    if text.startswith("["):
        inside, bracket, after = text[1:].partition("]")
        port = after[1:] if after.startswith(":") else None
        return inside, port or None
    if text.count(":") == 1:
        name, port = text.split(":")
        return name, port or None
    return text, None


def _exempt(rules, host):
    """Whether host ("name" or "name:port") meets one of rules, the pairs
    (suffix, port) read from no_proxy: the host name is the suffix or ends
    in "." plus it, and the rule's port, when it names one, is the host's."""
    name, port = _name_and_port(host)
    for suffix, wanted_port in rules:
        if wanted_port is not None and wanted_port != port:
            continue
        if name == suffix or name.endswith("." + suffix):
            return True
    return False


def proxy_bypass_environment(host, proxies=None):
    """Whether host is in no_proxy: a comma-separated list of host name
    suffixes, each optionally with ":port" appended ("*" alone means every
    host). A leading "." on a suffix changes nothing."""
    if proxies is None:
        proxies = getproxies_environment()
    listed = proxies.get("no", "")
    if listed.strip() == "*":
        return True
    rules = []
    for item in listed.split(","):
        suffix, port = _name_and_port(item)
        suffix = suffix.lstrip(".")
        if suffix:
            rules.append((suffix, port))
    return bool(rules) and _exempt(rules, host)


def proxy_bypass(host):
    """Whether host should be reached without a proxy."""
    return proxy_bypass_environment(host)


class _ProxyEntry:
    """One proxy setting, read once with urllib.parse: ``scheme`` (None
    for a bare "host:port"), ``address`` (the host:port to connect to) and
    ``credential`` (the Basic Proxy-authorization value when the setting
    names a user, else None)."""

    __slots__ = ("scheme", "address", "credential")

    def __init__(self, setting):
        written_scheme = "://" in setting
        parts = urlsplit(setting if written_scheme else "//" + setting)
        self.scheme = parts.scheme if written_scheme else None
        self.address = unquote(parts.netloc.rpartition("@")[2])
        self.credential = None
        if parts.username:
            self.credential = _basic_credential(unquote(parts.username),
                                                unquote(parts.password or ""))

    def send(self, req, opener):
        """Point req at this proxy. A request whose type changes with it
        is opened again by opener; otherwise (tunnelled, or a proxy of
        the request's own scheme) the scheme's handler carries on and the
        result is None."""
        if self.credential is not None:
            req.add_header("Proxy-authorization", self.credential)
        scheme_before = req.type
        req.set_proxy(self.address, self.scheme or scheme_before)
        if req.type != scheme_before:
            return opener.open(req, timeout=req.timeout)
        return None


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
        self._entries = {scheme.lower(): _ProxyEntry(url)
                         for scheme, url in proxies.items() if scheme.lower() != "no"}

    def _goes_direct(self, req):
        # A request already bound for a proxy is left to the handlers of
        # its (new) type; a host in no_proxy is reached directly.
        if getattr(req, "_relay", None) is not None:
            return True
        if not req.host:
            return False
        table = self.proxies if "no" in self.proxies else getproxies_environment()
        return proxy_bypass_environment(req.host, table)

    def default_open(self, req):
        # Runs before any scheme's own open method.
        entry = self._entries.get(req.type)
        if entry is None or self._goes_direct(req):
            return None
        return entry.send(req, self.parent)


# ---- file: and data: --------------------------------------------------------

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
        # The HTTP date format is the server module's; imported here, where
        # it is needed, so that urllib.request does not load the server.
        from http.server import _http_date
        path = url2pathname(req.full_url, require_scheme=True, resolve_host=True)
        try:
            info = os.stat(path)
            kind = _guess_type(path)
            pairs = [("Content-type", kind or "text/plain"),
                     ("Content-length", str(info.st_size)),
                     ("Last-modified", _http_date(info.st_mtime))]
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

# Files urlretrieve() made for callers that named none; urlcleanup() removes
# them.
_made_files = set()

# reporthook() is told this block size whatever the reads return.
_BLOCK_SIZE = 8192


def _copy_blocks(source, target, report, size):
    """Copy source to target a block at a time, calling report(blocks so
    far, block size, size) once before and once after each block; return
    the number of bytes copied."""
    copied = blocks = 0
    report(blocks, _BLOCK_SIZE, size)
    for piece in iter(lambda: source.read(_BLOCK_SIZE), b""):
        target.write(piece)
        copied += len(piece)
        blocks += 1
        report(blocks, _BLOCK_SIZE, size)
    return copied


def _no_report(blocks, block_size, size):
    pass


def urlretrieve(url, filename=None, reporthook=None, data=None):
    """Copy url to filename (a new temporary file when None) and return
    (filename, headers). reporthook(blocks, block size, total size) is
    called before the first block and after each one (total -1 when
    unknown). A local file: URL with no filename is not copied. A body
    shorter than its Content-length raises ContentTooShortError."""
    with urlopen(url, data) as source:
        headers = source.info()
        if not filename and urlsplit(url).scheme == "file":
            return url2pathname(url, require_scheme=True), headers
        declared = headers.get("Content-Length") if headers is not None else None
        size = -1 if declared is None else int(declared)
        if filename:
            target = open(filename, "wb")
        else:
            handle, filename = tempfile.mkstemp()
            _made_files.add(filename)
            target = os.fdopen(handle, "wb")
        with target:
            copied = _copy_blocks(source, target, reporthook or _no_report, size)
    if copied < size:
        raise ContentTooShortError(
            "retrieval incomplete: got only %i out of %i bytes" % (copied, size),
            (filename, headers))
    return filename, headers


def urlcleanup():
    """Remove the temporary files urlretrieve() has made."""
    while _made_files:
        try:
            os.unlink(_made_files.pop())
        except OSError:
            pass


if ssl is None:
    # Without TLS there is no https handler to offer.
    del HTTPSHandler
    __all__.remove("HTTPSHandler")
