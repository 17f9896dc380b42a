# Handler steps driven directly, without a server: which redirects are
# followed and what the follow-up request looks like, where a Location may
# lead, the headers an HTTP handler fills in, a proxy's Digest challenge
# answered with the proxy's own credentials, ProxyHandler routing, and
# proxy variables under CGI.
import io
import os
import http.client
import urllib.error
import urllib.request
from urllib.request import Request


class Recorder:
    """Stands in for an opener: open() keeps the request it was given."""
    addheaders = [("User-agent", "test-agent"), ("accept", "*/*")]

    def __init__(self):
        self.opened = []

    def open(self, req, data=None, timeout=None):
        self.opened.append(req)
        return "reopened"


def message(pairs):
    m = http.client.HTTPMessage()
    for name, value in pairs:
        m[name] = value
    return m


# -- which (status, method) pairs are followed --
redirects = urllib.request.HTTPRedirectHandler()
for code in (301, 302, 303, 307, 308, 300, 304):
    row = [str(code)]
    for method in ("GET", "HEAD", "POST", "PUT"):
        req = Request("http://a.example/start", data=b"x" if method in ("POST", "PUT") else None,
                      method=method)
        try:
            follow = redirects.redirect_request(req, io.BytesIO(), code, "Moved", {},
                                                "http://b.example/next")
            row.append("%s:%s" % (method, follow.get_method()))
        except urllib.error.HTTPError as e:
            row.append("%s:refused" % method)
    print(" ".join(row))

# The follow-up keeps the carried headers but not those describing the
# body, nor the body; it is unverifiable and keeps the original host.
req = Request("http://a.example/form", data=b"k=v", origin_req_host="origin.example",
              headers={"Content-Type": "text/plain", "content-length": "3", "X-Keep": "1"})
req.add_unredirected_header("Cookie", "one-hop")
follow = redirects.redirect_request(req, io.BytesIO(), 303, "See Other", {},
                                    "http://a.example/done")
print(sorted(follow.header_items()), follow.data, follow.get_method(),
      follow.unverifiable, follow.origin_req_host)

# -- where a Location may lead --
redirects.parent = Recorder()
for location in ["ftp://files.example/x", "file:///etc/passwd", "gopher://h/"]:
    try:
        redirects.http_error_302(Request("http://a.example/"), io.BytesIO(), 302, "Found",
                                 message([("Location", location)]))
    except urllib.error.HTTPError as e:
        print(e.code, e.reason)
for location in ["http://b.example", "http://b.example?q=1", "/a path/\u00e9?x=a b#frag",
                 "../up", "https://c.example/x%20y"]:
    result = redirects.http_error_301(Request("http://a.example/dir/page"), io.BytesIO(), 301,
                                      "Moved", message([("Location", location)]))
    print(result, redirects.parent.opened[-1].full_url)
# No Location (nor URI): the answer is left to the other handlers.
print(redirects.http_error_307(Request("http://a.example/"), io.BytesIO(), 307, "Temp",
                               message([])))
# The older URI header serves when Location is missing.
redirects.http_error_308(Request("http://a.example/"), io.BytesIO(), 308, "Perm",
                         message([("URI", "/moved")]))
print(redirects.parent.opened[-1].full_url)

# -- headers filled in before sending --
http_handler = urllib.request.HTTPHandler()
http_handler.parent = Recorder()
cases = [
    ("bytes body", Request("http://h.example/p", data=b"abcd")),
    ("iterable body", Request("http://h.example/p", data=iter([b"ab"]))),
    ("file body", Request("http://h.example/p", data=io.BytesIO(b"abc"))),
    ("memoryview", Request("http://h.example/p", data=memoryview(b"\0" * 6).cast("H"))),
    ("own type and length", Request("http://h.example/p", data=b"abcd",
                                    headers={"Content-Type": "x/y", "Content-Length": "4",
                                             "ACCEPT": "text/html"})),
    ("chunked asked", Request("http://h.example/p", data=b"abcd",
                              headers={"Transfer-Encoding": "chunked"})),
    ("no body", Request("http://h.example:8080/p")),
]
for label, req in cases:
    http_handler.http_request(req)
    print(label, sorted(req.unredirected_hdrs.items()))
proxied = Request("http://h.example/p")
proxied.set_proxy("proxy.example:3128", "http")
http_handler.http_request(proxied)
print(proxied.get_header("Host"), proxied.selector)
for bad in [Request("http:///nohost"), Request("http://h.example/", data="text")]:
    try:
        http_handler.http_request(bad)
    except (urllib.error.URLError, TypeError) as e:
        print(type(e).__name__, e)

