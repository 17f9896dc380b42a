"""XML-RPC servers: SimpleXMLRPCServer answers XML-RPC requests over HTTP,
CGIXMLRPCRequestHandler answers one request as a CGI program.

    def greet(name):
        return "Hello, " + name

    with SimpleXMLRPCServer(("127.0.0.1", 8080)) as server:
        server.register_function(greet)
        server.serve_forever()
"""

# A dispatcher keeps what can be called: `funcs` maps a method name to a
# callable, and one `instance` may answer every other name (through its
# own _dispatch() or, failing that, through its attributes).  Every call,
# system.multicall's included, goes through the dispatcher's
# _dispatch(method, params); subclasses override that method to watch or
# change calls, so its name and arguments are part of what this module
# offers.  _answer_body() is the whole round trip for one request body:
# read the call, run it, and encode the answer, a failure becoming a
# fault.
#
# Over HTTP the request handler first asks its server which dispatcher
# serves the path the body was posted to (_dispatcher_for): a plain
# server serves every path itself, a multi-path server looks the path up
# among its dispatchers and raises KeyError for one it does not have,
# which the handler answers as a fault.  The chosen dispatcher then
# answers the body.  A request body whose Content-Encoding cannot be
# undone is answered by decode_request_content() itself, which then
# gives None.
#
# The documenting servers build one HTML page from the method names that
# system.listMethods gives, each with its signature (when it can be read)
# and its help text.

import html
import http.server
import inspect
import os
import re
import socketserver
import sys

from xmlrpc.client import Fault, dumps, gzip_decode, gzip_encode, loads

__all__ = ["SimpleXMLRPCServer", "SimpleXMLRPCRequestHandler",
           "SimpleXMLRPCDispatcher", "MultiPathXMLRPCServer",
           "CGIXMLRPCRequestHandler", "resolve_dotted_attribute",
           "list_public_methods",
           "DocXMLRPCServer", "DocXMLRPCRequestHandler",
           "DocCGIXMLRPCRequestHandler", "ServerHTMLDoc", "XMLRPCDocGenerator"]


def _fault_for(error):
    # How an error raised while answering a call reaches the client: a
    # Fault as it is, anything else as fault 1 naming its type.
    if isinstance(error, Fault):
        return error
    return Fault(1, "%s:%s" % (type(error), error))


