"""A small single-threaded WSGI server on top of http.server, for trying
out applications (not for production use)."""

# WSGIServer is an HTTPServer that keeps the application and the CGI
# variables every request shares (base_environ, made once the socket is
# bound).  WSGIRequestHandler reads one request with the parsing of
# BaseHTTPRequestHandler, turns it into an environ, and lets a
# ServerHandler (a SimpleHandler over the connection's rfile and wfile)
# run the application.  The request is logged when that handler closes.

import sys
import urllib.parse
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
    request_handler = None

    def close(self):
        # Log before the status and byte count are forgotten.
        if self.request_handler is not None and self.status is not None:
            code = self.status.split(" ", 1)[0]
            self.request_handler.log_request(code, self.bytes_sent)
        super().close()


class WSGIServer(HTTPServer):
    """An HTTP server that serves a WSGI application."""

    application = None

    def server_bind(self):
        super().server_bind()
        self.setup_environ()

    def setup_environ(self):
        """Set base_environ, the variables shared by every request."""
        self.base_environ = {
            "SERVER_NAME": self.server_name,
            "GATEWAY_INTERFACE": "CGI/1.1",
            "SERVER_PORT": str(self.server_port),
            "REMOTE_HOST": "",
            "CONTENT_LENGTH": "",
            "SCRIPT_NAME": "",
        }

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
        env["SERVER_PROTOCOL"] = self.request_version
        env["SERVER_SOFTWARE"] = self.server_version
        env["REQUEST_METHOD"] = self.command
        path, _, query = self.path.partition("?")
        env["PATH_INFO"] = urllib.parse.unquote(path, "iso-8859-1")
        env["QUERY_STRING"] = query
        peer = self.client_address[0]
        host = self.address_string()
        if host != peer:
            env["REMOTE_HOST"] = host
        env["REMOTE_ADDR"] = peer
        given_type = self.headers.get("content-type")
        env["CONTENT_TYPE"] = (self.headers.get_content_type()
                               if given_type is None else given_type)
        length = self.headers.get("content-length")
        if length:
            env["CONTENT_LENGTH"] = length
        for name, value in self.headers.items():
            if "_" in name:
                # A_B and A-B would both become HTTP_A_B; only the dashed
                # spelling is taken, so one cannot pass for the other.
                continue
            key = name.replace("-", "_").upper()
            if key in ("CONTENT_TYPE", "CONTENT_LENGTH"):
                continue
            key = "HTTP_" + key
            value = value.strip()
            if key in env:
                env[key] += "," + value
            else:
                env[key] = value
        return env

    def get_stderr(self):
        return sys.stderr

    def handle(self):
        """Serve one request through the application."""
        self.raw_requestline = self.rfile.readline(_LINE_LIMIT + 1)
        if len(self.raw_requestline) > _LINE_LIMIT:
            self.requestline = self.request_version = self.command = ""
            self.send_error(414)
            return
        if not self.parse_request():
            return
        runner = ServerHandler(self.rfile, self.wfile, self.get_stderr(),
                               self.get_environ(), multithread=False)
        runner.request_handler = self
        runner.run(self.server.get_app())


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


if __name__ == "__main__":
    with make_server("", 8000, demo_app) as httpd:
        host, port = httpd.socket.getsockname()[:2]
        print("Serving HTTP on", host, "port", port, "...")
        import webbrowser
        webbrowser.open("http://localhost:8000/xyz?abc")
        httpd.handle_request()