# -- Basic answers a request once; a refused answer stands --
basic = urllib.request.HTTPBasicAuthHandler()
basic.add_password("Zone", "http://h.example/", "ann", "pw")
basic.parent = Recorder()
asks = message([("WWW-Authenticate", 'Basic realm="Zone"')])
req = Request("http://h.example/private")
print([basic.http_error_401(req, io.BytesIO(), 401, "Unauthorized", asks) for _ in range(2)],
      req.get_header("Authorization"))
print(basic.http_error_401(Request("http://h.example/private"), io.BytesIO(), 401,
                           "Unauthorized", asks))
# Another realm, or a challenge in another scheme, gets no answer.
for value in ['Basic realm="Other"', 'Bearer realm="Zone"']:
    print(basic.http_error_401(Request("http://h.example/private"), io.BytesIO(), 401,
                               "Unauthorized", message([("WWW-Authenticate", value)])))

# -- a proxy's Digest challenge --
proxy_digest = urllib.request.ProxyDigestAuthHandler()
proxy_digest.add_password("Gate", "proxy.example:3128", "pat", "pw")
proxy_digest.parent = Recorder()
req = Request("http://far.example/doc")
req.set_proxy("proxy.example:3128", "http")
challenge = message([("Proxy-Authenticate", 'Digest realm="Gate", nonce="abc", algorithm=MD5')])
print(proxy_digest.http_error_407(req, io.BytesIO(), 407, "Proxy Authentication Required",
                                  challenge))
sent = proxy_digest.parent.opened[-1].get_header("Proxy-authorization")
print(sent.split(",")[0], 'uri="http://far.example/doc"' in sent)
# Credentials stored for the far server do not answer the proxy.
other = urllib.request.ProxyDigestAuthHandler()
other.add_password("Gate", "http://far.example/", "pat", "pw")
other.parent = Recorder()
print(other.http_error_407(req, io.BytesIO(), 407, "Proxy Authentication Required", challenge))
# An algorithm outside MD5 and SHA-256 is refused.
try:
    proxy_digest.http_error_407(req, io.BytesIO(), 407, "x", message([
        ("Proxy-Authenticate", 'Digest realm="Gate", nonce="n2", algorithm=SHA-1024')]))
except ValueError as e:
    print("ValueError", e)

# -- ProxyHandler: credentials from the proxy URL, and where a request goes --
# A user name in the proxy URL gives Basic credentials (percent-escapes
# decoded, a missing password empty); no user, no header.
os.environ["no_proxy"] = "skip.example"
settings = {"http": "https://ann@gate.example:8443",
            "https": "http://us%40er:p%20w@gate.example:3128",
            "ftp": "plain.example:21"}
proxies = urllib.request.ProxyHandler(settings)
proxies.parent = Recorder()
for url in ["http://far.example/a", "https://far.example/b", "ftp://far.example/c",
            "http://skip.example/d", "http://www.skip.example:81/e"]:
    req = Request(url)
    print(url, proxies.default_open(req), req.type, req.host, req.has_proxy(),
          req.get_header("Proxy-authorization"))
# A request already sent to a proxy is not routed a second time.
print(proxies.default_open(proxies.parent.opened[0]), len(proxies.parent.opened))
# The documented keyword names of the handler methods.
digest = urllib.request.HTTPDigestAuthHandler(password_mgr=urllib.request.HTTPPasswordMgr())
print(digest.http_error_auth_reqed(authreq="www-authenticate", host="http://h.example/",
                                   req=Request("http://h.example/"), headers=message([])))
print(redirects.redirect_request(Request("http://h.example/"), io.BytesIO(), 302, "Found",
                                 hdrs={}, newurl="http://h.example/next").full_url)

# -- proxy variables under CGI: only lower-case http_proxy is trusted --
for name in list(os.environ):
    if name.lower().endswith("_proxy") or name == "REQUEST_METHOD":
        del os.environ[name]
os.environ["REQUEST_METHOD"] = "POST"
os.environ["HTTP_PROXY"] = "http://from-header:1"
os.environ["HTTPS_PROXY"] = "http://upper-https:2"
print(sorted(urllib.request.getproxies_environment().items()))
os.environ["http_proxy"] = "http://lower:3"
print(sorted(urllib.request.getproxies_environment().items()))
del os.environ["REQUEST_METHOD"]
os.environ["https_proxy"] = ""
print(sorted(urllib.request.getproxies_environment().items()))
