# Basic and Digest authentication against a loopback server that checks
# the Authorization (or Proxy-Authorization) header itself, and the
# password managers' matching of realms and URL prefixes.
import base64
import hashlib
import http.server
import re
import threading
import urllib.error
import urllib.request

USER, PASSWORD = "alice", "s3cret"
hits = []
counts = []


def digest_ok(header, method, path, algorithm):
    if not header.startswith("Digest "):
        return False
    fields = {m.group(1): m.group(3) if m.group(3) is not None else m.group(2)
              for m in re.finditer(r'(\w+)=("([^"]*)"|[^,\s]*)', header[7:])}
    make = {"MD5": hashlib.md5, "SHA-256": hashlib.sha256}[algorithm]
    h = lambda text: make(text.encode()).hexdigest()
    secret = h("%s:Vault:%s" % (USER, PASSWORD))
    target = h("%s:%s" % (method, path))
    if "qop" in fields:
        want = h(":".join([secret, "n0nce", fields["nc"], fields["cnonce"], fields["qop"], target]))
    else:
        want = h("%s:n0nce:%s" % (secret, target))
    return (fields.get("username") == USER and fields.get("realm") == "Vault"
            and fields.get("uri") == path and fields.get("opaque") == "op4que"
            and fields.get("response") == want)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        sent = self.headers.get("Authorization", "")
        hits.append(sent.split(" ")[0] or "-")
        good_basic = "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
        if self.path.startswith("http://"):
            # Acting as a proxy that wants Basic credentials.
            if self.headers.get("Proxy-Authorization") == good_basic:
                self.reply(200, b"through the proxy")
            else:
                self.reply(407, b"", [("Proxy-Authenticate", 'Basic realm="Proxy"')])
        elif self.path.startswith("/basic"):
            if sent == good_basic:
                self.reply(200, b"basic ok")
            else:
                self.reply(401, b"who are you", [("WWW-Authenticate", 'Basic realm="Zone"')])
        elif self.path.startswith("/digest"):
            algorithm = "SHA-256" if self.path.endswith("sha256") else "MD5"
            qop = "" if self.path.endswith("sha256") else ', qop="auth,auth-int"'
            if digest_ok(sent, self.command, self.path, algorithm):
                self.reply(200, b"digest ok")
            else:
                challenge = 'Digest realm="Vault", nonce="n0nce", opaque="op4que", algorithm=%s%s' % (algorithm, qop)
                offers = [("WWW-Authenticate", challenge)]
                if self.path.endswith("both"):
                    offers.insert(0, ("WWW-Authenticate", 'Basic realm="Vault"'))
                self.reply(401, b"", offers)
        elif self.path == "/stale":
            # Every answer is called stale, with the same nonce.
            nc = re.search(r"\bnc=(\w+)", sent)
            counts.append(nc.group(1) if nc else "-")
            self.reply(401, b"", [("WWW-Authenticate",
                                   'Digest realm="Vault", nonce="n0nce", qop="auth", stale=true')])
        else:
            self.reply(404, b"")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
port = server.server_address[1]
threading.Thread(target=server.serve_forever, daemon=True).start()
base = "http://127.0.0.1:%d" % port


def attempt(opener, path):
    hits.clear()
    try:
        with opener.open(base + path) as resp:
            result = "%d %s" % (resp.status, resp.read().decode())
    except urllib.error.HTTPError as e:
        result = "HTTPError %d" % e.code
    print(path, "->", result, hits)


# -- Basic --
mgr = urllib.request.HTTPPasswordMgrWithDefaultRealm()
mgr.add_password(None, base + "/basic", USER, PASSWORD)
attempt(urllib.request.build_opener(urllib.request.HTTPBasicAuthHandler(mgr)), "/basic/page")

wrong = urllib.request.HTTPBasicAuthHandler()
wrong.add_password("Zone", base, USER, "guess")
attempt(urllib.request.build_opener(wrong), "/basic/page")
attempt(urllib.request.build_opener(urllib.request.HTTPBasicAuthHandler()), "/basic/page")
other_realm = urllib.request.HTTPBasicAuthHandler()
other_realm.add_password("Elsewhere", base, USER, PASSWORD)
attempt(urllib.request.build_opener(other_realm), "/basic/page")

