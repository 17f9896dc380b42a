# http.cookiejar: which cookies a response may set and which go back with a
# request, under the default policy and its stricter switches. Responses are
# urllib.response objects over header blocks read by http.client.
import io
import time
import http.client
from http.cookiejar import Cookie, CookieJar, DefaultCookiePolicy as Policy
from urllib.request import Request
from urllib.response import addinfourl


def response(url, *values, header="Set-Cookie"):
    raw = "".join("%s: %s\r\n" % (header, v) for v in values) + "\r\n"
    message = http.client.parse_headers(io.BytesIO(raw.encode("latin-1")))
    return addinfourl(io.BytesIO(b""), message, url)


def take(jar, url, *values, header="Set-Cookie", **request_args):
    jar.extract_cookies(response(url, *values, header=header),
                        Request(url, **request_args))


def sent(jar, url):
    request = Request(url)
    jar.add_cookie_header(request)
    return request.get_header("Cookie")


# (where the cookie is set, the header, the URLs then requested)
cases = [
    ("http://www.acme.com/", "a=1", [
        "http://www.acme.com/x",
        "http://sub.www.acme.com/",
        "http://acme.com/"]),
    ("http://www.acme.com/", "a=1; Domain=acme.com", [
        "http://acme.com/",
        "http://x.y.acme.com/",
        "http://notacme.com/"]),
    ("http://www.acme.com/", "a=1; Domain=.other.com", []),
    ("http://www.acme.com/", "a=1; Domain=.com", []),
    ("http://www.acme.com/a/b/page", "a=1", [
        "http://www.acme.com/a/b",
        "http://www.acme.com/a/b/c",
        "http://www.acme.com/a/bc",
        "http://www.acme.com/a"]),
    ("http://www.acme.com/", "a=1; Path=/docs/", [
        "http://www.acme.com/docs/x",
        "http://www.acme.com/docs"]),
    ("http://www.acme.com/", "s=1; Secure", [
        "http://www.acme.com/",
        "https://www.acme.com/"]),
    ("http://www.acme.com/", "n=1; Max-Age=0", []),
    ("http://www.acme.com/", "n=1; expires=Thu, 01 Jan 1998 00:00:00 GMT", []),
    ("http://www.acme.com/", "bare", ["http://www.acme.com/"]),
    # Set-Cookie ignores an attribute it cannot read and keeps the cookie.
    ("http://www.acme.com/", "q=\"x y\"; max-age=bogus", []),
    ("http://www.acme.com/", "q=\"x y\"; expires=not a date", [
        "http://www.acme.com/"]),
    ("http://intranet/", "i=1", ["http://intranet/", "http://other/"]),
]
for where, value, checks in cases:
    jar = CookieJar()
    take(jar, where, value)
    print(where, repr(value), "->", [str(c) for c in jar])
    for url in checks:
        print("   ", url, sent(jar, url))

# Several cookies go out longest path first.
jar = CookieJar()
take(jar, "http://www.acme.com/", "a=1; Path=/", "b=2; Path=/x/y", "c=3; Path=/x")
print(sent(jar, "http://www.acme.com/x/y/z"), "|", sent(jar, "http://www.acme.com/x"))
# A later header replaces the cookie; an expiry in the past removes it.
take(jar, "http://www.acme.com/", "a=changed; Path=/")
print(sent(jar, "http://www.acme.com/"))
take(jar, "http://www.acme.com/", "a=gone; Path=/; Max-Age=0")
print(sent(jar, "http://www.acme.com/"), len(jar))
# A Cookie header already on the request is left alone.
request = Request("http://www.acme.com/", headers={"Cookie": "mine=1"})
jar.add_cookie_header(request)
print(request.get_header("Cookie"), request.has_header("Cookie2"))
# Expiry dates in the future, as they are written in headers.
for date in ("Wed, 09 Jun 2100 10:18:14 GMT", "Wednesday, 09-Jun-2100 10:18:14 GMT",
             "09 Jun 2100 10:18:14 +0100", "Jun 9 10:18:14 2100"):
    jar = CookieJar()
    take(jar, "http://h.acme.com/", "d=1; expires=" + date)
    print([(c.expires, c.discard) for c in jar])
