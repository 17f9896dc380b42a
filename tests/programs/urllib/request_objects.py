# Request objects, the opener's handler chain (with handlers of the test's
# own, no network), the error and response classes, paths and proxies from
# the environment.
import io
import os
import urllib.error
import urllib.request
import urllib.response
from urllib.request import Request

# -- Request: the URL split, the method, the headers --
r = Request("http://Example.com:8080/a/b?x=1#frag", data=b"abc",
            headers={"Content-Type": "text/x", "x-ONE": "1"})
print(r.full_url, r.type, r.host, r.selector, r.origin_req_host)
print(r.get_method(), r.get_full_url(), r.unverifiable, r.has_proxy())
print(sorted(r.headers.items()))
r.add_unredirected_header("cookie-thing", "c")
print(r.has_header("Content-type"), r.has_header("Content-Type"), r.has_header("Cookie-thing"))
print(r.get_header("Cookie-thing"), r.get_header("Nope"), r.get_header("Nope", "dflt"))
r.add_header("Cookie-thing", "regular")
print(sorted(r.header_items()))
r.remove_header("Cookie-thing")
print(r.has_header("Cookie-thing"), sorted(r.header_items()))
r.add_header("Content-length", "3")
r.data = b"longer"
print(r.has_header("Content-length"), r.data)
r.data = None
print(r.get_method())
print(Request("http://h/", method="PUT").get_method(), Request("http://h/").get_method())
print(Request("http://h/", data=b"", method="HEAD").get_method())

class Deleting(Request):
    method = "DELETE"

print(Deleting("http://h/x").get_method(), Deleting("http://h/x", method="GET").get_method())

r.full_url = "https://other.org/p?q"
print(r.full_url, r.type, r.host, r.selector)
r = Request("<URL:http://wrapped.net/z>")
print(r.full_url, r.host, r.selector)
print(Request("file:///etc/hosts").host == "", Request("file:///etc/hosts").selector)
for bad in ["no-scheme-here", "/just/a/path", ""]:
    try:
        Request(bad)
    except ValueError as e:
        print("ValueError:", e)

# set_proxy: a plain request names the whole URL (without the fragment) to
# the proxy.
r = Request("http://target.example/page#part")
r.set_proxy("proxy.local:3128", "http")
print(r.host, r.selector, r.type, r.has_proxy(), r.full_url)
print(Request("http://h?x=1").selector)

# -- OpenerDirector: stages and their order --
log = []

class Recorder(urllib.request.BaseHandler):
    def __init__(self, name, order):
        self.name = name
        self.handler_order = order
    def demo_request(self, req):
        log.append(self.name + " request")
        req.add_header("Seen-by", self.name)
        return req
    def demo_open(self, req):
        log.append(self.name + " open")
        return None
    def demo_response(self, req, resp):
        log.append(self.name + " response")
        return resp

class Answer(urllib.request.BaseHandler):
    handler_order = 600
    def demo_open(self, req):
        log.append("answer open " + req.get_header("Seen-by"))
        return urllib.response.addinfourl(io.BytesIO(b"body"), {}, req.full_url, 200)

opener = urllib.request.OpenerDirector()
for h in (Answer(), Recorder("late", 700), Recorder("early", 100), Recorder("mid", 500)):
    opener.add_handler(h)
resp = opener.open("demo:thing", timeout=3)
print(log)
print(resp.read(), resp.status, resp.geturl())
print([type(h).__name__ + ":" + str(h.handler_order) for h in opener.handlers])
try:
    opener.add_handler(object())
except TypeError:
    print("TypeError")

# An error status goes to http_error_<code>, then http_error_default.
calls = []

class Teapot(urllib.request.BaseHandler):
    def http_error_418(self, req, fp, code, msg, hdrs):
        calls.append(("418", msg))
        return "handled 418"
    def http_error_default(self, req, fp, code, msg, hdrs):
        calls.append(("default", code))
        return "handled default"

opener = urllib.request.OpenerDirector()
opener.add_handler(Teapot())
req = Request("http://h/")
print(opener.error("http", req, None, 418, "I'm a teapot", {}), opener.error("https", req, None, 500, "x", {}))
print(calls)

# Scheme nobody opens: UnknownHandler's URLError.
try:
    urllib.request.build_opener().open("gopher://h/")
