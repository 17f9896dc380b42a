# http.cookiejar: Cookie objects, the jar's container operations and
# clearing, and saving and loading the Mozilla and LWP file formats in a
# temporary directory.
import io
import os
import pathlib
import tempfile
import http.client
from http.cookiejar import (Cookie, CookieJar, FileCookieJar, LoadError,
                            LWPCookieJar, MozillaCookieJar)
from urllib.request import Request
from urllib.response import addinfourl

FUTURE = 4102444800      # 2100-01-01 00:00:00 UTC


def cookie(name, value, domain, path="/", *, version=0, port=None,
           path_spec=True, secure=False, expires=FUTURE, discard=False,
           comment=None, comment_url=None, rest={}):
    return Cookie(version, name, value, port, port is not None, domain,
                  domain.startswith("."), domain.startswith("."), path,
                  path_spec, secure, expires, discard, comment, comment_url,
                  rest)


def fill(jar):
    jar.set_cookie(cookie("pref", "dark mode", "www.acme.com", "/app",
                          secure=True, comment="a comment",
                          comment_url="http://acme.com/c",
                          rest={"HTTPOnly": "", "x": "1"}))
    jar.set_cookie(cookie("temp", "1", "www.acme.com", path_spec=False,
                          expires=None, discard=True))
    jar.set_cookie(cookie("old", "gone", "www.acme.com", expires=1000))
    jar.set_cookie(cookie("flag", None, "www.acme.com", path_spec=False))
    jar.set_cookie(cookie("v1", "x", ".acme.com", version=1, port="80,8080"))
    jar.set_cookie(cookie("sid", "abc", ".acme.com"))
    return jar


def names(jar):
    return [c.name for c in jar]


# -- Cookie --
c = Cookie("1", "n", "v", None, False, "Www.Acme.Com", False, False, "/",
           False, False, "12.7", False, None, None, {})
print(c.version, c.expires, c.domain, c.is_expired(), c.is_expired(5), c.is_expired(12))
# expires is kept as whole seconds, the fraction cut off.
print([Cookie(0, "n", "v", None, False, "h", False, False, "/", False, False,
              e, False, None, None, {}).expires for e in (12.7, -3.5, 7, "8", None)])
print(c.has_nonstandard_attr("HttpOnly"), c.get_nonstandard_attr("HttpOnly"),
      c.get_nonstandard_attr("HttpOnly", "none"))
c.set_nonstandard_attr("HttpOnly", "")
print(c.has_nonstandard_attr("HttpOnly"), repr(c.get_nonstandard_attr("HttpOnly")))
try:
    Cookie(0, "n", "v", None, True, "h", False, False, "/", False, False,
           None, True, None, None, {})
except ValueError as e:
    print("ValueError", e)

# -- the jar as a container --
jar = fill(CookieJar())
print(len(jar), names(jar))
print(jar)
print(repr(next(iter(jar))))
print(repr(jar)[:40])
jar.clear_expired_cookies()
print(names(jar))
jar.clear_session_cookies()
print(names(jar))
jar.clear(".acme.com", "/", "v1")
print(names(jar))
for args in (("www.acme.com", "/nope", "x"), ("nope.com",), (None, None, "x")):
    try:
        jar.clear(*args)
    except (KeyError, ValueError) as e:
        print(type(e).__name__)
jar.clear("www.acme.com", "/app")
print(names(jar))
jar.clear(".acme.com")
print(names(jar))
jar.clear()
print(len(jar))

# set_cookie_if_ok asks the policy; make_cookies stores nothing.
request = Request("http://www.acme.com/")
jar.set_cookie_if_ok(cookie("a", "1", ".other.com"), request)
jar.set_cookie_if_ok(cookie("b", "2", "www.acme.com"), request)
print(names(jar))
raw = b"Set-Cookie: a=1\r\nSet-Cookie: b=2; Path=/x\r\n\r\n"
answer = addinfourl(io.BytesIO(b""), http.client.parse_headers(io.BytesIO(raw)),
                    "http://www.acme.com/")
print([str(c) for c in CookieJar().make_cookies(answer, request)])

# -- files --
tmp = tempfile.TemporaryDirectory()


def shown(path):
    with open(path) as f:
        text = f.read()
    return text.replace("\t", " | ")


def fields(jar):
    for c in jar:
        print("   ", c.name, repr(c.value), c.domain, c.domain_specified, c.path,
              c.secure, c.expires, c.discard, c.version, c.port,
              c.has_nonstandard_attr("HTTPOnly"))


moz = os.path.join(tmp.name, "cookies.txt")
saved = fill(MozillaCookieJar(moz))
saved.save()
print(shown(moz), end="")
loaded = MozillaCookieJar()
loaded.load(moz)
fields(loaded)
saved.save(ignore_discard=True, ignore_expires=True)
print(len(shown(moz).splitlines()))
for flags in ((False, False), (True, False), (True, True)):
    loaded = MozillaCookieJar(moz)
    loaded.load(ignore_discard=flags[0], ignore_expires=flags[1])
    print(flags, names(loaded))

