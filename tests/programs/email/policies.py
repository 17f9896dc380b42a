# compat32 against the modern policies: header objects, folding, line
# endings, clone and "+", strictness.
import email
import io
from datetime import datetime, timezone
from email import errors, policy
from email.generator import Generator
from email.headerregistry import HeaderRegistry, UnstructuredHeader
from email.message import EmailMessage, Message

for p in (policy.compat32, policy.default, policy.SMTP, policy.SMTPUTF8, policy.HTTP, policy.strict):
    print(type(p).__name__, repr(p.linesep), p.max_line_length, p.mangle_from_,
          p.raise_on_defect, getattr(p, "utf8", None), p.cte_type)

wider = policy.default.clone(max_line_length=100, linesep="\r\n")
print(wider.max_line_length, repr(wider.linesep), policy.default.max_line_length)
print(repr((policy.default + policy.SMTP).linesep), (policy.SMTP + policy.HTTP).max_line_length)
try:
    policy.default.linesep = "\r\n"
except AttributeError as exc:
    print(exc)
try:
    policy.default.clone(no_such_setting=1)
except TypeError as exc:
    print(exc)

SOURCE = ("From: Alice <alice@example.org>\nTo: b@example.org, Cee <c@example.org>\n"
          "Subject: =?utf-8?q?caf=C3=A9?= time\nDate: Fri, 09 Nov 2001 01:08:47 +0100\n"
          "Content-Type: text/plain; charset=\"utf-8\"\n\nbody\n")
old = email.message_from_string(SOURCE)
new = email.message_from_string(SOURCE, policy=policy.default)
print(type(old["subject"]).__name__, old["subject"])
print(isinstance(new["subject"], str), new["subject"], new["subject"].name)
print([str(a) for a in new["to"].addresses], new["to"].addresses[1].username)
print(new["from"].addresses[0].display_name, new["date"].datetime)
ct = new["content-type"]
print(ct.content_type, ct.maintype, ct.subtype, dict(ct.params))
print(new.as_string() == SOURCE)

# Header objects from values.
m = EmailMessage()
m["Date"] = datetime(2001, 11, 9, 1, 8, 47, tzinfo=timezone.utc)
m["To"] = "x@example.org, Why <y@example.org>"
m["MIME-Version"] = "1.0"
m["Content-Disposition"] = 'attachment; filename="report.txt"'
m["Content-Transfer-Encoding"] = "Base64"
print(m["date"], m["date"].datetime == datetime(2001, 11, 9, 1, 8, 47, tzinfo=timezone.utc))
print(len(m["to"].addresses), m["mime-version"].version, m["mime-version"].major, m["mime-version"].minor)
print(m["content-disposition"].content_disposition, m["content-disposition"].params["filename"])
print(m["content-transfer-encoding"].cte)
bad = EmailMessage()
bad["Date"] = "yesterday"
print(bad["date"].datetime, [type(d).__name__ for d in bad["date"].defects])

# At most one Subject in the modern policies; compat32 does not count.
try:
    new["Subject"] = "again"
except ValueError as exc:
    print(exc)
old["Subject"] = "again"
print(len(old.get_all("subject")))
try:
    m["X-Bad"] = "one\ntwo"
except ValueError as exc:
    print(exc)

# Folding at max_line_length, and encoded words for non-ASCII text.
words = " ".join("word%02d" % i for i in range(20))
for p in (policy.compat32, policy.default):
    msg = Message(policy=p) if p is policy.compat32 else EmailMessage()
    msg["Subject"] = words
    out = io.StringIO()
    Generator(out, policy=p).flatten(msg)
    print(out.getvalue().splitlines()[:2])
print(m.policy.clone(max_line_length=30).fold("Subject", words).splitlines()[:2])
msg = EmailMessage()
msg["Subject"] = "caf\u00e9 au lait"
print(repr(msg.as_string()))
print(repr(msg.as_bytes(policy=policy.SMTPUTF8)))
print(repr(msg.as_bytes(policy=policy.SMTP)))
print(repr(policy.HTTP.fold("Subject", words)) == repr("Subject: " + words + "\r\n"))

# A parsed header that fits is written back as it came; a long one is refolded.
src = "Subject: short one\nX-Long: " + words + " " + words + "\n\n"
msg = email.message_from_string(src, policy=policy.default)
lines = msg.as_string().splitlines()
print(lines[0], len(lines[1]) <= 78, lines[2].startswith(" "))
print(repr(policy.compat32.clone(linesep="\r\n").fold("To", "a@example.org")))