# Max-Age wins over Expires whichever comes first.
jar = CookieJar()
before = int(time.time())
take(jar, "http://h.acme.com/", "m=1; Max-Age=100; expires=Wed, 09 Jun 2100 10:18:14 GMT",
      "n=1; expires=Wed, 09 Jun 2100 10:18:14 GMT; Max-Age=100")
print([0 <= c.expires - before - 100 <= 5 for c in jar])

# -- RFC 2965 and RFC 2109 cookies --
jar = CookieJar(Policy(rfc2965=True))
take(jar, "http://www.acme.com/", 'r="v 1"; Version=1; Path="/"', header="Set-Cookie2")
take(jar, "http://www.acme.com/", 'p=2; Version="1"; Domain=".acme.com"; Port="80,8080"',
     header="Set-Cookie2")
for c in jar:
    print(c.name, repr(c.value), c.version, c.domain, c.path, c.path_specified,
          c.port, c.port_specified)
request = Request("http://www.acme.com/")
jar.add_cookie_header(request)
print(request.get_header("Cookie"), request.get_header("Cookie2"))
print(sent(jar, "http://www.acme.com:8080/"), "|", sent(jar, "http://www.acme.com:9000/"))
take(jar, "http://www.acme.com/", "ns=1")
request = Request("http://www.acme.com/")
jar.add_cookie_header(request)
print(request.get_header("Cookie2"))
jar.set_policy(Policy(rfc2965=True, hide_cookie2=True))
request = Request("http://www.acme.com/")
jar.add_cookie_header(request)
print(request.has_header("Cookie2"))
# Set-Cookie2 is ignored unless RFC 2965 is on; Set-Cookie with Version=1 is
# an RFC 2109 cookie, kept as a Netscape one unless asked otherwise.
jar = CookieJar()
take(jar, "http://www.acme.com/", "r=1; Version=1", header="Set-Cookie2")
take(jar, "http://www.acme.com/", "v=1; Version=1")
print([(c.name, c.version, c.rfc2109) for c in jar])
jar = CookieJar(Policy(rfc2109_as_netscape=False, rfc2965=True))
take(jar, "http://www.acme.com/", "v=1; Version=1")
print([(c.name, c.version, c.rfc2109) for c in jar])
jar = CookieJar(Policy(netscape=False))
take(jar, "http://www.acme.com/", "v=1")
print(len(jar))

# -- the policy's switches --
def accepted(policy, url, value, **request_args):
    jar = CookieJar(policy)
    take(jar, url, value, **request_args)
    return [c.name for c in jar]


third_party = {"origin_req_host": "www.other.com", "unverifiable": True}
switches = [
    ("strict_ns_domain=DomainStrictNoDots", {"strict_ns_domain": Policy.DomainStrictNoDots},
     "http://a.b.acme.com/", "x=1; Domain=.acme.com", {}),
    ("strict_ns_domain=DomainRFC2965Match", {"strict_ns_domain": Policy.DomainRFC2965Match},
     "http://acme.com/", "x=1; Domain=.acme.com", {}),
    ("strict_domain", {"strict_domain": True},
     "http://www.foo.co.uk/", "x=1; Domain=.co.uk", {}),
    ("strict_ns_set_initial_dollar", {"strict_ns_set_initial_dollar": True},
     "http://www.acme.com/", "$x=1", {}),
    ("strict_ns_set_path", {"strict_ns_set_path": True},
     "http://www.acme.com/a/", "x=1; Path=/b", {}),
    ("strict_ns_unverifiable", {"strict_ns_unverifiable": True},
     "http://www.acme.com/", "x=1", third_party),
    ("blocked_domains", {"blocked_domains": [".acme.com"]},
     "http://www.acme.com/", "x=1", {}),
    ("allowed_domains", {"allowed_domains": ["acme.com"]},
     "http://www.acme.com/", "x=1", {}),
]
for label, options, url, value, request_args in switches:
    print(label, accepted(Policy(), url, value, **request_args),
          accepted(Policy(**options), url, value, **request_args))

