"""HTTP servers.

HTTPServer and ThreadingHTTPServer accept the connections.
BaseHTTPRequestHandler reads each request, calls the do_<METHOD>() method
named by it, and offers the pieces a reply is made of;
SimpleHTTPRequestHandler answers GET and HEAD from the files of a directory.
Run as a program, the module serves a directory until interrupted.
"""

# How the module is put together
# ------------------------------
# * Wording of replies first: the error page, its content type, and the HTTP
#   dates written in Date and Last-Modified and read from If-Modified-Since
#   (_http_date, _read_http_date).
# * The two servers.
# * BaseHTTPRequestHandler in the order a request meets it: parse_request
#   reads the request line and headers through small readers that raise
#   _Refusal for a request to be answered with an error, and decides from
#   the version and the Connection header whether the connection stays
#   open; then the loop over requests (_next_method finds what answers
#   one), then the reply: its head (status line and headers) grows in
#   _unsent_head until flush_headers() writes it; an error reply adds its
#   page from _error_page(); an HTTP/0.9 request gets the body alone.
#   Logging closes the class; _LOG_ESCAPES keeps control characters out of the log.
# * SimpleHTTPRequestHandler: from URL path to file (translate_path), then
#   send_head() sorts the target into a redirect, a file or a listing and
#   sends the head for it; the listing page is one template filled in.
# * The command line: test() and _main().

import datetime
import html
import http.client
import io
import math
import mimetypes
import os
import posixpath
import re
import shutil
import socket
import socketserver
import sys
import time
import urllib.parse

from http import HTTPStatus

__version__ = "0.6"

__all__ = ["HTTPServer", "ThreadingHTTPServer", "BaseHTTPRequestHandler",
           "SimpleHTTPRequestHandler"]

DEFAULT_ERROR_MESSAGE = """\
<!DOCTYPE HTML>
<html lang="en">
    <head>
        <meta charset="utf-8">
        <title>Error response</title>
    </head>
    <body>
        <h1>Error response</h1>
        <p>Error code: %(code)d</p>
        <p>Message: %(message)s.</p>
        <p>Error code explanation: %(code)s - %(explain)s.</p>
    </body>
</html>
"""

DEFAULT_ERROR_CONTENT_TYPE = "text/html;charset=utf-8"


# ---- dates -------------------------------------------------------------------

_DAY_ABBR = "Mon Tue Wed Thu Fri Sat Sun".split()
_MONTH_ABBR = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
_UTC_ZONES = frozenset(("GMT", "UT", "UTC", "Z", "+0000", "-0000"))


def _http_date(timestamp):
    """IMF-fixdate of a POSIX timestamp, e.g. 'Sun, 06 Nov 1994 08:49:37 GMT'."""
    t = time.gmtime(timestamp)
    return "%s, %02d %s %04d %02d:%02d:%02d GMT" % (
        _DAY_ABBR[t.tm_wday], t.tm_mday, _MONTH_ABBR[t.tm_mon - 1], t.tm_year,
        t.tm_hour, t.tm_min, t.tm_sec)


def _month_number(word):
    # 1 to 12 for a month name (its first three letters decide), else None.
    abbr = word[:3].title()
    if len(abbr) == 3 and abbr in _MONTH_ABBR:
        return _MONTH_ABBR.index(abbr) + 1
    return None