class SimpleXMLRPCDispatcher:
    """Holds the registered functions and instance and runs the calls of
    XML-RPC requests against them."""

    def __init__(self, allow_none=False, encoding=None, use_builtin_types=False):
        self.funcs = {}
        self.instance = None
        self.allow_dotted_names = False
        self.allow_none = allow_none
        self.encoding = encoding or "utf-8"
        self.use_builtin_types = use_builtin_types

    # ---- registering

    def register_function(self, function=None, name=None):
        """Make function callable as name (by default its __name__).
        Without function, return a decorator registering what it decorates."""
        if function is None:
            return lambda function: self.register_function(function, name)
        self.funcs[function.__name__ if name is None else name] = function
        return function

    def register_instance(self, instance, allow_dotted_names=False):
        """Let instance answer the names no registered function has.

        If it has a _dispatch(method, params) method, that is called;
        otherwise the method name is looked up as an attribute (a dotted
        name only with allow_dotted_names, which lets clients reach any
        object reachable from instance: use it with trusted clients only).
        Names starting with '_' are never looked up."""
        self.instance = instance
        self.allow_dotted_names = allow_dotted_names

    def register_introspection_functions(self):
        """Offer system.listMethods, system.methodHelp and system.methodSignature."""
        for name, answer in (("listMethods", self.system_listMethods),
                             ("methodHelp", self.system_methodHelp),
                             ("methodSignature", self.system_methodSignature)):
            self.funcs["system." + name] = answer

    def register_multicall_functions(self):
        """Offer system.multicall, which runs several calls in one request."""
        self.funcs["system.multicall"] = self.system_multicall

    # ---- running calls

    def _dispatch(self, method, params):
        """Run one call: a registered function, else through the registered
        instance.  Every call of a request goes through here, so this is
        the method a subclass overrides to see them all."""
        handover = self._instance_hook(method, "_dispatch")
        if handover is not None:
            return handover(method, params)
        target = self._target_of(method)
        if target is None:
            raise Exception('method "%s" is not supported' % method)
        return target(*params)

    def _instance_hook(self, method, hook):
        # The registered instance's own method named hook (its _dispatch or
        # _methodHelp), which takes over a method name that no registered
        # function has; None when there is nothing to hand over to.
        if method in self.funcs or self.instance is None:
            return None
        return getattr(self.instance, hook, None)

    def _target_of(self, method):
        # The registered function, or attribute of the registered instance,
        # that a call of method would run; None when that is not known
        # before the call (an instance with _dispatch decides then).
        if method in self.funcs:
            return self.funcs[method]
        owner = self.instance
        if owner is None or hasattr(owner, "_dispatch"):
            return None
        try:
            return resolve_dotted_attribute(owner, method, self.allow_dotted_names)
        except AttributeError:
            return None

    def _encode_answer(self, answer):
        # A methodResponse document (bytes) for a one-value tuple or a Fault.
        text = dumps(answer, methodresponse=True, allow_none=self.allow_none,
                     encoding=self.encoding)
        return text.encode(self.encoding, "xmlcharrefreplace")

    def _answer_body(self, body):
        # The response (bytes) to the request body.
        try:
            params, method = loads(body, use_builtin_types=self.use_builtin_types)
            # Encoding the result can fail too; that is reported as a fault.
            return self._encode_answer((self._dispatch(method, params),))
        except Exception as error:
            return self._encode_answer(_fault_for(error))

    # ---- the system.* methods

    def system_listMethods(self):
        """The sorted names of every method this server answers."""
        return sorted(set(self.funcs).union(self._instance_names()))

    def _instance_names(self):
        # The method names the registered instance answers, as far as they
        # are known before a call: an instance with _dispatch and no
        # _listMethods keeps them to itself.
        owner = self.instance
        if owner is None:
            return ()
        if hasattr(owner, "_listMethods"):
            return owner._listMethods()
        if hasattr(owner, "_dispatch"):
            return ()
        return list_public_methods(owner)

    def system_methodHelp(self, method_name):
        """The documentation of method_name, or '' when it has none."""
        helper = self._instance_hook(method_name, "_methodHelp")
        if helper is not None:
            return helper(method_name)
        target = self._target_of(method_name)
        return "" if target is None else inspect.getdoc(target) or ""

    def system_methodSignature(self, method_name):
        """Signatures are not offered."""
        return "signatures not supported"

    def system_multicall(self, call_list):
        """Run each {'methodName': ..., 'params': [...]} of call_list.  Each
        result is a one-element list, or a fault struct for a call that
        failed."""
        answers = []
        for call in call_list:
            try:
                answers.append([self._dispatch(call["methodName"], call["params"])])
            except Exception as error:
                fault = _fault_for(error)
                answers.append({"faultCode": fault.faultCode,
                                "faultString": fault.faultString})
        return answers


def resolve_dotted_attribute(obj, attr, allow_dotted_names=True):
    """Look attr up on obj; with allow_dotted_names, a dotted attr is
    followed one name at a time.  A name starting with '_' is refused with
    AttributeError."""
    names = attr.split(".") if allow_dotted_names else (attr,)
    for name in names:
        if name.startswith("_"):
            raise AttributeError('attempt to access private attribute "%s"' % name)
        obj = getattr(obj, name)
    return obj


def list_public_methods(obj):
    """The names of obj's callable attributes not starting with '_'."""
    return [name for name in dir(obj)
            if not name.startswith("_") and callable(getattr(obj, name))]


