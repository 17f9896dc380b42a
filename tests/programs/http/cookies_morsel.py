# http.cookies: Cookie headers read into morsels, values quoted and
# unquoted, Set-Cookie output, Morsel's attribute rules, equality and copies.
import pickle
from http import cookies
from http.cookies import BaseCookie, CookieError, Morsel, SimpleCookie

# -- loading Cookie header strings --
headers = [
    'chips=ahoy; vienna=finger',
    'keebler="E=everybody; L=\\"Loves\\"; fudge=\\012;"',
    'a=b; Path=/x; Domain=example.com; Max-Age=10',
    'a=b; Secure; HttpOnly; Partitioned',
    'eq=a=b=c',
    'empty=; next=1',
    'spaced = v1  other=two',
    '$Version=1; a=b; $Path=/p',
    'quoted="\\"\\\\\\101"',
    'a=1; expires=Wed, 09 Jun 2021 10:18:14 GMT; b=2',
    'a=1; Path',            # Path needs a value: the header is refused
    'Path=/; a=1',          # an attribute before any cookie: refused
    'a=1; novalue; b=2',    # a bare name is not a cookie: refused
    'a=1; b="unterminated', # reading stops where the text cannot be read
]
for text in headers:
    c = SimpleCookie()
    c.load(text)
    print(repr(c))
    for key in sorted(c):
        m = c[key]
        print("   ", repr(m.key), repr(m.value), repr(m.coded_value),
              sorted((k, v) for k, v in m.items() if v != ""))

# An unknown $attribute is an error, and nothing of the header is kept.
c = SimpleCookie()
try:
    c.load("a=1; $Foo=2")
except CookieError as e:
    print("CookieError", e, len(c))

# BaseCookie keeps values as written; SimpleCookie unquotes them.
print(BaseCookie('k="a b"')["k"].value, SimpleCookie('k="a b"')["k"].value)
c = BaseCookie({"n": 5, "s": "x y"})
print(repr(c["n"].value), repr(c["s"].coded_value))

# -- assigning and quoting --
c = SimpleCookie()
values = ["plain", "with space", 'q"uote', "back\\slash", "semi;colon",
          "tab\there", "caf\xe9", 12, "", "a,b", "!#$%&'*+-.^_`|~:"]
for i, v in enumerate(values):
    c["k%d" % i] = v
for key in sorted(c):
    print(key, repr(c[key].value), c[key].coded_value)
    # What goes out comes back unchanged.
    back = SimpleCookie("%s=%s" % (key, c[key].coded_value))
    assert back[key].value == c[key].value, key

# Inside the quotes "," and ";" take octal escapes like control and
# Latin-1 characters, while " ()/<=>?@[]{}" stand as they are and
# characters from U+0100 on are not escaped; reading undoes it all.
c = SimpleCookie()
c["k"] = "a;b, c"
print(c)
print(SimpleCookie(c.output(header=""))["k"].value == "a;b, c")
c["k"] = " ()/<=>?@[]{}\x7f\u20ac"
print(c["k"].coded_value)
print(SimpleCookie("k=" + c["k"].coded_value)["k"].value == c["k"].value)

# -- output --
c = SimpleCookie()
c["sid"] = "abc"
c["sid"]["path"] = "/app"
c["sid"]["domain"] = ".example.com"
c["sid"]["max-age"] = 3600
c["sid"]["secure"] = True
c["sid"]["httponly"] = True
c["sid"]["samesite"] = "Lax"
c["sid"]["comment"] = "a note"
c["sid"]["version"] = 1
c["sid"]["partitioned"] = True
c["b"] = "2"
c["b"]["secure"] = False
lines = c.output().split("\r\n")
print(len(lines))
print(*lines, sep="\n")
print(c.output(attrs=["path", "secure"], header="Cookie:", sep=" | "))
print(str(c) == c.output(), str(c["b"]))
print(repr(c["sid"]))
print(c["b"].js_output())
print(repr(c.js_output()) == repr(c["b"].js_output() + c["sid"].js_output()))
# An integer expires is a time that many seconds from now, written as a date.
c["b"]["expires"] = 0
text = c["b"].OutputString()
print(text[:12], text[-4:], len(text))
c["b"]["expires"] = "Fri, 01 Jan 2100 00:00:00 GMT"
print(c["b"].OutputString())

