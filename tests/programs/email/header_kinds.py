# The header registry's kinds: which kind each standard name gets, how
# date and address headers read their values, Address and Group values,
# and the encoded words written for non-ASCII text.
from datetime import datetime, timezone
from email import policy
from email.headerregistry import (Address, Group, HeaderRegistry, BaseHeader,
                                  UnstructuredHeader, DateHeader)

reg = HeaderRegistry()
for name in ("subject", "Date", "orig-date", "resent-date", "from", "reply-to", "to", "cc", "bcc",
             "resent-from", "resent-to", "resent-cc", "resent-bcc", "sender", "resent-sender",
             "mime-version", "content-type", "content-disposition", "content-transfer-encoding",
             "message-id", "x-custom"):
    print(name, reg[name].__name__, reg[name].max_count)

# Registry options; a later mapping replaces an earlier one.
bare = HeaderRegistry(use_default_map=False)
h = bare("Date", "not parsed")
print(type(h).__name__, isinstance(h, UnstructuredHeader), isinstance(h, BaseHeader))
bare.map_to_type("X-TAG", DateHeader)
print(bare["x-tag"].__name__, [type(d).__name__ for d in bare("X-Tag", "").defects])
bare.map_to_type("x-tag", UnstructuredHeader)
print(bare["X-Tag"].__name__)
print(HeaderRegistry(default_class=DateHeader)["X-When"].__name__)

class Marked(BaseHeader):
    pass

marked = HeaderRegistry(base_class=Marked)("Subject", "hi")
print(isinstance(marked, Marked), type(marked).__name__, marked)

# Date headers from text and from datetime objects.
for value in ("", "Fri, 09 Nov 2001 01:08:47 -0000", "not a date",
              datetime(2001, 11, 9, 1, 8, 47, tzinfo=timezone.utc)):
    h = reg("Date", value)
    print(repr(str(h)), h.datetime, [type(d).__name__ for d in h.defects])

# Address headers from Address and Group objects.
a = Address("A", "a", "x.org")
b = Address(username="b", domain="y.org")
for value in (a, Group("G", [a]), [a, Group("G", [b])], (b,)):
    h = reg("To", value)
    print(str(h), [str(g) for g in h.groups], [x.username for x in h.addresses],
          type(h.groups).__name__, type(h.addresses).__name__)
h = reg("Cc", "Crew: a@x.org, b@y.org;, c@z.org")
print([g.display_name for g in h.groups], [x.username for x in h.addresses])
try:
    reg("Sender", "a@x.org, b@y.org").address
except ValueError as exc:
    print(exc)
print(reg("Sender", "Who <w@x.org>").address)

# addr_spec quotes a username that is not a dot-atom; non-ASCII text
# with no spaces or punctuation that needs quoting stays as it is.
for user, domain in (("a", "x.org"), ("", ""), ("solo", ""), ("a b", "x.org"),
                     ("j\u00f6", "x.org"), ("j\u00f6 x", "x.org"), ("a..b", "x.org"),
                     ("first.last", "x.org")):
    addr = Address(username=user, domain=domain)
    print(repr(addr.addr_spec), repr(str(Address("N", user, domain))))
for text in ('"odd local"@x.org', "nodomain", "a@b.org, c@d.org", "Name <a@b.org>"):
    try:
        addr = Address(addr_spec=text)
        print(repr(addr.username), repr(addr.domain))
    except ValueError:
        print("ValueError", text)
for kw in (dict(username="a\rb"), dict(domain="x.org\n"), dict(addr_spec="a@b.org\r\n"),
           dict(display_name="x\ny")):
    try:
        Address(**kw)
    except ValueError as exc:
        print(exc)

g = Group("Crew", [a])
print(repr(g))
print(repr(Group()), Group().addresses, Group("Crew", iter([a, b])).addresses == (a, b))
print(str(Group("Odd, name")), str(Group("Crew", [a, b])), str(Group(None, [b])))
print(g == Group("Crew", (a,)), g == Group("Crew", [b]), hash(g) == hash(Group("Crew", [a])))

# Non-ASCII words: Q while at most half of the UTF-8 bytes need escaping,
# base64 beyond that.
for text in ("ab\u00e9", "a\u00e9", "\u00e9\u00e9\u00e9", "caf\u00e9 au lait"):
    print(repr(reg("Subject", text).fold(policy=policy.default)))
