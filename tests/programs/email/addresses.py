# Address parsing and formatting: email.utils and the header registry's
# Address and Group.
from email.utils import parseaddr, getaddresses, formataddr, quote, unquote
from email.headerregistry import Address, Group

for text in [
    "Alice Example <alice@example.org>",
    "alice@example.org",
    "alice@example.org (Alice Example)",
    '"Example, Alice" <alice@example.org>',
    '"quoted \\"name\\"" <q@example.org>',
    "<bare@example.org>",
    "<@relay.example,@other.example:routed@example.org>",
    "first . last @ example . org",
    '"odd local"@example.org',
    "user@[192.0.2.1]",
    "",
    "a@example.org, b@example.org",
    "Alice <alice@example.org",
    '"unterminated <x@example.org>',
]:
    print(repr(text), parseaddr(text), parseaddr(text, strict=False))

print(getaddresses(["a@example.org, Bee <b@example.org>", "c@example.org"]))
print(getaddresses(["Team: x@example.org, Why <y@example.org>;, z@example.org"]))
print(getaddresses(['"Last, First" <lf@example.org>, plain@example.org']))
print(getaddresses([]))

for pair in [("", "a@example.org"), ("Alice", "a@example.org"),
             ("Example, Alice", "a@example.org"), ('Say "hi"', "s@example.org"),
             ("J\u00f6rg", "j@example.org")]:
    print(formataddr(pair))
print(formataddr(("J\u00f6rg", "j@example.org"), "iso-8859-1"))
try:
    formataddr(("x", "j\u00f6@example.org"))
except UnicodeError:
    print("UnicodeError")

print(quote('a "b" \\c'), unquote('"a \\"b\\""'), unquote("<x@y>"), unquote("plain"))

a = Address("Alice Example", "alice", "example.org")
print(str(a), a.addr_spec, repr(a))
b = Address(addr_spec="bob@example.org")
print(b.username, b.domain, str(b))
print(str(Address("Example, Alice", "alice", "example.org")))
print(str(Address(username="odd local", domain="example.org")))
print(Address("A", "a", "b") == Address("A", "a", "b"), Address("A", "a", "b") == Address("B", "a", "b"))
g = Group("Team", [a, b])
print(str(g))
print(str(Group("Nobody")), str(Group(None, [b])), g.display_name, len(g.addresses))
for bad in [dict(display_name="x\ny"), dict(addr_spec="a@b", username="a")]:
    try:
        Address(**bad)
    except (ValueError, TypeError) as exc:
        print(type(exc).__name__)

# Address headers of the modern policy: non-ASCII display names become
# encoded words (never inside quotes) and come back decoded.
import email
from email import policy
from email.message import EmailMessage
m = EmailMessage()
m["To"] = [Address("J\u00f6rg, K", "j", "example.org"), Address("Plain", "p", "example.org")]
m["Cc"] = "Crew: a@example.org;, solo@example.org"
print(m["to"], "|", m["cc"], [g.display_name for g in m["cc"].groups])
text = m.as_string()
print(text.splitlines()[0])
back = email.message_from_string(text, policy=policy.default)
print([a.display_name for a in back["to"].addresses], [str(a) for a in back["cc"].addresses])

# Any RFC 5322 special in a name makes it quoted; the charset may also be a
# Charset; a non-ASCII address fails like an ASCII encode would.
from email.charset import Charset
for name in ("a[b]", "semi;colon", "back\\slash", "plain name"):
    print(formataddr((name, "x@example.org")))
print(formataddr(("J\u00f6rg", "j@example.org"), Charset("iso-8859-1")))
try:
    formataddr(("x", "j\u00f6@example.org"))
except UnicodeEncodeError as exc:
    print(exc.encoding, exc.start, exc.end, exc.reason)
# Tabs and line ends separate tokens like spaces; a nested comment keeps its
# inner parentheses and names the address when there is no phrase.
print(parseaddr("Alice\t<alice@example.org>\r\n"),
      parseaddr("(outer (inner)) alice@example.org"))