# -- Morsel's rules --
m = Morsel()
print(m.key, m.value, m.coded_value, sorted(m) == sorted(
    ["expires", "path", "comment", "domain", "max-age", "secure", "httponly",
     "version", "samesite", "partitioned"]))
m["PATH"] = "/"
m.setdefault("Domain", "d")
m.update({"Max-Age": 5, "secure": True})
print(m["path"], m["domain"], m["max-age"], m["secure"], "PATH" in m)
for action in (lambda: m.__setitem__("bogus", 1),
               lambda: m.setdefault("bogus", 1),
               lambda: m.update({"path": "/z", "bogus": 1}),
               lambda: m.set("path", "v", "v"),
               lambda: m.set("Expires", "v", "v"),
               lambda: m.set("a b", "v", "v"),
               lambda: m.set("a=b", "v", "v"),
               lambda: SimpleCookie().__setitem__("bad key", "v")):
    try:
        action()
    except CookieError as e:
        print("CookieError", e)
print(m["path"])     # the refused update changed nothing
for attr in ("key", "value", "coded_value"):
    try:
        setattr(m, attr, "x")
    except AttributeError:
        print("read-only", attr)
print(m.isReservedKey("Max-Age"), m.isReservedKey("name"))
m.set("name", "real", "coded")
print(m.key, m.value, m.coded_value, m.output(header="X:"))

# Equality covers the attributes and all three of key, value, coded value.
a, b = Morsel(), Morsel()
a.set("k", "v", "v")
b.set("k", "v", "v")
print(a == b, a != b, a == {}, a != "k=v")
b.set("k", "v", '"v"')
print(a == b, a != b)
b.set("k", "v", "v")
b["path"] = "/"
print(a == b)
d = b.copy()
print(type(d).__name__, d == b, d is b, d["path"], d.key)
d["path"] = "/other"
print(b["path"])
e = pickle.loads(pickle.dumps(b))
print(e == b, e.key, e["path"])
print(Morsel[str, str])

# A whole collection: a Morsel assigned directly is stored as it is.
c = SimpleCookie()
c["x"] = a
print(c["x"] is a, repr(c))
c.load({"y": "1 2"})
print(c["y"].coded_value, sorted(c))
print(cookies.CookieError.__mro__[1].__name__)

# -- more header forms: escapes, dates, names the header cannot hold --
for text in ['k="\\101\\1x\\q\\400"', 'a=1; expires=Wed, 09-Jun-2021 10:18:14 GMT',
             'a=1\tb=2 ;c=3', 'caf\xe9=1; b=2', 'a=1; Max-Age="5"; Comment="x\\"y"']:
    c = SimpleCookie(text)
    print(repr(c), [sorted((k, v) for k, v in m.items() if v != "") for m in c.values()])
# A cookie name that is no token refuses the header before anything is kept.
c = SimpleCookie("a=old")
try:
    c.load("a=1; b(=2")
except CookieError as e:
    print("CookieError", e, repr(c))

# -- value_decode on its own: quotes, escapes, and text left as written --
s = SimpleCookie()
for coded in ['plain', '"', '"abc', 'abc"', '""', '"a\\"', '"\\1234\\0"',
              '"\\477\\38\\\\"', '"\\000\\377"', '"\\\n\\\u0663"', '"\\\u0661\u0662\u0663"']:
    print(repr(coded), repr(s.value_decode(coded)[0]))
# Whatever value_encode writes, value_decode reads back.
for value in ["", "\x00\x1f", "\x7f\xff", "\u0100x", 'a"b\\c', "x;y,z", "two words"]:
    coded = s.value_encode(value)[1]
    print(repr(coded), s.value_decode(coded) == (value, coded))