def _read_http_date(text):
    """The POSIX timestamp a date header names, or None when it is not a
    date in universal time.  Takes the IMF-fixdate, the obsolete RFC 850
    form ('Sunday, 06-Nov-94 08:49:37 GMT') and asctime's form."""
    words = text.replace(",", " ").split()
    if words and words[0].isalpha() and _month_number(words[0]) is None:
        del words[0]                         # the day of the week
    if not words:
        return None
    if _month_number(words[0]):              # asctime: Nov  6 08:49:37 1994
        if len(words) != 4:
            return None
        month, day, clock, year = words
        zone = "GMT"
    else:
        if words[0].count("-") == 2:         # RFC 850: 06-Nov-94
            words[:1] = words[0].split("-")
        if len(words) == 4:
            words.append("GMT")
        if len(words) != 5:
            return None
        day, month, year, clock, zone = words
    if zone.upper() not in _UTC_ZONES:
        return None
    month = _month_number(month)
    pieces = clock.split(":")
    numbers = [day, year, *pieces]
    if month is None or len(pieces) != 3 or not all(n.isascii() and n.isdigit() for n in numbers):
        return None
    year = int(year)
    if year < 100:                           # two-digit years
        year += 1900 if year > 68 else 2000
    try:
        moment = datetime.datetime(year, month, int(day), *map(int, pieces),
                                   tzinfo=datetime.timezone.utc)
    except (ValueError, OverflowError):
        return None
    return int(moment.timestamp())


# ---- servers -----------------------------------------------------------------

class HTTPServer(socketserver.TCPServer):
    """A TCP server that also records server_name and server_port."""

    allow_reuse_address = True

    def server_bind(self):
        super().server_bind()
        host, port = self.server_address[:2]
        self.server_name = socket.getfqdn(host)
        self.server_port = port