except urllib.error.URLError as e:
    print(type(e).__name__, e.reason, str(e))

# build_opener: a given handler replaces the default it derives from.
class MyRedirects(urllib.request.HTTPRedirectHandler):
    pass

names = [type(h).__name__ for h in urllib.request.build_opener(MyRedirects).handlers]
print("MyRedirects" in names, "HTTPRedirectHandler" in names, "HTTPHandler" in names)
names = [type(h).__name__ for h in urllib.request.build_opener(urllib.request.HTTPHandler(debuglevel=0)).handlers]
print(names.count("HTTPHandler"), "HTTPSHandler" in names, "FileHandler" in names)
print(urllib.request.build_opener().addheaders[0][0],
      urllib.request.build_opener().addheaders[0][1].startswith("Python-urllib/3."))

# -- errors --
e = urllib.error.URLError("refused")
print(isinstance(e, OSError), e.reason, str(e), e.args)
hdrs = {"X": "y"}
e = urllib.error.HTTPError("http://h/x", 404, "Not Found", hdrs, io.BytesIO(b"page"))
print(isinstance(e, urllib.error.URLError), e.code, e.reason, e.headers is hdrs, e.filename)
print(str(e), repr(e), e.getcode(), e.geturl(), e.info() is hdrs, e.read())
e = urllib.error.HTTPError("http://h/", 500, "boom", None, None)
print(e.read(), e.status)
e = urllib.error.ContentTooShortError("short", ("f", None))
print(isinstance(e, urllib.error.URLError), str(e), e.content)

# -- response wrappers --
closed = []
f = urllib.response.addclosehook(io.BytesIO(b"one\ntwo\n"), lambda *a: closed.append(a), 1, 2)
with f as g:
    print(g is f, list(f), f.closed)
print(closed, f.closed)
f.close()
print(closed)
u = urllib.response.addinfourl(io.BytesIO(b"xy"), {"h": "v"}, "http://u/", 203)
print(u.url, u.status, u.getcode(), u.geturl(), u.info(), u.headers, u.read(1), u.readline())
u.close()
try:
    with u:
        pass
except ValueError as e:
    print("ValueError")
print(urllib.response.addinfo(io.BytesIO(), "H").info())

# -- paths --
for p in ["/etc/hosts", "/a b/c%d", "rel/ä", "/"]:
    print(repr(p), urllib.request.pathname2url(p), urllib.request.pathname2url(p, add_scheme=True))
for u in ["///etc/hosts", "/a%20b", "//localhost/tmp/x", "/tmp/x?q=1#f"]:
    print(repr(u), urllib.request.url2pathname(u))
print(urllib.request.url2pathname("file:///tmp/z", require_scheme=True))
for u, kw in [("/tmp/z", {"require_scheme": True}), ("//some.other.host.invalid/x", {})]:
    try:
        urllib.request.url2pathname(u, **kw)
    except urllib.error.URLError:
        print("URLError", u)

# -- proxies from the environment --
for name in list(os.environ):
    if name.lower().endswith("_proxy"):
        del os.environ[name]
os.environ["HTTP_PROXY"] = "http://upper:1"
os.environ["https_proxy"] = "http://lower:2"
os.environ["FTP_PROXY"] = "http://ftp:3"
os.environ["ftp_proxy"] = ""
os.environ["no_proxy"] = "localhost, .internal.example,exact.org"
print(sorted(urllib.request.getproxies().items()))
for host in ["localhost", "localhost:8080", "a.internal.example", "internal.example",
             "exact.org", "sub.exact.org", "notexact.org", "example.com"]:
    print(host, urllib.request.proxy_bypass(host))
# An entry with ":port" applies to that port only; an entry without one to
# every port. IPv6 addresses are written in brackets.
os.environ["no_proxy"] = "example.com:8080, [::1], .corp.example,10.0.0.1:443"
for host in ["example.com:8080", "www.example.com:8080", "example.com", "example.com:80",
             "[::1]:5000", "a.corp.example:9", "10.0.0.1:443", "10.0.0.1"]:
    print(host, urllib.request.proxy_bypass(host))
os.environ["no_proxy"] = "*"
print(urllib.request.proxy_bypass("anything.at.all"))
os.environ["REQUEST_METHOD"] = "GET"
print(sorted(urllib.request.getproxies()))
