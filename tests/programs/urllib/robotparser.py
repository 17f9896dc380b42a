# RobotFileParser: rules parsed from lines, the agent groups and the "*"
# group, delays, rates and sitemaps, and read() over a loopback server with
# the answers that allow or forbid everything.
import http.server
import threading
import urllib.robotparser

ROBOTS = """\
# a comment line
User-agent: FigTree
Allow: /tmp/open   # open space
Disallow: /tmp
Crawl-delay: 3
Request-rate: 9/30

User-agent: *
Disallow: /private/
Disallow: /a%3cd.html
Crawl-delay: 1

Sitemap: http://www.example.com/sitemap.xml
Sitemap: http://www.example.com/sitemap2.xml
"""

rp = urllib.robotparser.RobotFileParser()
print(rp.mtime(), rp.can_fetch("*", "http://example.com/"), rp.crawl_delay("*"), rp.site_maps())
rp.parse(ROBOTS.splitlines())
print(rp.mtime() > 0)
for agent, url in [("FigTree/1.0 (+http://fig.example)", "http://example.com/tmp/x"),
                   ("FigTree", "/tmp/open/y"),
                   ("figtree-bot", "/tmp"),
                   ("FigTree", "/private/x"),
                   ("Other", "/private/x"),
                   ("Other", "/private"),
                   ("Other", "http://example.com/a%3Cd.html"),
                   ("Other", "/a<d.html"),
                   ("Other", "/tmp/x"),
                   ("Other", "http://example.com/?q=1")]:
    print(agent, url, rp.can_fetch(agent, url))
print(rp.crawl_delay("FigTree"), rp.request_rate("FigTree"), rp.request_rate("FigTree").seconds)
print(rp.crawl_delay("Other"), rp.request_rate("Other"))
print(rp.site_maps())

# No "*" group: other agents may fetch anything.
rp = urllib.robotparser.RobotFileParser()
rp.parse(["User-agent: Grabby", "Disallow: /", "", "User-agent: Nice", "Disallow:"])
print(rp.can_fetch("Grabby", "/x"), rp.can_fetch("Nice", "/x"), rp.can_fetch("Other", "/x"),
      rp.crawl_delay("Other"), rp.site_maps())
# Several agents share one group; "Disallow: /" for "*".
rp = urllib.robotparser.RobotFileParser()
rp.parse(["User-agent: One", "User-agent: Two", "Disallow: /only", "",
          "User-agent: *", "Disallow: /"])
print(rp.can_fetch("One", "/x"), rp.can_fetch("Two", "/only/x"), rp.can_fetch("Three", "/x"))

# -- read() --
ANSWERS = {"/ok/robots.txt": (200, ROBOTS.encode()), "/forbidden/robots.txt": (403, b""),
           "/secret/robots.txt": (401, b""), "/gone/robots.txt": (404, b"")}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        code, body = ANSWERS.get(self.path, (404, b""))
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
base = "http://127.0.0.1:%d" % server.server_address[1]

for where in ("ok", "forbidden", "secret", "gone"):
    rp = urllib.robotparser.RobotFileParser(base + "/%s/robots.txt" % where)
    rp.read()
    print(where, rp.url.endswith("/robots.txt"), rp.can_fetch("Other", base + "/private/x"),
          rp.can_fetch("Other", base + "/public"))
rp = urllib.robotparser.RobotFileParser()
rp.set_url(base + "/ok/robots.txt")
rp.read()
print(rp.can_fetch("FigTree", "/tmp/a"), rp.crawl_delay("FigTree"), len(rp.site_maps()))

server.shutdown()
server.server_close()
