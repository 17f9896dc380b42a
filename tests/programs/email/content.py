# EmailMessage content management: set_content/get_content for text,
# bytes and messages; building multipart messages; finding body and
# attachments.
import email
from email import policy
from email.iterators import _structure
from email.message import EmailMessage, MIMEPart

def show(msg):
    print(msg.as_string().rstrip("\n"))
    print("--")

m = EmailMessage()
m["Subject"] = "plain"
m.set_content("Hello\nWorld")
show(m)
print(repr(m.get_content()))

m = EmailMessage()
m.set_content("h\u00e9llo")
print(m["content-transfer-encoding"], m.as_bytes().split(b"\n\n", 1)[1], repr(m.get_content()))

long_line = "x" * 100 + "\u00e9"
m = EmailMessage()
m.set_content(long_line)
print(m["content-transfer-encoding"], max(len(x) for x in m.as_string().splitlines()) <= 78,
      m.get_content() == long_line + "\n")

m = EmailMessage()
m.set_content("caf\u00e9", subtype="html", charset="iso-8859-1", cte="quoted-printable")
show(m)
print(repr(m.get_content()))

m = EmailMessage()
m.set_content("see attached", disposition="inline", cid="<c1@example.org>",
              params={"format": "flowed"}, headers=["X-Extra: yes"])
show(m)

m = EmailMessage()
m.set_content(b"\x00\x01\x02", maintype="application", subtype="octet-stream", filename="d.bin")
show(m)
print(m.get_content(), m.get_filename(), m.is_attachment(), m.get_content_disposition())
m = EmailMessage()
m.set_content(b"raw", "application", "x-thing", cte="7bit")
print(m["content-transfer-encoding"], repr(m.get_payload()))
try:
    EmailMessage().set_content(b"data")
except TypeError:
    print("TypeError: bytes need a type")

inner = EmailMessage()
inner["Subject"] = "inner"
inner.set_content("inside")
wrapper = EmailMessage()
wrapper.set_content(inner)
print(wrapper.get_content_type(), wrapper["content-transfer-encoding"], wrapper.get_content() is inner)
print(email.message_from_bytes(wrapper.as_bytes(), policy=policy.default).get_content()["subject"])

# Building: alternative, then an attachment turns it into mixed.
m = EmailMessage()
m["Subject"] = "report"
m.set_content("the text")
m.add_alternative("<p>the text</p>", subtype="html")
print(m.get_content_type(), [p.get_content_type() for p in m.iter_parts()], m["subject"])
m.add_attachment(b"GIF89a", maintype="image", subtype="gif", filename="dot.gif")
_structure(m)
print(m.get_body().get_content_type(), m.get_body(("plain",)).get_content())
print([(p.get_content_type(), p.get_filename()) for p in m.iter_attachments()])
print(m.get_body().get_content_disposition(), list(m.iter_parts())[1].is_attachment())
try:
    m.make_related()
except ValueError as exc:
    print(exc)
try:
    m.set_content("x")
except TypeError as exc:
    print(exc)

# Round trip through text keeps the structure.
again = email.message_from_string(m.as_string(), policy=policy.default)
_structure(again)
print(again.get_body().get_content().strip(), list(again.iter_attachments())[0].get_content())

# Related: the root is the part named by start, else the first part.
rel = EmailMessage()
rel.set_content("<img src='cid:pic'>", subtype="html")
rel.add_related(b"\x89PNG", "image", "png", cid="<pic>")
print(rel.get_content_type(), rel.get_payload(1)["content-disposition"], rel.get_payload(1)["content-id"])
print([p.get_content_type() for p in rel.iter_attachments()])
print(rel.get_body().get_content_type(), rel.get_body(("html",)).get_content_type())
rel.set_param("start", "<pic>")
print([p.get_content_type() for p in rel.iter_attachments()])

# make_* conversions and clearing.
part = MIMEPart()
part["X-Keep"] = "kept"
part.set_content("text")
part.make_mixed(boundary="mb")
print(part.get_content_type(), part.get_boundary(), part["x-keep"], part.get_payload(0).get_content_type(),
      "MIME-Version" in part)
part.clear_content()
print(part.keys(), part.get_payload())
part.clear()
print(part.keys(), len(part))
empty = EmailMessage()
empty.make_alternative()
print(empty.get_content_type(), empty.get_payload())
pdf = EmailMessage()
pdf.set_content(b"%PDF", "application", "pdf")
plain = EmailMessage()
print(list(plain.iter_attachments()), plain.get_body() is plain, pdf.get_body())

# Bytes under each transfer encoding: quoted-printable encodes the line
# ends of binary data too.
for cte in ("base64", "quoted-printable", "7bit", "8bit", "x-unknown"):
    m = EmailMessage()
    try:
        m.set_content(b"a=b\r\nc", "application", "x-data", cte=cte)
        print(cte, repr(m.get_payload()), m["content-transfer-encoding"])
    except ValueError as exc:
        print(exc)

# Header order of a written part, and the disposition a file name implies.
m = EmailMessage()
m.set_content(b"z", "image", "png", cid="<i@x>", filename="z.png", headers=["X-First: 1"],
              params={"name": "z.png"})
print([(k, str(v)) for k, v in m.items()])
m = EmailMessage()
m.set_content("t", disposition="inline", filename="a.txt")
print(m["content-disposition"], m.get_content_disposition(), m.get_filename())
m = EmailMessage()
m.set_content(b"x", "application", "octet-stream", filename="caf\u00e9.txt")
print(m.get_content_disposition(), m.get_filename())
try:
    EmailMessage().set_content("t", headers=["no colon here"])
except ValueError as exc:
    print(exc)

# Transfer encodings a message part allows, and its default.
inner = EmailMessage()
inner.set_content("x")
for subtype, cte in (("rfc822", "base64"), ("external-body", "8bit"), ("partial", None),
                     ("rfc822", None), ("external-body", None), ("global", None)):
    m = EmailMessage()
    try:
        m.set_content(inner, subtype=subtype, cte=cte)
        print(subtype, m["content-transfer-encoding"])
    except ValueError as exc:
        print(exc)

# A manager of one's own: readers by full type, then main type, then the
# catch-all; writers by class or class name along the MRO.
from email.contentmanager import ContentManager

class Note:
    pass

class SubNote(Note):
    pass

cm = ContentManager()
cm.add_set_handler("Note", lambda msg, obj, label="": msg.set_payload("note " + label))
cm.add_get_handler("text", lambda msg: "text:" + msg.get_payload())
cm.add_get_handler("", lambda msg: "anything")
m = EmailMessage()
cm.set_content(m, SubNote(), label="x")
print(cm.get_content(m))
m["Content-Type"] = "image/gif"
print(cm.get_content(m))
cm.add_get_handler("image/gif", lambda msg: "gif")
print(cm.get_content(m))
for call in (lambda: cm.set_content(m, 3), lambda: ContentManager().get_content(m)):
    try:
        call()
    except KeyError as exc:
        print(repr(exc))

# A set handler under the key None serves any object no other key matches.
from email.contentmanager import ContentManager as _CM
from email.message import EmailMessage as _EM
_cm = _CM()
_cm.add_set_handler(None, lambda msg, obj: msg.set_payload("any: %r" % (obj,)))
_m = _EM()
_cm.set_content(_m, 3.5)
print(_m.get_payload())
try:
    _CM().set_content(_EM(), 3.5)
except KeyError as e:
    print("KeyError", e)