class CGIXMLRPCRequestHandler(SimpleXMLRPCDispatcher):
    """Answers one XML-RPC request in a CGI program: the request on
    standard input, the response on standard output."""

    def __init__(self, allow_none=False, encoding=None, use_builtin_types=False):
        SimpleXMLRPCDispatcher.__init__(self, allow_none, encoding, use_builtin_types)

    def handle_xmlrpc(self, request_text):
        """Write the CGI response to the XML-RPC request request_text."""
        reply = self._answer_body(request_text)
        self._emit("Content-Type: text/xml\nContent-Length: %d\n\n" % len(reply), reply)

    def handle_get(self):
        """Answer a GET, which XML-RPC does not use, with 400 Bad Request."""
        phrase, explain = http.server.BaseHTTPRequestHandler.responses[400]
        page = (http.server.DEFAULT_ERROR_MESSAGE
                % {"code": 400, "message": phrase, "explain": explain}).encode("utf-8")
        head = ("Status: 400 %s\nContent-Type: %s\nContent-Length: %d\n\n"
                % (phrase, http.server.DEFAULT_ERROR_CONTENT_TYPE, len(page)))
        self._emit(head, page)

    def handle_request(self, request_text=None):
        """Answer the request of this CGI run, read from standard input
        unless request_text is given."""
        if request_text is None:
            if os.environ.get("REQUEST_METHOD") == "GET":
                self.handle_get()
                return
            # Without a usable CONTENT_LENGTH the body runs to the end of input.
            size = os.environ.get("CONTENT_LENGTH", "").strip()
            request_text = sys.stdin.buffer.read(int(size) if size.isdigit() else -1)
        self.handle_xmlrpc(request_text)

    @staticmethod
    def _emit(head, body):
        out = sys.stdout
        out.write(head)
        out.flush()
        out.buffer.write(body)
        out.buffer.flush()


# ---- serving over HTTP

# Request bodies are read in steps of at most this many bytes.
_READ_STEP = 1 << 16