lwp = pathlib.Path(tmp.name, "cookies.lwp")
saved = fill(LWPCookieJar(lwp))
print(type(saved.filename).__name__, saved.delayload)
saved.save()
print(shown(lwp), end="")
loaded = LWPCookieJar(lwp)
loaded.load()
# Everything the format keeps comes back the same.
kept = [c for c in saved if c.name in names(loaded)]
print(names(loaded), [repr(a) == repr(b) for a, b in zip(kept, loaded)])
print(saved.as_lwp_str() == saved.as_lwp_str(True, True),
      saved.as_lwp_str(False, False).count("\n"), saved.as_lwp_str().count("\n"))
loaded = LWPCookieJar()
loaded.load(str(lwp), ignore_discard=True, ignore_expires=True)
print(names(loaded))

# revert replaces the cookies, or keeps them when the file cannot be read.
jar = MozillaCookieJar(moz)
jar.set_cookie(cookie("keep", "1", "h.org"))
try:
    jar.revert(os.path.join(tmp.name, "missing.txt"))
except FileNotFoundError:
    print("FileNotFoundError", names(jar))
try:
    jar.revert(str(lwp))
except LoadError as e:
    print("LoadError", isinstance(e, OSError), names(jar))
jar.revert()
print(names(jar))

# -- errors --
bad_moz = os.path.join(tmp.name, "bad.txt")
with open(bad_moz, "w") as f:
    f.write("# Netscape HTTP Cookie File\n\n# comment\na\tb\n")
bad_lwp = os.path.join(tmp.name, "bad.lwp")
with open(bad_lwp, "w") as f:
    f.write("#LWP-Cookies-2.0\nother line\nSet-Cookie3: a=1; path=/\n")
attempts = [(MozillaCookieJar, str(lwp)), (LWPCookieJar, moz),
            (MozillaCookieJar, bad_moz), (LWPCookieJar, bad_lwp)]
for kind, path in attempts:
    try:
        kind().load(path)
    except LoadError as e:
        print("LoadError", str(e).replace(tmp.name, "TMP"))
for action in (lambda: MozillaCookieJar().save(), lambda: LWPCookieJar().load(),
               lambda: MozillaCookieJar().revert()):
    try:
        action()
    except ValueError as e:
        print("ValueError", e)
try:
    FileCookieJar(moz).save()
except NotImplementedError:
    print("NotImplementedError")

# Hand-written files: HttpOnly lines, indented comments, malformed lines.
# Only "#" starts a comment: a line starting with "$" is read like any
# other, as a cookie when it has the seven fields.  The second field alone
# says whether the cookie was set for a whole domain.
moz_lines = ("# HTTP Cookie File\n  # indented comment\n"
             "#HttpOnly_.acme.com\tTRUE\t/\tTRUE\t\tho\tv\n"
             "www.acme.com\tFALSE\t/x\tFALSE\t4102444800\tc\tr\r\n")
for extra in ("", "www.acme.com\tTRUE\t/\tFALSE\t4102444800\tn\tv\n",
              ".acme.com\tTRUE\t/\tFALSE\tsoon\tn\tv\n",
              "$ not a comment\n",
              "$x.org\tFALSE\t/\tFALSE\t4102444800\tn\tv\n"):
    with open(bad_moz, "w") as f:
        f.write(moz_lines + extra)
    for ignore_discard in (False, True):
        try:
            jar = MozillaCookieJar()
            jar.load(bad_moz, ignore_discard=ignore_discard)
            print([(c.name, c.value, c.domain, c.domain_specified, c.path,
                    c.secure, c.expires, c.discard,
                    c.has_nonstandard_attr("HTTPOnly")) for c in jar])
        except LoadError as e:
            print("LoadError", str(e).replace(tmp.name, "TMP"))

# LWP keys are read in any case; several cookies may share a line; an
# unreadable expiry makes a session cookie; other keys are kept.
with open(bad_lwp, "w") as f:
    f.write('#LWP-Cookies-1.0\n'
            'Set-Cookie3: k=1; Path="/"; DOMAIN=".acme.com"; Domain_Dot; '
            'expires="not a date"; Version=0; Extra=x\n'
            'Set-Cookie3: m="a\\"b"; path="/"; domain="www.acme.com"; '
            'expires="2100-01-01 00:00:00Z"; version=1, n=2; path="/"; domain="h.org"\n'
            'set-cookie3: ignored=1; path="/"; domain="h.org"\n')
for ignore_discard in (False, True):
    jar = LWPCookieJar()
    jar.load(bad_lwp, ignore_discard=ignore_discard)
    for c in jar:
        print("   ", c.name, repr(c.value), c.domain, c.domain_specified,
              c.domain_initial_dot, c.expires, c.discard, c.version,
              c.get_nonstandard_attr("Extra"))
tmp.cleanup()