# strict_domain refuses whole second-level domains that a country's registry
# shares out by kind of holder; other two-label domains stay allowed.  A
# one-label domain is refused unless it is the host itself.
for url, domain in [("http://www.foo.or.jp/", ".or.jp"), ("http://a.gov.uk/", "gov.uk"),
                    ("http://www.acme.de/", ".acme.de"), ("http://www.biz.us/", ".biz.us"),
                    ("http://intranet/", "intranet"), ("http://www.acme.com/", "com")]:
    value = "x=1; Domain=" + domain
    print(domain, accepted(Policy(), url, value), accepted(Policy(strict_domain=True), url, value))

# DomainStrictNonDomain: a cookie without Domain goes back to its host only.
for policy in (Policy(), Policy(strict_ns_domain=Policy.DomainStrict)):
    jar = CookieJar(policy)
    take(jar, "http://www.acme.com/", "h=1")
    print(sent(jar, "http://www.acme.com/"), sent(jar, "http://sub.www.acme.com/"))
# An unverifiable third-party request may not set RFC 2965 cookies by default.
print(accepted(Policy(rfc2965=True), "http://www.acme.com/", "x=1; Version=1",
               **third_party),
      accepted(Policy(rfc2965=True, strict_rfc2965_unverifiable=False),
               "http://www.acme.com/", "x=1; Version=1", **third_party))
# secure_protocols decides which schemes get secure cookies.
jar = CookieJar(Policy(secure_protocols=("http",)))
take(jar, "http://www.acme.com/", "s=1; Secure")
print(sent(jar, "http://www.acme.com/"), sent(jar, "https://www.acme.com/"))

p = Policy(blocked_domains=["acme.com", ".evil.com"])
print(p.blocked_domains(), p.allowed_domains())
print([p.is_blocked(d) for d in ("acme.com", "www.acme.com", ".evil.com", "x.evil.com", "evil.com")])
p.set_blocked_domains([])
p.set_allowed_domains([".acme.com"])
print(p.blocked_domains(), p.allowed_domains(),
      [p.is_not_allowed(d) for d in ("www.acme.com", "acme.com", "other.org")])
p.set_allowed_domains(None)
print(p.is_not_allowed("other.org"))
print(Policy.DomainStrictNoDots, Policy.DomainStrictNonDomain, Policy.DomainRFC2965Match,
      Policy.DomainLiberal, Policy.DomainStrict)
p = Policy()
print(p.netscape, p.rfc2965, p.hide_cookie2, p.rfc2109_as_netscape, p.strict_domain,
      p.strict_rfc2965_unverifiable, p.strict_ns_unverifiable, p.strict_ns_domain,
      p.strict_ns_set_initial_dollar, p.strict_ns_set_path, p.secure_protocols)
# A domain takes in its own host and the names below it at a dot; an empty
# domain has no labels and takes in no host.
print([p.domain_return_ok(d, Request("http://www.acme.com/")) for d in
       ("www.acme.com", ".acme.com", "acme.com", "cme.com", ".www.acme.com", "")])

# -- how headers are read --
def made(url, *values, header="Set-Cookie"):
    jar = CookieJar(Policy(rfc2965=True))
    found = jar.make_cookies(response(url, *values, header=header), Request(url))
    return [(c.name, c.value, c.version, c.domain, c.path, c.port,
             c.port_specified, c.secure, c.discard, c.comment,
             c.get_nonstandard_attr("FOO")) for c in found]


layouts = [
    # Set-Cookie2: commas part cookies; quoted values may hold commas and
    # escaped quotes; a bare Port means the request's port.
    ("Set-Cookie2", r'a=1; Version=1, b="x, \"y\""; Version=1; Port'),
    # The first Domain and the first Max-Age count.
    ("Set-Cookie2", "c=3; Version=1; Domain=acme.com; Domain=.other.com; "
                    "Max-Age=60; Max-Age=junk"),
    ("Set-Cookie2", 'e; Version=1; Discard; Comment="a, b"; Secure=no'),
    ("Set-Cookie2", 'h=8; Version=1; Path="/a b"'),
    ("Set-Cookie2", ", ; i=9; Version=1;,"),
    # Records that cannot make a cookie: in Set-Cookie2 these attributes
    # need a value, and a cookie needs a name.
    ("Set-Cookie2", "f=6; Version=x"),
    ("Set-Cookie2", "g=7; Version=1; Path"),
    ("Set-Cookie", "=x; a=1"),
    # Set-Cookie ignores an attribute without a usable value.
    ("Set-Cookie", "t=1; Domain"),
    # Set-Cookie: ';' alone separates; empty items are dropped; the last
    # Path counts; with Version=1 (RFC 2109) the default path still loses
    # its last '/'.
    ("Set-Cookie", "n=1; ; Path=/p; path=/q; FOO=bar; foo=other"),
    ("Set-Cookie", 'q=1; Version="1"'),
    ("Set-Cookie", ' s = 2 ; Secure='),
]
for header, value in layouts:
    print(header, repr(value))
    for fields in made("http://www.acme.com:8080/a/b", value, header=header):
        print("   ", fields)