class SimpleXMLRPCRequestHandler(http.server.BaseHTTPRequestHandler):
    """Answers XML-RPC POST requests on the paths in rpc_paths."""

    # Paths requests may be posted to; an empty tuple accepts every path.
    rpc_paths = ("/", "/RPC2")
    # Responses longer than this are gzip-compressed for clients that
    # accept it; None turns compression off.
    encode_threshold = 1400

    def do_POST(self):
        """Read the XML-RPC request, run it and send the response."""
        if not self.is_rpc_path_valid():
            self.report_404()
            return
        try:
            size = int(self.headers.get("content-length"))
        except (TypeError, ValueError):
            self._send_body(411, b"Length Required")
            return
        try:
            data = self.decode_request_content(self._read_body(size))
            if data is None:
                return          # already answered with an error status
            reply = self._reply_to(data)
        except Exception:
            # The dispatcher turns method errors into faults; this is an
            # error of the server itself, answered with an empty page.
            self._send_body(500, b"", None)
            return
        packed = self._gzipped(reply)
        self.send_response(200)
        self.send_header("Content-type", "text/xml")
        if packed is not None:
            reply = packed
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def _reply_to(self, data):
        # The response document to the request body data, from the
        # dispatcher serving this request's path.  A path the server has
        # no dispatcher for is answered with a fault naming the KeyError.
        server = self.server
        try:
            dispatcher = server._dispatcher_for(self.path)
        except KeyError as missing:
            return server._encode_answer(_fault_for(missing))
        return dispatcher._answer_body(data)

    def is_rpc_path_valid(self):
        """Whether requests may be posted to this request's path."""
        return not self.rpc_paths or self.path in self.rpc_paths

    def report_404(self):
        self._send_body(404, b"No such page")

    def decode_request_content(self, data):
        """The request body with its Content-Encoding undone.  A body that
        cannot be decoded is answered here with an error status and an
        empty body, and None is returned."""
        coding = self.headers.get("content-encoding", "identity").lower()
        if coding == "identity":
            return data
        failure = (501, "encoding %r not supported" % coding)
        if coding == "gzip":
            try:
                return gzip_decode(data)
            except ValueError:
                failure = (400, "error decoding gzip content")
            except NotImplementedError:   # no gzip module
                pass
        self.send_response(*failure)
        self.send_header("Content-length", "0")
        self.end_headers()
        return None

    def accept_encodings(self):
        """The Accept-Encoding header as a dict from coding to quality."""
        offered = {}
        for item in self.headers.get("Accept-Encoding", "").split(","):
            coding, _, params = item.strip().partition(";")
            coding = coding.strip().lower()
            if not coding:
                continue
            quality = 1.0
            params = params.strip()
            if params.startswith("q="):
                try:
                    quality = float(params[2:])
                except ValueError:
                    quality = 0.0
            offered[coding] = quality
        return offered

    def log_request(self, code="-", size="-"):
        """Log the request when the server's logRequests is true."""
        if self.server.logRequests:
            super().log_request(code, size)

    def _read_body(self, size):
        # The body grows as bytes arrive, so a Content-Length far beyond
        # what the client sends costs no memory up front.
        body = bytearray()
        while len(body) < size:
            piece = self.rfile.read(min(size - len(body), _READ_STEP))
            if not piece:
                break
            body += piece
        return bytes(body)

    def _gzipped(self, reply):
        # The compressed reply when it is long enough and the client takes
        # gzip; else None.
        limit = self.encode_threshold
        if limit is None or len(reply) <= limit:
            return None
        if self.accept_encodings().get("gzip", 0) <= 0:
            return None
        try:
            return gzip_encode(reply)
        except NotImplementedError:   # no gzip module
            return None

    def _send_body(self, code, body, content_type="text/plain"):
        self.send_response(code)
        if content_type is not None:
            self.send_header("Content-type", content_type)
        self.send_header("Content-length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)


class SimpleXMLRPCServer(socketserver.TCPServer, SimpleXMLRPCDispatcher):
    """A TCP server answering XML-RPC over HTTP with the functions and
    instance registered on it."""

    allow_reuse_address = True

    def __init__(self, addr, requestHandler=SimpleXMLRPCRequestHandler,
                 logRequests=True, allow_none=False, encoding=None,
                 bind_and_activate=True, use_builtin_types=False):
        self.logRequests = logRequests
        SimpleXMLRPCDispatcher.__init__(self, allow_none, encoding, use_builtin_types)
        socketserver.TCPServer.__init__(self, addr, requestHandler, bind_and_activate)

    def _dispatcher_for(self, path):
        # The dispatcher answering requests posted to path: this server
        # answers every path alike.
        return self


class MultiPathXMLRPCServer(SimpleXMLRPCServer):
    """A server with a separate dispatcher for each request path."""

    def __init__(self, addr, requestHandler=SimpleXMLRPCRequestHandler,
                 logRequests=True, allow_none=False, encoding=None,
                 bind_and_activate=True, use_builtin_types=False):
        super().__init__(addr, requestHandler, logRequests, allow_none, encoding,
                         bind_and_activate, use_builtin_types)
        self.dispatchers = {}

    def add_dispatcher(self, path, dispatcher):
        """Answer requests posted to path with dispatcher; returns it."""
        self.dispatchers[path] = dispatcher
        return dispatcher

    def get_dispatcher(self, path):
        return self.dispatchers[path]

    def _dispatcher_for(self, path):
        # KeyError(path) for a path no dispatcher was added for.
        return self.dispatchers[path]


# ---- HTML documentation of a server's methods

# A web address in documentation text becomes a link to itself; trailing
# punctuation is left out of it.
_WEB_ADDRESS = r"(?P<url>https?://[^\s<>\"']*[^\s<>\"'.,;:!?)\]])"


def _parameter_list(target):
    # "(a, b=1)" for a callable whose parameters can be read; "" when the
    # callable is unknown or does not tell.
    if target is None:
        return ""
    try:
        return str(inspect.signature(target))
    except (TypeError, ValueError):
        return ""


class ServerHTMLDoc:
    """Writes the HTML page that documents the methods of an XML-RPC server."""

    def markup(self, text, methods=()):
        """text as HTML character data, with web addresses and the method
        names in methods made into links."""
        pattern = _WEB_ADDRESS
        if methods:
            names = sorted(methods, key=len, reverse=True)
            pattern += (r"|(?<![\w.])(?P<method>%s)(?!\.?\w)"
                        % "|".join(map(re.escape, names)))

        def link(found):
            href = found["url"] or "#method-" + found["method"]
            return '<a href="%s">%s</a>' % (html.escape(href),
                                            html.escape(found.group(), quote=False))

        out = []
        tail = 0
        for found in re.finditer(pattern, text):
            out += [html.escape(text[tail:found.start()], quote=False), link(found)]
            tail = found.end()
        out.append(html.escape(text[tail:], quote=False))
        return "".join(out)

    def _paragraphs(self, text, methods=()):
        # Blank lines separate paragraphs; other line breaks are kept.
        return "".join("<p>%s</p>\n" % self.markup(block, methods).replace("\n", "<br>\n")
                       for block in re.split(r"\n[ \t]*\n", text.strip())
                       if block.strip())

    def docroutine(self, target, name, doc=None, methods=()):
        """The entry of one method: its name and parameters, then its help
        text (doc, or else the docstring of target, the callable answering
        it, which is None when unknown)."""
        if doc is None:
            doc = inspect.getdoc(target) if target is not None else ""
        entry = ('<dt id="method-%s"><code><strong>%s</strong>%s</code></dt>\n'
                 % (html.escape(name), html.escape(name),
                    html.escape(_parameter_list(target), quote=False)))
        if doc:
            entry += "<dd>\n%s</dd>\n" % self._paragraphs(doc, methods)
        return entry

    def docserver(self, server_name, server_documentation, methods, helps=None):
        """The body of the page: the server's name and description, then an
        entry per method.  methods maps each name to the callable that
        answers it (or None); helps may give the help text of a name."""
        helps = helps or {}
        entries = "".join(self.docroutine(methods[name], name, helps.get(name), methods)
                          for name in sorted(methods))
        return ("<h1>%s</h1>\n%s<h2>Methods</h2>\n<dl>\n%s</dl>\n"
                % (html.escape(server_name), self._paragraphs(server_documentation),
                   entries))

    def page(self, title, contents):
        """A whole HTML document; title is already HTML."""
        return ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
                "<title>%s</title>\n</head>\n<body>\n%s</body>\n</html>\n"
                % (title, contents))


