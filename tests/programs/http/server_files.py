# SimpleHTTPRequestHandler: URL paths mapped into the directory, content
# types, If-Modified-Since in each HTTP date form, redirects that keep the
# query, index.htm, links and escaping in listings, and HEAD.
import functools
import http.client
import http.server
import os
import shutil
import tempfile
import threading

root = tempfile.mkdtemp()

# translate_path never leaves the directory; the query and fragment go.
h = http.server.SimpleHTTPRequestHandler.__new__(http.server.SimpleHTTPRequestHandler)
h.directory = "/srv/www"
for url in ["/", "/a/b.txt", "/a/../../etc/passwd", "/../x", "/a%2F..%2F..%2Fy",
            "/./a//b/", "/a%20b?q=1#f", "/a#frag?x", "/%C3%A9t%C3%A9", "/a/b/..",
            "/a/b/../c/./d/", "x/../../y", "/a%2f"]:
    print(repr(url), repr(h.translate_path(url)))

for name in ["x.txt", "x.TXT", "x.tar.gz", "x.GZ", "x.bz2", "x.xz", "x.Z", "x.json",
             "x.unknownext", "noext"]:
    print(name, h.guess_type(name))

MTIME = 784111777                  # Sun, 06 Nov 1994 08:49:37 GMT
with open(os.path.join(root, "old.txt"), "wb") as f:
    f.write(b"old\n")
os.utime(os.path.join(root, "old.txt"), (MTIME, MTIME))
os.mkdir(os.path.join(root, "site"))
with open(os.path.join(root, "site", "index.htm"), "wb") as f:
    f.write(b"htm index")
os.mkdir(os.path.join(root, "both"))
for name in ("index.htm", "index.html"):
    with open(os.path.join(root, "both", name), "w") as f:
        f.write(name)
os.mkdir(os.path.join(root, "a<b"))
with open(os.path.join(root, "a<b", "data.gz"), "wb") as f:
    f.write(b"\x1f\x8b")
os.symlink("site", os.path.join(root, "link"))
os.symlink("old.txt", os.path.join(root, "alias.txt"))


class Files(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


srv = http.server.HTTPServer(("127.0.0.1", 0), functools.partial(Files, directory=root))
server_thread = threading.Thread(target=srv.serve_forever, args=(0.05,))
server_thread.start()


def get(path, method="GET", **headers):
    conn = http.client.HTTPConnection(*srv.server_address, timeout=10)
    conn.request(method, path, headers=headers)
    reply = conn.getresponse()
    body = reply.read()
    conn.close()
    return reply, body


reply, body = get("/old.txt")
print(reply.status, reply.getheader("Last-Modified"), body)

# Dates in all three forms, in universal time; anything else is ignored.
for since, extra in [("Sun, 06 Nov 1994 08:49:37 GMT", {}),
                     ("Sunday, 06-Nov-94 08:49:37 GMT", {}),
                     ("Sun Nov  6 08:49:37 1994", {}),
                     ("Mon, 07 Nov 1994 00:00:00 GMT", {}),
                     ("Sun, 06 Nov 1994 08:49:36 GMT", {}),
                     ("Sun, 06 Nov 1994 10:49:37 +0200", {}),
                     ("yesterday", {}),
                     ("Sun, 31 Feb 1994 08:49:37 GMT", {}),
                     ("Sun, 06 Nov 1994 08:49:37 GMT", {"If-None-Match": '"x"'})]:
    reply, body = get("/old.txt", **{"If-Modified-Since": since}, **extra)
    print(repr(since), sorted(extra), reply.status, body)

reply, body = get("/site?x=1&y=2")
print(reply.status, reply.getheader("Location"), reply.getheader("Content-Length"))
reply, body = get("/site/")
print(reply.status, reply.getheader("Content-type"), body)
reply, body = get("/a%3Cb/data.gz")
print(reply.status, reply.getheader("Content-type"), reply.getheader("Content-Length"))
reply, body = get("/alias.txt")
print(reply.status, body)

reply, body = get("/a%3Cb/")
page = body.decode()
print(reply.status, reply.getheader("Content-Length") == str(len(body)))
print("<title>Directory listing for /a&lt;b/</title>" in page,
      "<h1>Directory listing for /a&lt;b/</h1>" in page,
      '<li><a href="data.gz">data.gz</a></li>' in page)
reply, body = get("/")
page = body.decode()
for item in ['<a href="a%3Cb/">a&lt;b/</a>', '<a href="alias.txt">alias.txt@</a>',
             '<a href="link/">link@</a>', '<a href="site/">site/</a>']:
    print(item in page)
reply, body = get("/", "HEAD")
print(reply.status, int(reply.getheader("Content-Length")) == len(page.encode()), body)
reply, body = get("/both/")
print(reply.status, body)
for path in ["/nothing/here/", "/old.txt/"]:
    reply, body = get(path)
    print(path, reply.status, reply.reason)

srv.shutdown()
server_thread.join()
srv.server_close()
shutil.rmtree(root)