# Credentials known to be needed go with the first request.
prior = urllib.request.HTTPPasswordMgrWithPriorAuth()
prior.add_password(None, base + "/basic", USER, PASSWORD, is_authenticated=True)
attempt(urllib.request.build_opener(urllib.request.HTTPBasicAuthHandler(prior)), "/basic/x")
print(prior.is_authenticated(base + "/basic/y"), prior.is_authenticated(base + "/digest"))
prior.update_authenticated(base + "/basic/x", False)
print(prior.is_authenticated(base + "/basic/x"))
attempt(urllib.request.build_opener(urllib.request.HTTPBasicAuthHandler(prior)), "/basic/x")
print(prior.is_authenticated(base + "/basic/x"))

# -- Digest --
digest = urllib.request.HTTPDigestAuthHandler()
digest.add_password("Vault", base, USER, PASSWORD)
attempt(urllib.request.build_opener(digest), "/digest")
attempt(urllib.request.build_opener(digest), "/digest/sha256")
bad = urllib.request.HTTPDigestAuthHandler()
bad.add_password("Vault", base, USER, "guess")
attempt(urllib.request.build_opener(bad), "/digest")

# With both handlers, Digest answers first.
basic = urllib.request.HTTPBasicAuthHandler()
basic.add_password("Vault", base, USER, PASSWORD)
attempt(urllib.request.build_opener(basic, digest), "/digest/both")
print(urllib.request.HTTPDigestAuthHandler.handler_order < urllib.request.HTTPBasicAuthHandler.handler_order)

# A server that keeps calling the nonce stale: each answer counts one more
# use of the nonce, the handler gives up with an HTTPError, and it still
# answers the next challenge.
stale = urllib.request.HTTPDigestAuthHandler()
stale.add_password("Vault", base, USER, PASSWORD)
opener = urllib.request.build_opener(stale)
try:
    opener.open(base + "/stale")
except urllib.error.HTTPError as e:
    print("HTTPError", e.code, e.reason)
print(counts[0], counts[1:] == ["%08x" % n for n in range(1, len(counts))], len(counts) > 2)
attempt(opener, "/digest")

# -- a proxy asking for credentials --
proxy_auth = urllib.request.ProxyBasicAuthHandler()
proxy_auth.add_password("Proxy", "127.0.0.1:%d" % port, USER, PASSWORD)
opener = urllib.request.build_opener(urllib.request.ProxyHandler({"http": base}), proxy_auth)
hits.clear()
print(opener.open("http://far.example/").read(), len(hits))
try:
    urllib.request.build_opener(urllib.request.ProxyHandler({"http": base})).open("http://far.example/")
except urllib.error.HTTPError as e:
    print("HTTPError", e.code, e.headers["Proxy-Authenticate"])

# -- password managers --
m = urllib.request.HTTPPasswordMgr()
m.add_password("r", "http://h.example/docs", "u", "p")
m.add_password("r", ["https://s.example/", "plain.example:8080"], "v", "q")
for realm, uri in [("r", "http://h.example/docs"), ("r", "http://h.example:80/docs/deep/x"),
                   ("r", "http://h.example/docsextra"), ("r", "http://h.example/"),
                   ("r", "http://h.example:8000/docs"), ("other", "http://h.example/docs"),
                   ("r", "https://s.example:443/any"),
                   ("r", "http://plain.example:8080/x"), ("r", "plain.example:8080")]:
    print(realm, uri, m.find_user_password(realm, uri))
m.add_password("r", "http://h.example/docs", "u2", "p2")
print(m.find_user_password("r", "http://h.example/docs/a"))
d = urllib.request.HTTPPasswordMgrWithDefaultRealm()
d.add_password(None, "http://h.example/", "any", "realm")
d.add_password("named", "http://h.example/", "named", "one")
print(d.find_user_password("named", "http://h.example/x"), d.find_user_password("other", "http://h.example/x"),
      d.find_user_password("other", "http://elsewhere.example/x"))
# A prefix ending in "/" covers what lies inside it; a bracketed host keeps
# its port apart from its address.
m.add_password("r", ["http://dir.example/d/", "http://[::1]:8080/v6"], "w", "x")
for uri in ["http://dir.example/d/", "http://dir.example/d/x", "http://dir.example/d",
            "http://[::1]:8080/v6/a", "http://[::1]/v6/a"]:
    print(uri, m.find_user_password("r", uri))
# Credentials added as already authenticated answer whatever the realm.
p = urllib.request.HTTPPasswordMgrWithPriorAuth()
p.add_password("Zone", "http://p.example/", "pu", "pp", is_authenticated=True)
print(p.find_user_password("Elsewhere", "http://p.example/x"), p.is_authenticated("http://p.example/x"))

server.shutdown()
server.server_close()