class XMLRPCDocGenerator:
    """Adds to a dispatcher the HTML page documenting its methods."""

    def __init__(self):
        self.server_name = "XML-RPC Server Documentation"
        self.server_title = "XML-RPC Server Documentation"
        self.server_documentation = (
            "The methods below can be called through XML-RPC requests "
            "posted to this server.")

    def set_server_title(self, server_title):
        """Set the text of the page's <title>."""
        self.server_title = server_title

    def set_server_name(self, server_name):
        """Set the name shown as the page's heading."""
        self.server_name = server_name

    def set_server_documentation(self, server_documentation):
        """Set the paragraph shown under the heading."""
        self.server_documentation = server_documentation

    def generate_html_documentation(self):
        """The HTML page (a str) documenting every method of the server."""
        names = self.system_listMethods()
        writer = ServerHTMLDoc()
        body = writer.docserver(self.server_name, self.server_documentation,
                                {name: self._target_of(name) for name in names},
                                {name: self.system_methodHelp(name) for name in names})
        return writer.page(html.escape(self.server_title, quote=False), body)


class DocCGIXMLRPCRequestHandler(CGIXMLRPCRequestHandler, XMLRPCDocGenerator):
    """A CGIXMLRPCRequestHandler that answers a GET with the HTML
    documentation of its methods."""

    def __init__(self, allow_none=False, encoding=None, use_builtin_types=False):
        CGIXMLRPCRequestHandler.__init__(self, allow_none, encoding, use_builtin_types)
        XMLRPCDocGenerator.__init__(self)

    def handle_get(self):
        """Write the HTML documentation as the CGI response."""
        page = self.generate_html_documentation().encode("utf-8")
        self._emit("Content-Type: text/html\nContent-Length: %d\n\n" % len(page), page)


class DocXMLRPCRequestHandler(SimpleXMLRPCRequestHandler):
    """Answers XML-RPC POST requests, and a GET of one of the rpc_paths
    with the server's HTML documentation."""

    def do_GET(self):
        if not self.is_rpc_path_valid():
            self.report_404()
            return
        page = self.server.generate_html_documentation().encode("utf-8")
        self._send_body(200, page, "text/html")


class DocXMLRPCServer(SimpleXMLRPCServer, XMLRPCDocGenerator):
    """A SimpleXMLRPCServer that also answers a GET with the HTML
    documentation of its methods."""

    def __init__(self, addr, requestHandler=DocXMLRPCRequestHandler,
                 logRequests=True, allow_none=False, encoding=None,
                 bind_and_activate=True, use_builtin_types=False):
        SimpleXMLRPCServer.__init__(self, addr, requestHandler, logRequests,
                                    allow_none, encoding, bind_and_activate,
                                    use_builtin_types)
        XMLRPCDocGenerator.__init__(self)
