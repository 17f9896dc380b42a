# urlopen against an http.server on 127.0.0.1 started here: GET and POST,
# the headers sent and received, redirects and their limits, error pages,
# urlretrieve, a proxy named by the environment, a refused connection.
import http.server
import os
import socket
import tempfile
import threading
import urllib.error
import urllib.request
from urllib.request import Request, urlopen

hits = []


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().strip(), 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get("Content-Length", 0)))

    def answer(self):
        hits.append(self.path)
        path = self.path
        parts = path.split("/")
        if path.startswith("/redirect/"):
            # /redirect/<code>[/<where>]
            where = "/" + "/".join(parts[3:]) if len(parts) > 3 else "/echo"
            self.reply(int(parts[2]), b"moved", [("Location", where)])
        elif path == "/noloc":
            self.reply(302, b"nowhere")
        elif path == "/loop":
            self.reply(302, b"", [("Location", "/loop")])
        elif path.startswith("/chain/"):
            at, last = int(parts[2]), int(parts[3])
            if at < last:
                self.reply(302, b"", [("Location", "/chain/%d/%d" % (at + 1, last))])
            else:
                self.reply(200, b"end of chain at %d" % at)
        elif path == "/bad-scheme":
            self.reply(302, b"", [("Location", "gopher://h/x")])
        elif path == "/setcookie":
            self.reply(302, b"", [("Set-Cookie", "flavour=oat; Path=/"), ("Location", "/echo")])
        elif path == "/missing":
            self.reply(404, b"nope", [("X-Why", "gone")])
        elif path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
        else:
            seen = ["%s %s" % (self.command, path)]
            for name in ("Host", "Content-Type", "Content-Length", "Transfer-Encoding",
                         "X-Custom", "Connection", "Proxy-Authorization", "Cookie"):
                if name in self.headers:
                    seen.append("%s: %s" % (name, self.headers[name].replace(str(port), "PORT")))
            agent = self.headers.get("User-Agent", "")
            seen.append("agent ok: %s" % agent.startswith("Python-urllib/3."))
            if self.command in ("POST", "PUT"):
                seen.append("body: %r" % self.read_body())
            self.reply(200, "\n".join(seen).encode(), [("Content-Type", "text/plain; charset=utf-8"),
                                                      ("X-Thing", "yes")])

    do_GET = do_POST = do_PUT = do_HEAD = answer


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
port = server.server_address[1]
threading.Thread(target=server.serve_forever, daemon=True).start()
base = "http://127.0.0.1:%d" % port

# The environment's proxy goes to this same server; 127.0.0.1 is reached
# directly through no_proxy.
for name in list(os.environ):
    if name.lower().endswith("_proxy"):
        del os.environ[name]
os.environ["http_proxy"] = base
os.environ["no_proxy"] = "127.0.0.1"


def show(resp):
    print(resp.read().decode().replace("\n", " | "))


# -- GET and POST --
with urlopen(base + "/echo", timeout=60) as resp:
    print(resp.status, resp.reason, resp.msg, resp.getcode(), resp.url == base + "/echo")
    print(resp.getheader("Content-Type"), resp.info()["X-Thing"], resp.headers.get("x-thing"))
    show(resp)
show(urlopen(Request(base + "/echo?q=1", headers={"X-Custom": "42"})))
show(urlopen(base + "/echo", data=b"a=1&b=2"))
show(urlopen(Request(base + "/echo", data=b'{"k": 1}', headers={"Content-Type": "application/json"})))
show(urlopen(Request(base + "/echo", data=[b"ab", b"cd"], method="PUT")))
with urlopen(Request(base + "/echo", method="HEAD")) as resp:
    print(resp.status, resp.read())
try:
    urlopen(base + "/echo", data="text")
except TypeError as e:
    print("TypeError:", e)

# -- redirects --
for code in (301, 302, 303, 307, 308):
    row = [str(code)]
    for method, data in (("GET", None), ("POST", b"x=1")):
        try:
            with urlopen(Request(base + "/redirect/%d" % code, data=data, method=method)) as resp:
                text = resp.read().decode().split("\n")
                row.append("%s->%s %s" % (method, text[0], "Content-Length" in "".join(text)))
        except urllib.error.HTTPError as e:
            row.append("%s->HTTPError %d %s" % (method, e.code, e.read()))
    print(" ".join(row))
with urlopen(Request(base + "/redirect/301", method="HEAD")) as resp:
    print("HEAD", resp.status, resp.url == base + "/echo")
with urlopen(base + "/redirect/302/echo/deeper") as resp:
    print(resp.url.replace(base, "BASE"), resp.read().split(b"\n")[0])

hits.clear()
try:
    urlopen(base + "/loop")
except urllib.error.HTTPError as e:
    print(e.code, e.msg.splitlines(), len(hits))
for last in (10, 11):
    hits.clear()
    try:
        print(urlopen(base + "/chain/0/%d" % last).read(), len(hits))
    except urllib.error.HTTPError as e:
        print("HTTPError", e.code, e.msg.splitlines()[0], len(hits))
try:
    urlopen(base + "/noloc")
except urllib.error.HTTPError as e:
    print("HTTPError", e.code, e.reason, e.read())
try:
    urlopen(base + "/bad-scheme")
except urllib.error.HTTPError as e:
    print("HTTPError", e.code, e.reason, e.filename)

# -- cookies, through any jar with the two documented methods --
class Jar:
    def __init__(self):
        self.stored = []

    def add_cookie_header(self, request):
        if self.stored:
            request.add_unredirected_header("Cookie", "; ".join(self.stored))

    def extract_cookies(self, response, request):
        for value in response.headers.get_all("Set-Cookie") or []:
            self.stored.append(value.split(";")[0])


jar = Jar()
opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))
show(opener.open(base + "/setcookie"))
print(jar.stored)

# -- error pages --
try:
    urlopen(base + "/missing")
except urllib.error.HTTPError as e:
    print(str(e), e.code, e.reason, e.headers["X-Why"], e.read(), e.url == base + "/missing")
    e.close()

# -- a refused connection --
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    free = s.getsockname()[1]
try:
    urlopen("http://127.0.0.1:%d/" % free)
except urllib.error.URLError as e:
    print("URLError", type(e.reason).__name__)

# -- urlretrieve --
tmp = tempfile.TemporaryDirectory()
target = os.path.join(tmp.name, "got.txt")
reports = []
name, headers = urllib.request.urlretrieve(base + "/echo", target,
                                           lambda *a: reports.append(a))
with open(name, "rb") as f:
    body = f.read()
print(name == target, headers["X-Thing"], body.split(b"\n")[0],
      reports == [(0, 8192, len(body)), (1, 8192, len(body))])
name, headers = urllib.request.urlretrieve(base + "/echo")
print(os.path.exists(name), headers.get_content_type())
urllib.request.urlcleanup()
print(os.path.exists(name))
try:
    urllib.request.urlretrieve(base + "/short", os.path.join(tmp.name, "short"))
except urllib.error.ContentTooShortError as e:
    print(str(e), e.content[0].endswith("short"))

# -- proxies --
with urlopen("http://proxied.example/echo") as resp:
    show(resp)
    print(resp.url)
opener = urllib.request.build_opener(
    urllib.request.ProxyHandler({"http": "http://us%40er:pw@" + base[7:]}))
show(opener.open("http://other.example/echo"))
# A bare "host:port" setting is a proxy of the request's own scheme.
show(urllib.request.build_opener(urllib.request.ProxyHandler({"http": base[7:]})).open(
    "http://bare.example/echo"))

server.shutdown()
server.server_close()
