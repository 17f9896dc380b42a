"""A small single-threaded WSGI server on top of http.server, for trying
out applications (not for production use)."""

# WSGIServer is an HTTPServer that keeps the application and the CGI
# variables every request shares (base_environ, made once the socket is
# bound).  WSGIRequestHandler reads one request with the parsing of
# BaseHTTPRequestHandler, turns it into an environ, and lets a
# ServerHandler (a SimpleHandler over the connection's rfile and wfile)
# run the application.  That handler notes the status code and body size
# when it closes, and the request handler logs them once run() is over.

import sys
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, HTTPServer
from platform import python_implementation

from .handlers import SimpleHandler

__version__ = "0.2"
__all__ = ["WSGIServer", "WSGIRequestHandler", "demo_app", "make_server"]

server_version = "WSGIServer/" + __version__
sys_version = python_implementation() + "/" + sys.version.split()[0]
software_version = server_version + " " + sys_version


class ServerHandler(SimpleHandler):
    """The handler WSGIRequestHandler runs the application with."""

    server_software = software_version
    # (status code, body size) of the reply, kept by close() for the log.
    outcome = None

    def close(self):
        if self.status is not None:
            self.outcome = (self.status[:3], self.bytes_sent)
        super().close()


class WSGIServer(HTTPServer):
    """An HTTP server that serves a WSGI application."""

    application = None

    def server_bind(self):
        super().server_bind()
        self.setup_environ()

    def setup_environ(self):
        """Set base_environ, the variables shared by every request."""
        self.base_environ = dict(
            GATEWAY_INTERFACE="CGI/1.1",
            SCRIPT_NAME="",
            SERVER_NAME=self.server_name,
            SERVER_PORT=str(self.server_port),
            CONTENT_LENGTH="",
            REMOTE_HOST="",
        )

    def get_app(self):
        return self.application

    def set_app(self, application):
        self.application = application


# The longest request line read before the request is refused.
_LINE_LIMIT = 65536


class WSGIRequestHandler(BaseHTTPRequestHandler):
    """Reads a request from the connection and runs the server's application."""

    server_version = server_version

    def get_environ(self):
        """The environ of the current request (without the wsgi.* keys)."""
        env = self.server.base_environ.copy()
        env.update(self._request_line_vars())
        env.update(self._client_vars())
        env.update(self._header_vars())
        return env

    def _request_line_vars(self):
        path, _, query = self.path.partition("?")
        return {"REQUEST_METHOD": self.command,
                "PATH_INFO": urllib.parse.unquote(path, "iso-8859-1"),
                "QUERY_STRING": query,
                "SERVER_PROTOCOL": self.request_version,
                "SERVER_SOFTWARE": self.server_version}

    def _client_vars(self):
        address = self.client_address[0]
        found = {"REMOTE_ADDR": address}
        name = self.address_string()
        if name != address:
            found["REMOTE_HOST"] = name
        return found

    def _header_vars(self):
        message = self.headers
        given = message.get("content-type")
        found = {"CONTENT_TYPE": message.get_content_type() if given is None else given}
        if message.get("content-length"):
            found["CONTENT_LENGTH"] = message["content-length"]
        for name, value in message.items():
            # A_B and A-B would both become HTTP_A_B; only the dashed
            # spelling is taken, so one cannot pass for the other.
            if "_" in name:
                continue
            key = name.upper().replace("-", "_")
            if key in ("CONTENT_TYPE", "CONTENT_LENGTH"):
                continue
            key = "HTTP_" + key
            value = value.strip()
            found[key] = found[key] + "," + value if key in found else value
        return found

    def get_stderr(self):
        return sys.stderr

    def handle(self):
        """Serve one request through the application."""
        self.close_connection = True
        # Blank until a request line is parsed, for the log of an early error.
        self.requestline = self.request_version = self.command = ""
        line = self.rfile.readline(_LINE_LIMIT + 1)
        self.raw_requestline = line
        if not line:
            return
        if len(line) > _LINE_LIMIT:
            self.send_error(HTTPStatus.REQUEST_URI_TOO_LONG)
            return
        if not self.parse_request():
            return
        runner = ServerHandler(self.rfile, self.wfile, self.get_stderr(),
                               self.get_environ(), multithread=False)
        try:
            runner.run(self.server.get_app())
        finally:
            if runner.outcome is not None:
                self.log_request(*runner.outcome)


def demo_app(environ, start_response):
    """A WSGI application answering with 'Hello world!' and the environ."""
    lines = ["Hello world!", ""]
    for name, value in sorted(environ.items()):
        lines.append("%s = %r" % (name, value))
    lines.append("")
    start_response("200 OK", [("Content-Type", "text/plain; charset=utf-8")])
    return ["\n".join(lines).encode("utf-8")]


def make_server(host, port, app, server_class=WSGIServer,
                handler_class=WSGIRequestHandler):
    """A server_class on (host, port) serving app with handler_class."""
    server = server_class((host, port), handler_class)
    server.set_app(app)
    return server


def _serve_demo_once(port=8000):
    # Answer a single request with demo_app, then stop.
    with make_server("", port, demo_app) as server:
        url = "http://localhost:%d/" % server.server_port
        print("demo_app is waiting for one request at", url, flush=True)
        server.handle_request()


if __name__ == "__main__":
    _serve_demo_once()