# Custom header classes through the registry.
class Shouting(UnstructuredHeader):
    @classmethod
    def parse(cls, value, kw):
        kw["decoded"] = str(value).upper()

registry = HeaderRegistry()
registry.map_to_type("X-Shout", Shouting)
loud = policy.default.clone(header_factory=registry)
msg = EmailMessage(policy=loud)
msg["X-Shout"] = "quiet words"
msg["X-Other"] = "quiet words"
print(msg["x-shout"], msg["x-other"], registry("X-Shout", "hey"))

# strict raises the defect it finds; the others record it.
broken = "Content-Type: multipart/mixed\n\nno boundary here\n"
try:
    email.message_from_string(broken, policy=policy.strict)
except errors.NoBoundaryInMultipartDefect:
    print("raised NoBoundaryInMultipartDefect")
print([type(d).__name__ for d in email.message_from_string(broken, policy=policy.default).defects])
print(issubclass(errors.MessageDefect, ValueError), issubclass(errors.HeaderParseError, errors.MessageError))

# Long non-ASCII text is cut into encoded words that keep every line
# within the limit and decode back to the same text.
for subject in ("\u00fc" * 300, "hello " + "w\u00f6rld " * 30 + "end"):
    msg = EmailMessage()
    msg["Subject"] = subject
    text = msg.as_string()
    back = email.message_from_string(text, policy=policy.default)
    print(all(len(x) <= 78 for x in text.splitlines()), back["subject"] == subject, len(text.splitlines()) > 2)

# A header whose folded text would read back as two headers is refused
# unless verify_generated_headers is off.
sneaky = Message()
sneaky["X-Note"] = "a\nInjected: yes"
try:
    sneaky.as_string()
except errors.HeaderWriteError as exc:
    print("HeaderWriteError", exc)
print(repr(sneaky.as_string(policy=policy.compat32.clone(verify_generated_headers=False))))
folded = Message()
folded["X-Note"] = "a\n continued"
print(repr(folded.as_string()))

# Storing: a header object whose name matches (in any case) is kept as it
# is; text holding CR or LF anywhere is refused, other line separators
# are ordinary characters.
subj = policy.default.header_factory("Subject", "hi")
print(policy.default.header_store_parse("SUBJECT", subj)[1] is subj)
for text in ("ends\n", "cr\ronly", "a\x0bb", "a\x0cb", "a\u2028b"):
    try:
        print(repr(str(policy.default.header_store_parse("X-Test", text)[1])))
    except ValueError:
        print("ValueError", repr(text))

# Each new EmailPolicy has its own header registry; clones share it.
one, two = policy.EmailPolicy(), policy.EmailPolicy(linesep="\r\n")
print(one.header_factory is two.header_factory, isinstance(one.header_factory, HeaderRegistry),
      policy.SMTP.header_factory is policy.default.header_factory,
      one.clone(utf8=True).header_factory is one.header_factory)

# refold_source decides which source values get new folding; refolding
# drops the old line breaks.
for mode in ("none", "long", "all"):
    p = policy.default.clone(refold_source=mode)
    print(mode, [len(x) for x in p.fold("X-Long", words + " " + words).splitlines()],
          repr(p.fold("X-Short", "a\n  b")))

# Undecodable bytes in a parsed header go back out as they came under
# cte_type 8bit, however long the line; 7bit output is all ASCII.
raw = email.message_from_bytes(b"X-Raw: caf\xe9 " + words.encode() + b"\n\nbody\n",
                               policy=policy.default)
print(raw.as_bytes() == b"X-Raw: caf\xe9 " + words.encode() + b"\n\nbody\n")
seven = raw.as_bytes(policy=policy.default.clone(cte_type="7bit"))
print(seven.isascii(), seven.startswith(b"X-Raw: =?"))
raw32 = email.message_from_bytes(b"X-Raw: caf\xe9\n\n", policy=policy.compat32)
print(raw32.as_bytes(), raw32.as_bytes(policy=policy.compat32.clone(cte_type="7bit")))
print(repr(policy.compat32.fold("Subject", "caf\u00e9")), repr(policy.compat32.fold("X-Two", "a\n b")))

# The module's policies show only the settings they were made with; a
# policy's own header registry is not one of them.
import email.policy as _pol
print(repr(_pol.default), repr(_pol.SMTP), repr(_pol.strict))
print(repr(_pol.default + _pol.SMTP), _pol.SMTP.header_factory is _pol.default.header_factory)