class ThreadingHTTPServer(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True


# ---- the request handler -----------------------------------------------------

# The longest request line read; a longer one is answered with 414.  Clients
# see where the limit lies, so the value is kept as the one they meet
# elsewhere.
_LONGEST_REQUEST_LINE = 65536

# Log lines show control characters (C0, DEL and C1) as \xNN, and a
# backslash doubled so that the escapes cannot be forged.
def _log_escape_table():
    table = {ord("\\"): "\\\\"}
    for code in range(0xA0):
        if code < 0x20 or code >= 0x7F:
            table[code] = f"\\x{code:02x}"
    return table


_LOG_ESCAPES = _log_escape_table()


# The version word of a request line.  A number longer than ten digits is
# refused (400) rather than turned into a huge int; the bound shows in
# which requests are refused, so it is kept as clients meet it elsewhere.
_VERSION_WORD = re.compile(r"HTTP/([0-9]{1,10})\.([0-9]{1,10})")


class _Refusal(Exception):
    """Raised while a request is read when it is to be answered with an
    error; its args are those for send_error()."""


def _request_version(word):
    # (major, minor) of the version word of a request line, for a version
    # this server speaks.
    found = _VERSION_WORD.fullmatch(word)
    if found is None:
        raise _Refusal(HTTPStatus.BAD_REQUEST, "Bad request version (%r)" % word)
    number = int(found[1]), int(found[2])
    if number >= (2, 0):
        raise _Refusal(HTTPStatus.HTTP_VERSION_NOT_SUPPORTED,
                       "Invalid HTTP version (%s)" % word[5:])
    return number


def _one_leading_slash(path):
    # URL parsers, and browsers following a redirect, read '//name/...' as
    # a host name; the run of slashes a path opens with is cut to one.
    extra = len(path) - len(path.lstrip("/")) - 1
    return path[extra:] if extra > 0 else path


class BaseHTTPRequestHandler(socketserver.StreamRequestHandler):
    """Reads HTTP requests from a connection and calls do_<COMMAND>() for
    each; those methods answer through send_response(), send_header(),
    end_headers() and wfile.  The parsed request is in command, path,
    request_version and headers."""

    sys_version = "Python/" + sys.version.split()[0]
    server_version = "BaseHTTP/" + __version__
    error_message_format = DEFAULT_ERROR_MESSAGE
    error_content_type = DEFAULT_ERROR_CONTENT_TYPE
    # The version the replies speak; from HTTP/1.1 on a connection can carry
    # several requests, so every reply must then give its Content-Length.
    protocol_version = "HTTP/1.0"
    default_request_version = "HTTP/0.9"
    MessageClass = http.client.HTTPMessage
    responses = {status: (status.phrase, status.description) for status in HTTPStatus}


    # Reading a request.

    def parse_request(self):
        """Parse raw_requestline and the headers after it into command, path,
        request_version and headers.  On a bad request an error reply has been
        sent and False is returned."""
        # Until the line proves otherwise: close after this request, HTTP
        # version as a bare request would have it, no command.
        self.close_connection = True
        self.request_version = self.default_request_version
        self.command = None
        self.requestline = self.raw_requestline.decode("latin-1").rstrip("\r\n")
        try:
            version = self._read_request_line(self.requestline.split())
            if version is None:
                return False             # a blank line: nothing to answer
            self.headers = self._read_headers()
        except _Refusal as refusal:
            self.send_error(*refusal.args)
            return False
        speaks_11 = self.protocol_version >= "HTTP/1.1"
        self.close_connection = not self._stays_open(version, speaks_11)
        if (speaks_11 and version >= (1, 1)
                and self.headers.get("Expect", "").lower() == "100-continue"):
            return self.handle_expect_100()
        return True

    def _read_request_line(self, words):
        # Stores command, path and request_version from the words of the
        # request line and returns its (major, minor) version; None for a
        # blank line.  The version word is judged before the number of
        # words, so a bad version is what a line with both faults is
        # refused for.
        if not words:
            return None
        if len(words) >= 3:
            version = _request_version(words[-1])
            self.request_version = words[-1]
        else:
            version = (0, 9)             # 'GET path': no version word
        if not 2 <= len(words) <= 3:
            raise _Refusal(HTTPStatus.BAD_REQUEST,
                           "Bad request syntax (%r)" % self.requestline)
        if len(words) == 2 and words[0] != "GET":
            raise _Refusal(HTTPStatus.BAD_REQUEST,
                           "Bad HTTP/0.9 request type (%r)" % words[0])
        self.command = words[0]
        self.path = _one_leading_slash(words[1])
        return version

    def _read_headers(self):
        try:
            return http.client.parse_headers(self.rfile, self.MessageClass)
        except http.client.HTTPException as err:
            if isinstance(err, http.client.LineTooLong):
                what = "Line too long"
            else:
                what = "Too many headers"
            raise _Refusal(HTTPStatus.REQUEST_HEADER_FIELDS_TOO_LARGE, what, str(err))

    def _stays_open(self, version, speaks_11):
        # Whether the connection carries another request after this one.
        # A Connection header decides when it names close or (with replies
        # in HTTP/1.1) keep-alive; otherwise HTTP/1.1 requests keep it
        # open when the replies speak HTTP/1.1 as well.
        asked = self.headers.get("Connection", "").lower()
        if asked == "close":
            return False
        if asked == "keep-alive" and speaks_11:
            return True
        return speaks_11 and version >= (1, 1)

    def handle_expect_100(self):
        """Answer 'Expect: 100-continue' with '100 Continue'.  A subclass may
        refuse the request instead: send an error and return False."""
        self.send_response_only(HTTPStatus.CONTINUE)
        self.end_headers()
        return True

    def handle_one_request(self):
        """Read one request and call its do_<COMMAND>() method."""
        try:
            answer = self._next_method()
            if answer is not None:
                answer()
                self.wfile.flush()
        except TimeoutError as err:
            self.log_error("Request timed out: %r", err)
            self.close_connection = True

    def _next_method(self):
        # Reads the next request and returns the do_ method that answers
        # it.  None means there is nothing to run: the client hung up, or
        # the request has been refused with an error reply.
        #
        # Nothing of the request is known until its line is parsed; an
        # error sent before that is logged with an empty request line and
        # goes out with a status line.
        self.requestline = self.request_version = self.command = ""
        self.raw_requestline = self.rfile.readline(_LONGEST_REQUEST_LINE + 1)
        if not self.raw_requestline:
            self.close_connection = True
            return None
        if len(self.raw_requestline) > _LONGEST_REQUEST_LINE:
            self.send_error(HTTPStatus.REQUEST_URI_TOO_LONG)
            return None
        if not self.parse_request():
            return None
        answer = getattr(self, "do_" + self.command, None)
        if answer is None:
            self.send_error(HTTPStatus.NOT_IMPLEMENTED,
                            "Unsupported method (%r)" % self.command)
        return answer

    def handle(self):
        """Serve requests until the connection is to close.  Each request
        starts out closing it; the request and its reply may say otherwise."""
        while True:
            self.close_connection = True
            self.handle_one_request()
            if self.close_connection:
                return

    # Writing the reply.
    #
    # The status line and header lines of a reply pile up, already encoded,
    # in _unsent_head (an immutable bytes value that each line replaces with
    # a longer one; a reply head is a handful of short lines) until
    # flush_headers() writes them.  A request in HTTP/0.9 is answered with
    # the body alone, so for it nothing is added.  Header text goes out as
    # ISO-8859-1, the character set of HTTP/1.x header fields.

    # The codes after which send_error() sends no page: 1xx (checked apart),
    # 204 and 304, which never carry a body, and 205, which tells the client
    # to clear its view and so has nothing to show.
    _NO_PAGE_CODES = frozenset((HTTPStatus.NO_CONTENT, HTTPStatus.RESET_CONTENT,
                                HTTPStatus.NOT_MODIFIED))

    # What a Connection header sent in a reply means for close_connection.
    _CONNECTION_MEANS_CLOSE = {"close": True, "keep-alive": False}

    def send_error(self, code, message=None, explain=None):
        """Reply with an error: the status line, 'Connection: close', and an
        HTML page about the error unless the code or a HEAD request rules a
        body out.  message and explain default to the code's own texts, or
        to '???' for a code this handler has no texts for."""
        known = self.responses.get(code)
        if message is None:
            message = known[0] if known else "???"
        if explain is None:
            explain = known[1] if known else "???"
        self.log_error("code %d, message %s", code, message)
        page = self._error_page(code, message, explain)
        self.send_response(code, message)
        self.send_header("Connection", "close")
        if page is not None:
            self.send_header("Content-Type", self.error_content_type)
            self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        if page and self.command != "HEAD":
            self.wfile.write(page)

    def _error_page(self, code, message, explain):
        # The encoded error page for send_error(), or None for a code whose
        # reply has no body.  The texts are escaped, since a message may
        # quote the request.  The page is UTF-8 as error_content_type says;
        # a character UTF-8 cannot hold (a lone surrogate) becomes an HTML
        # character reference.
        if code < 200 or code in self._NO_PAGE_CODES:
            return None
        fields = {"code": code,
                  "message": html.escape(message, quote=False),
                  "explain": html.escape(explain, quote=False)}
        return (self.error_message_format % fields).encode("utf-8", "xmlcharrefreplace")

    def send_response(self, code, message=None):
        """Log the request, then add the status line and the Server and
        Date headers to the reply head."""
        self.log_request(code)
        self.send_response_only(code, message)
        self.send_header("Server", self.version_string())
        self.send_header("Date", self.date_time_string())

    _unsent_head = b""

    def _add_head_line(self, line):
        if self.request_version != "HTTP/0.9":
            self._unsent_head += line.encode("iso-8859-1") + b"\r\n"

    def send_response_only(self, code, message=None):
        """Add the status line alone to the reply head.  Without message the
        code's own phrase is used (none for a code this handler does not know)."""
        if message is None:
            known = self.responses.get(code)
            message = known[0] if known else ""
        self._add_head_line("%s %d %s" % (self.protocol_version, code, message))

    def send_header(self, keyword, value):
        """Add a header line to the reply head.  A Connection header of close
        or keep-alive also settles whether the connection stays open."""
        self._add_head_line("%s: %s" % (keyword, value))
        if keyword.lower() == "connection":
            meaning = self._CONNECTION_MEANS_CLOSE.get(str(value).strip().lower())
            if meaning is not None:
                self.close_connection = meaning

    def end_headers(self):
        """Close the reply head with its blank line and send it."""
        self._add_head_line("")
        self.flush_headers()

    def flush_headers(self):
        """Write what the reply head holds so far to wfile and empty it."""
        head, self._unsent_head = self._unsent_head, b""
        if head:
            self.wfile.write(head)

    def version_string(self):
        return self.server_version + " " + self.sys_version

    def date_time_string(self, timestamp=None):
        """The HTTP date of timestamp, by default of now."""
        return _http_date(time.time() if timestamp is None else timestamp)

    # Logging.

    def log_request(self, code="-", size="-"):
        """Log the request line with the status code of its reply."""
        # str() of an HTTPStatus is its number, as for a plain int.
        self.log_message('"%s" %s %s', self.requestline, str(code), str(size))

    def log_error(self, format, *args):
        self.log_message(format, *args)

    def log_message(self, format, *args):
        """Write 'address - - [time] message' to standard error."""
        text = (format % args).translate(_LOG_ESCAPES)
        sys.stderr.write("%s - - [%s] %s\n"
                         % (self.address_string(), self.log_date_time_string(), text))

    def log_date_time_string(self):
        """Local time for the log, e.g. '06/Nov/1994 08:49:37'."""
        now = time.localtime()
        # The month comes from the table, not from strftime's %b, so that
        # the log reads the same under every locale.
        day = f"{now.tm_mday:02}/{_MONTH_ABBR[now.tm_mon - 1]}/{now.tm_year:04}"
        return day + time.strftime(" %H:%M:%S", now)

    def address_string(self):
        return self.client_address[0]


# ---- serving files -----------------------------------------------------------

_QUERY_OR_FRAGMENT = re.compile(r"[?#]")


def _unquote_url(text):
    # Percent escapes read as UTF-8.  Escaped surrogates are let through,
    # since they may stand for the bytes of a file name that is no UTF-8;
    # escapes that are no UTF-8 at all show each bad byte as U+FFFD.
    for errors in ("surrogatepass", "replace"):
        try:
            return urllib.parse.unquote(text, errors=errors)
        except UnicodeDecodeError:
            continue


def _one_name(name):
    # Whether a piece of a URL path is a single file name to the system;
    # one that holds a separator or drive of the system's own is dropped.
    return os.path.basename(name) == name


# A suffix mimetypes reads as a compression (an encoding of the content)
# would otherwise be typed by what the compressed file holds: 'x.tar.gz' as
# a tar archive.  This server sends files as they are, with no
# Content-Encoding, so each such suffix is typed as the compressed file
# itself: by the format's own media type where it has a common one, else as
# plain octets.
_COMPRESSED_FILE_TYPES = {
    "gzip": "application/gzip",
    "bzip2": "application/x-bzip2",
    "xz": "application/x-xz",
}


def _compression_suffix_types():
    return {suffix: _COMPRESSED_FILE_TYPES.get(coding, "application/octet-stream")
            for suffix, coding in mimetypes.encodings_map.items()}


_LISTING_PAGE = """\
<!DOCTYPE HTML>
<html lang="en">
<head>
<meta charset="{charset}">
<meta name="color-scheme" content="light dark">
<title>{title}</title>
</head>
<body>
<h1>{title}</h1>
<hr>
<ul>
{entries}
</ul>
<hr>
</body>
</html>
"""


class SimpleHTTPRequestHandler(BaseHTTPRequestHandler):
    """Answers GET and HEAD with the files under directory (by default the
    current directory when the handler is made).  A directory is answered
    with its index page if it has one, else with a listing."""

    server_version = "SimpleHTTP/" + __version__
    index_pages = ("index.html", "index.htm")
    # Types chosen here before mimetypes is asked.
    extensions_map = _compression_suffix_types()

    def __init__(self, *args, directory=None, **kwargs):
        self.directory = os.fspath(os.getcwd() if directory is None else directory)
        super().__init__(*args, **kwargs)

    def do_GET(self):
        body = self.send_head()
        if body is not None:
            try:
                self.copyfile(body, self.wfile)
            finally:
                body.close()

    def do_HEAD(self):
        body = self.send_head()
        if body is not None:
            body.close()

    def translate_path(self, path):
        """The file path under self.directory that a URL path names.  The
        query and fragment are dropped; '..' takes back the name before it
        but never climbs out of the directory, and empty and '.' names are
        skipped.  A path ending in '/' maps to one ending in '/'."""
        url_path = _QUERY_OR_FRAGMENT.split(path, maxsplit=1)[0]
        names = []
        for name in _unquote_url(url_path).split("/"):
            if name == os.pardir:
                del names[-1:]
            elif name not in ("", os.curdir) and _one_name(name):
                names.append(name)
        mapped = os.path.join(self.directory, *names)
        return mapped + "/" if url_path.endswith("/") else mapped

    def send_head(self):
        """Send the status line and headers for GET or HEAD.  Return an open
        binary file with the body to send, or None when there is no body
        (an error, a redirect, or '304 Not Modified')."""
        target = self.translate_path(self.path)
        if os.path.isdir(target):
            url = urllib.parse.urlsplit(self.path)
            if not url.path.endswith("/"):
                # Relative links in the directory's page resolve inside it
                # only from a URL ending in '/'; the client is sent there.
                self.send_response(HTTPStatus.MOVED_PERMANENTLY)
                self.send_header("Location", url._replace(path=url.path + "/").geturl())
                self.send_header("Content-Length", "0")
                self.end_headers()
                return None
            candidates = (os.path.join(target, name) for name in self.index_pages)
            index = next(filter(os.path.isfile, candidates), None)
            if index is None:
                return self.list_directory(target)
            target = index
        elif target.endswith("/"):
            # 'name/' names a directory; for a file it names nothing.
            target = None
        return self._send_file(target)

    def _send_file(self, target):
        # Head of the reply for the file target (None when there is no such
        # file); returns the file opened for its body, or None when no
        # body follows.
        try:
            body = open(target, "rb") if target is not None else None
        except OSError:
            body = None
        if body is None:
            self.send_error(HTTPStatus.NOT_FOUND, "File not found")
            return None
        try:
            facts = os.fstat(body.fileno())
            if self._client_copy_is_current(facts.st_mtime):
                self.send_response(HTTPStatus.NOT_MODIFIED)
                self.end_headers()
                body.close()
                return None
            self.send_response(HTTPStatus.OK)
            self.send_header("Content-Type", self.guess_type(target))
            self.send_header("Content-Length", str(facts.st_size))
            self.send_header("Last-Modified", self.date_time_string(facts.st_mtime))
            self.end_headers()
        except BaseException:
            body.close()
            raise
        return body

    def _client_copy_is_current(self, mtime):
        # Whether If-Modified-Since shows the client holds the file as it
        # is now.  HTTP has a recipient ignore If-Modified-Since whenever
        # If-None-Match is present; this server makes no entity tags, so it
        # then sends the file.  Header dates count whole seconds.
        if "If-None-Match" in self.headers:
            return False
        asked = self.headers.get("If-Modified-Since")
        since = None if asked is None else _read_http_date(asked)
        return since is not None and math.floor(mtime) <= since

    def list_directory(self, path):
        """Send the headers of an HTML page listing the directory path and
        return the page as a binary file; None after an error reply."""
        try:
            names = os.listdir(path)
        except OSError:
            self.send_error(HTTPStatus.NOT_FOUND, "No permission to list directory")
            return None
        # Case does not decide the order unless it is all that differs.
        names.sort(key=lambda name: (name.casefold(), name))
        entries = []
        for name in names:
            full = os.path.join(path, name)
            # A directory's link ends in '/', so that relative links in its
            # own listing work.  A symbolic link is shown with '@' after its
            # name; it links as what it points at.
            link = name + "/" if os.path.isdir(full) else name
            label = name + "@" if os.path.islink(full) else link
            entries.append('<li><a href="%s">%s</a></li>'
                           % (urllib.parse.quote(link, errors="surrogatepass"),
                              html.escape(label, quote=False)))
        charset = sys.getfilesystemencoding()
        title = "Directory listing for " + html.escape(_unquote_url(self.path), quote=False)
        page = _LISTING_PAGE.format(charset=charset, title=title,
                                    entries="\n".join(entries))
        # Names that are no text in the file system's encoding go back out
        # as the bytes they were.
        data = page.encode(charset, "surrogateescape")
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", "text/html; charset=%s" % charset)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        return io.BytesIO(data)

    def copyfile(self, source, outputfile):
        """Copy the whole of the readable file source to outputfile."""
        shutil.copyfileobj(source, outputfile)

    def guess_type(self, path):
        """The Content-Type for path: from extensions_map (as written, then
        in lower case), else from mimetypes, else application/octet-stream."""
        extension = posixpath.splitext(path)[1]
        for key in (extension, extension.lower()):
            if key in self.extensions_map:
                return self.extensions_map[key]
        guessed, _ = mimetypes.guess_file_type(path)
        return guessed or "application/octet-stream"


# ---- the command line --------------------------------------------------------

def test(HandlerClass=BaseHTTPRequestHandler, ServerClass=ThreadingHTTPServer,
         protocol="HTTP/1.0", port=8000, bind=None):
    """Serve HTTP on port (on every interface, or on the address bind) until
    interrupted; what running the module does."""
    family, _, _, _, address = socket.getaddrinfo(
        bind, port, type=socket.SOCK_STREAM, flags=socket.AI_PASSIVE)[0]
    if family != ServerClass.address_family or family == socket.AF_INET6:
        ServerClass = _server_for_family(ServerClass, family)
    HandlerClass.protocol_version = protocol
    with ServerClass(address, HandlerClass) as server:
        bound = server.socket.getsockname()
        host, port = bound[0], bound[1]
        # An IPv6 address is bracketed in the URL.
        link_host = f"[{host}]" if server.socket.family == socket.AF_INET6 else host
        print(f"Serving HTTP on {host} port {port} (http://{link_host}:{port}/) ...")
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            print("\nKeyboard interrupt received, exiting.")
            sys.exit(0)


def _server_for_family(base, family):
    # A subclass of base on the address family asked for.  An IPv6 server
    # bound to every interface also takes IPv4 clients where the system
    # allows it.
    class Server(base):
        address_family = family

        def server_bind(self):
            if family == socket.AF_INET6 and not self.server_address[0].strip("[:0]"):
                try:
                    self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
                except (AttributeError, OSError):
                    pass
            super().server_bind()

    Server.__name__ = Server.__qualname__ = base.__name__
    return Server


def _main(argv=None):
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("-b", "--bind", metavar="ADDRESS",
                        help="bind to this address (default: all interfaces)")
    parser.add_argument("-d", "--directory", default=os.getcwd(),
                        help="serve this directory (default: current directory)")
    parser.add_argument("-p", "--protocol", metavar="VERSION", default="HTTP/1.0",
                        help="conform to this HTTP version (default: %(default)s)")
    parser.add_argument("port", default=8000, type=int, nargs="?",
                        help="bind to this port (default: %(default)s)")
    options = parser.parse_args(argv)

    class Handler(SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=options.directory, **kwargs)

    test(HandlerClass=Handler, ServerClass=ThreadingHTTPServer,
         protocol=options.protocol, port=options.port, bind=options.bind)


if __name__ == "__main__":
    _main()
