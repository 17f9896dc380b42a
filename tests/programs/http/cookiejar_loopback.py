# http.cookiejar through urllib.request's HTTPCookieProcessor against an
# http.server on 127.0.0.1: cookies set by responses (also on a redirect)
# come back on later requests as their path, Secure flag and expiry allow;
# a jar saved to a file serves a new opener.
import http.server
import os
import tempfile
import threading
import urllib.request
from http.cookiejar import CookieJar, LWPCookieJar, MozillaCookieJar

SETS = {
    "/login": ["sid=abc; Path=/", "scoped=1; Path=/private", "sec=1; Secure; Path=/",
               "keep=yes; Max-Age=3600; Path=/"],
    "/logout": ["sid=; Max-Age=0; Path=/"],
    "/private/set": ["deep=2"],
}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/hop":
            headers = [("Set-Cookie", "hop=1; Path=/"), ("Location", "/echo")]
            code = 302
        else:
            headers = [("Set-Cookie", v) for v in SETS.get(self.path, [])]
            code = 200
        body = ("%s got %s" % (self.path, self.headers.get("Cookie", "none"))).encode()
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
base = "http://127.0.0.1:%d" % server.server_address[1]
threading.Thread(target=server.serve_forever, daemon=True).start()
for name in list(os.environ):
    if name.lower().endswith("_proxy"):
        del os.environ[name]


def visit(opener, path):
    with opener.open(base + path) as resp:
        print(resp.read().decode())


# The processor made without a jar has a CookieJar of its own.
processor = urllib.request.HTTPCookieProcessor()
jar = processor.cookiejar
print(type(jar).__name__, len(jar))
opener = urllib.request.build_opener(processor)
for path in ("/echo", "/login", "/echo", "/private/page", "/private/set",
             "/private/page", "/privateer", "/logout", "/echo", "/hop"):
    visit(opener, path)
print(sorted((c.name, c.domain, c.path, c.secure, c.discard) for c in jar))

# A file jar saved after a visit serves a new opener in another process's
# place; session cookies are saved only when asked.
tmp = tempfile.TemporaryDirectory()
for kind, name in ((MozillaCookieJar, "c.txt"), (LWPCookieJar, "c.lwp")):
    path = os.path.join(tmp.name, name)
    first = kind(path)
    visit(urllib.request.build_opener(urllib.request.HTTPCookieProcessor(first)), "/login")
    first.save()
    later = kind(path)
    later.load()
    print(kind.__name__, [c.name for c in later])
    first.save(ignore_discard=True)
    later.revert(ignore_discard=True)
    visit(urllib.request.build_opener(urllib.request.HTTPCookieProcessor(later)), "/echo")
server.shutdown()
server.server_close()
tmp.cleanup()
