"""Helpers for WSGI environ dictionaries."""

# The environ is the plain dict a server hands to an application; every
# function here reads or edits it in place.  Nothing is kept between calls.

from urllib.parse import quote

__all__ = ["FileWrapper", "guess_scheme", "application_uri", "request_uri",
           "shift_path_info", "setup_testing_defaults", "is_hop_by_hop"]


class FileWrapper:
    """Iterate over a file-like object in blocks of blksize bytes.

    The wrapper's close() is the file's own close(), when it has one, so a
    server closes the file through the usual iterable protocol."""

    def __init__(self, filelike, blksize=8192):
        self.filelike = filelike
        self.blksize = blksize
        closer = getattr(filelike, "close", None)
        if closer is not None:
            self.close = closer

    def __iter__(self):
        return self

    def __next__(self):
        block = self.filelike.read(self.blksize)
        if block:
            return block
        raise StopIteration


# The values of the HTTPS variable that mean the request came over TLS.
_HTTPS_ON = ("1", "on", "yes")


def guess_scheme(environ):
    """'https' when the HTTPS variable says so ('on', 'yes' or '1'), else 'http'."""
    return "https" if environ.get("HTTPS") in _HTTPS_ON else "http"


# The port each scheme implies; an URL leaves it out.
_IMPLIED_PORT = {"http": "80", "https": "443"}


def application_uri(environ):
    """The URL of the application itself: scheme, host and SCRIPT_NAME."""
    scheme = environ["wsgi.url_scheme"]
    host = environ.get("HTTP_HOST")
    if not host:
        host = environ["SERVER_NAME"]
        port = environ["SERVER_PORT"]
        if port != _IMPLIED_PORT.get(scheme):
            host = host + ":" + port
    return "%s://%s%s" % (scheme, host,
                          quote(environ.get("SCRIPT_NAME") or "/", encoding="latin1"))


def request_uri(environ, include_query=True):
    """The full URL of the request, with its query string unless
    include_query is false."""
    path = quote(environ.get("PATH_INFO", ""), safe="/;=,", encoding="latin1")
    if not environ.get("SCRIPT_NAME") and path.startswith("/"):
        # application_uri() already ends in the "/" the path starts with.
        path = path[1:]
    text = application_uri(environ) + path
    if include_query and environ.get("QUERY_STRING"):
        text += "?" + environ["QUERY_STRING"]
    return text


def shift_path_info(environ):
    """Move the first segment of PATH_INFO onto SCRIPT_NAME and return it.

    None when PATH_INFO is empty.  Empty and '.' segments before the last one
    are skipped; a PATH_INFO of '/' gives '' and leaves SCRIPT_NAME ending
    in '/'."""
    path = environ.get("PATH_INFO", "")
    if not path:
        return None
    # Whatever stands before the first '/' (normally nothing) stays at the
    # front of PATH_INFO; a path with no '/' at all is one bare segment.
    lead, slash, tail = path.partition("/")
    if not slash:
        lead, tail = "", path
    pieces = tail.split("/")
    final = len(pieces) - 1
    name = None
    remaining = [lead]
    for index, piece in enumerate(pieces):
        if index < final and piece in ("", "."):
            continue        # a doubled '/' or a './' inside the path
        if name is None:
            name = piece
        else:
            remaining.append(piece)
    environ["PATH_INFO"] = "/".join(remaining)
    environ["SCRIPT_NAME"] = _descend(environ.get("SCRIPT_NAME", ""), name)
    return None if name == "." else name


def _descend(mount, step):
    # SCRIPT_NAME once the segment step has moved onto mount.  The joined
    # path is tidied the way posixpath.normpath() tidies a path: '.' and
    # empty parts go, '..' takes back the part before it, and two leading
    # slashes (exactly two) are kept as they are.  An empty step, which
    # comes from a path ending in '/', leaves a '/' at the end.
    joined = mount + "/" + step
    leading = len(joined) - len(joined.lstrip("/"))
    root = "//" if leading == 2 else "/" if leading else ""
    parts = []
    for part in joined.split("/"):
        if part in ("", "."):
            continue
        if part != "..":
            parts.append(part)
        elif parts and parts[-1] != "..":
            parts.pop()
        elif not root:
            parts.append(part)      # a relative mount may climb above itself
    closing = "/" if step == "" else ""
    if parts:
        return root + "/".join(parts) + closing
    # Nothing is left but the root: "//" comes out as "/", "/" as "/" or
    # nothing, a relative mount as ".".
    if root == "//":
        return "/"
    return closing if root else "." + closing


def setup_testing_defaults(environ):
    """Fill in the variables a WSGI environ needs, for tests: only names not
    already present are set."""
    import io
    # Each default is computed from the environ as filled so far, so later
    # entries may build on earlier ones (the port follows the scheme).
    if "SCRIPT_NAME" not in environ and "PATH_INFO" not in environ:
        environ.update(SCRIPT_NAME="", PATH_INFO="/")
    for key, make in _TESTING_DEFAULTS:
        if key not in environ:
            environ[key] = make(environ, io)


_TESTING_DEFAULTS = (
    ("REQUEST_METHOD", lambda env, io: "GET"),
    ("SERVER_PROTOCOL", lambda env, io: "HTTP/1.0"),
    ("SERVER_NAME", lambda env, io: "127.0.0.1"),
    ("HTTP_HOST", lambda env, io: env["SERVER_NAME"]),
    ("wsgi.url_scheme", lambda env, io: guess_scheme(env)),
    ("SERVER_PORT", lambda env, io: _IMPLIED_PORT[env["wsgi.url_scheme"]]),
    ("wsgi.version", lambda env, io: (1, 0)),
    ("wsgi.input", lambda env, io: io.BytesIO()),
    ("wsgi.errors", lambda env, io: io.StringIO()),
    ("wsgi.multithread", lambda env, io: False),
    ("wsgi.multiprocess", lambda env, io: False),
    ("wsgi.run_once", lambda env, io: False),
)


# Headers that describe one connection rather than the message; a WSGI
# application may not set them.
_CONNECTION_HEADERS = frozenset((
    "connection", "keep-alive", "proxy-authenticate", "proxy-authorization",
    "te", "trailers", "transfer-encoding", "upgrade"))


def is_hop_by_hop(header_name):
    """True if header_name is an HTTP/1.1 hop-by-hop header."""
    return header_name.lower() in _CONNECTION_HEADERS
