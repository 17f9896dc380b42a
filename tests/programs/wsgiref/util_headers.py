# wsgiref.util helpers and wsgiref.headers.Headers.
import io
from wsgiref import util
from wsgiref.headers import Headers

# application_uri / request_uri over a table of environs.
base = {"wsgi.url_scheme": "http", "SERVER_NAME": "example.org", "SERVER_PORT": "80"}
uri_cases = [
    {},
    {"SERVER_PORT": "8080"},
    {"wsgi.url_scheme": "https", "SERVER_PORT": "443"},
    {"wsgi.url_scheme": "https", "SERVER_PORT": "80"},
    {"HTTP_HOST": "host.test:81"},
    {"SCRIPT_NAME": "/app", "PATH_INFO": "/a b/c", "QUERY_STRING": "x=1&y=2"},
    {"PATH_INFO": "/p;q=1,2", "QUERY_STRING": "z"},
    {"SCRIPT_NAME": "/\xe9"},
]
for extra in uri_cases:
    env = dict(base, **extra)
    print(util.application_uri(env), util.request_uri(env),
          util.request_uri(env, include_query=False))

# guess_scheme and is_hop_by_hop.
for value in (None, "on", "yes", "1", "off", "ON"):
    env = {} if value is None else {"HTTPS": value}
    print(repr(value), util.guess_scheme(env))
print([name for name in ("Connection", "KEEP-ALIVE", "te", "Trailers", "Upgrade",
                         "Transfer-Encoding", "Proxy-Authorization",
                         "proxy-authenticate", "Content-Type", "Host")
       if util.is_hop_by_hop(name)])

# shift_path_info: (SCRIPT_NAME, PATH_INFO) -> returned name, new values.
shift_cases = [
    ("", ""), ("/foo", "/bar/baz"), ("", "/"), ("/foo", "/"), ("", "/a"),
    ("", "/a/"), ("", "//a//b"), ("", "/./x/y"), ("/s", "/.."), ("/s", "/."),
    # SCRIPT_NAME comes out normalised, ".." included.
    ("/a/b", "/../c"), ("/a//./b", "/c/"), ("", "//"),
]
for script, path in shift_cases:
    env = {"SCRIPT_NAME": script, "PATH_INFO": path}
    name = util.shift_path_info(env)
    print(repr(script), repr(path), "->", repr(name), repr(env["SCRIPT_NAME"]),
          repr(env["PATH_INFO"]))
env = {"SCRIPT_NAME": "", "PATH_INFO": "/x/y/z"}
print([util.shift_path_info(env) for _ in range(4)], env)

# setup_testing_defaults fills only what is missing.
env = {}
util.setup_testing_defaults(env)
for key in sorted(env):
    if key not in ("wsgi.input", "wsgi.errors"):
        print(key, repr(env[key]))
print(type(env["wsgi.input"]).__name__, type(env["wsgi.errors"]).__name__)
env = {"HTTPS": "on", "SERVER_NAME": "s.test", "PATH_INFO": "/keep"}
util.setup_testing_defaults(env)
print(env["wsgi.url_scheme"], env["SERVER_PORT"], env["HTTP_HOST"],
      repr(env.get("SCRIPT_NAME")), env["PATH_INFO"])

# FileWrapper: blocks of the given size, close() is the file's.
source = io.BytesIO(b"abcdefghij")
wrapper = util.FileWrapper(source, 4)
print(list(wrapper), iter(wrapper) is wrapper)
wrapper.close()
print(source.closed, hasattr(util.FileWrapper(iter([]), 2), "close"))

# Headers.
pairs = [("Content-Type", "text/plain"), ("X-Multi", "1")]
h = Headers(pairs)
h.add_header("x-multi", "2")
print(len(h), h["content-type"], h["Missing"], h.get("missing", "dflt"))
print(h.get_all("X-MULTI"), "x-multi" in h, "nope" in h)
h["X-Multi"] = "only"
print(pairs is h.items(), pairs == h.items(), pairs)
del h["x-multi"]
del h["not-there"]
print(h.keys(), h.values())
print(h.setdefault("Content-Type", "ignored"), h.setdefault("X-New", "fresh"))
h.add_header("Content-Disposition", "attachment", filename="bud.gif")
h.add_header("X-Params", None, a_b="1", flag=None, empty="", q='say "hi" \\ ok')
print(repr(h))
print(repr(str(h)))
print(bytes(Headers([("A", "\xe9")])))
print(repr(Headers()), str(Headers()) == "\r\n")
for bad in ((("A", "b"),), {"A": "b"}, "A: b"):
    try:
        Headers(bad)
    except TypeError as err:
        print("TypeError", err)
for action in (lambda: h.__setitem__("A", 1), lambda: h.__setitem__(b"A", "x"),
               lambda: h.add_header("A", "b", p=3)):
    try:
        action()
    except AssertionError as err:
        print("AssertionError", err)