print([(c.expires, c.discard) for c in CookieJar().make_cookies(
    response("http://www.acme.com/", 'r=1; expires="Wed, 09 Jun 2100 10:18:14 GMT"'),
    Request("http://www.acme.com/"))])

# A Port list must be port numbers holding the request's port.
ports = ['"8080"', '"80, 8080"', '"8080,x"', '"x,8080"', '"80"', ""]
for port in ports:
    jar = CookieJar(Policy(rfc2965=True))
    value = "p=1; Version=1; Port" + ("=" + port if port else "")
    take(jar, "http://www.acme.com:8080/", value, header="Set-Cookie2")
    print(repr(port), [(c.port, c.port_specified) for c in jar])

# The host of a URL with user information is the part after '@'.
jar = CookieJar()
take(jar, "http://user:pw@www.acme.com/", "a=1")
print([str(c) for c in jar], sent(jar, "http://www.acme.com/"))

# Blocked and allowed entries: a leading dot covers the names below; an IP
# address is matched only exactly.
p = Policy(blocked_domains=[".b.123", ".0.0.1", "10.0.0.1", "[::1]", ".acme.com"])
for domain in ("a.b.123", "b.123", "10.0.0.1", "9.0.0.1", "[::1]",
               "WWW.ACME.COM", ".acme.com", "acme.com"):
    print(domain, p.is_blocked(domain))

# Paths are kept in one escaped form: characters outside the letters,
# digits and "-_.~!$&'()*+,/:;=@" become %XX escapes of their UTF-8 bytes,
# an escape of a letter, digit or "-._~" becomes that character, other
# escapes get upper-case hex digits, and a '%' that starts no escape
# stays.  The default path comes from the request's path the same way.
for url, value in [
        ("http://www.acme.com/", "a=1; Path=/a b/%7e%2fx/%zz/%4"),
        ("http://www.acme.com/", "a=1; Path=/caf\xe9"),
        ("http://www.acme.com/k-_.~!$&'()*+,:=@/d%3a%c3/page", "a=1"),
        ("http://www.acme.com/\u20ac x;p/page", "a=1")]:
    jar = CookieJar()
    take(jar, url, value)
    print([c.path for c in jar])
# A cookie path and a request path spelled with different escapes match.
jar = CookieJar()
take(jar, "http://www.acme.com/", "a=1; Path=/x%7e")
print(sent(jar, "http://www.acme.com/x~"), sent(jar, "http://www.acme.com/x%7E/y"),
      sent(jar, "http://www.acme.com/x%7e"))

# Sending follows the same unverifiable third-party switches as storing:
# Netscape cookies go unless strict_ns_unverifiable, RFC 2965 ones only when
# strict_rfc2965_unverifiable is off.
for options in ({}, {"strict_ns_unverifiable": True},
                {"strict_rfc2965_unverifiable": False}):
    jar = CookieJar(Policy(rfc2965=True))
    take(jar, "http://www.acme.com/", "n=1")
    take(jar, "http://www.acme.com/", "r=2; Version=1", header="Set-Cookie2")
    jar.set_policy(Policy(rfc2965=True, **options))
    request = Request("http://www.acme.com/", **third_party)
    jar.add_cookie_header(request)
    header = request.get_header("Cookie") or ""
    print(options, sorted(p.partition("=")[0] for p in header.split("; ")
                          if p and not p.startswith("$")))
