# Building multipart messages by hand, generating them, and walking the tree.
import email
import io
import re
from email.message import Message
from email.generator import Generator, DecodedGenerator
from email.iterators import body_line_iterator, typed_subpart_iterator, _structure
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

def text_part(body, subtype="plain"):
    part = Message()
    part["Content-Type"] = "text/" + subtype
    part.set_payload(body)
    return part

outer = Message()
outer["Subject"] = "parts"
outer["Content-Type"] = "multipart/mixed"
outer.attach(text_part("one\n"))
outer.attach(text_part("<b>two</b>", "html"))
print(outer.is_multipart(), len(outer.get_payload()), outer.get_payload(1).get_payload())

# Without a boundary the generator picks one that appears in no part
# and records it in the Content-Type header.
text = outer.as_string()
boundary = outer.get_boundary()
print(boundary is not None, boundary in outer["content-type"])
print(text.replace(boundary, "BOUNDARY"))

# A boundary already present is used as it is; preamble and epilogue
# are written around the parts.
outer.set_boundary("fixed")
outer.preamble = "Not a MIME reader?"
outer.epilogue = ""
print(outer.as_string())

# A part that holds a line that would be the chosen boundary gets another.
tricky = Message()
tricky["Content-Type"] = "multipart/mixed"
tricky.attach(text_part("--===============0000000000000000000==\n"))
tricky.as_string()
print(tricky.get_boundary() != "===============0000000000000000000==")

# MIMEMultipart with subparts and a digest, whose parts default to message/rfc822.
m = MIMEMultipart("alternative", "zz", [MIMEText("a"), MIMEText("<i>b</i>", "html")])
print(m.as_string().count("--zz"), m.as_string().endswith("--zz--\n"))
digest = email.message_from_string(
    'Content-Type: multipart/digest; boundary="d"\n\n'
    '--d\n\nSubject: first\n\nbody 1\n'
    '--d\nContent-Type: text/plain\n\nnot a message\n--d--\n')
for part in digest.get_payload():
    print(part.get_content_type(), part.get_default_type(), part.is_multipart())
print(digest.get_payload(0).get_payload(0)["subject"])

# Iterators.
msg = email.message_from_string(
    'Content-Type: multipart/mixed; boundary="b"\n\n'
    '--b\nContent-Type: text/plain\n\nline 1\nline 2\n'
    '--b\nContent-Type: image/gif\nContent-Transfer-Encoding: base64\n\nR0lGODlh\n'
    '--b\nContent-Type: text/html\n\n<p>x</p>\n--b--\n')
print(list(body_line_iterator(msg)))
print([p.get_content_type() for p in typed_subpart_iterator(msg)])
print([p.get_content_type() for p in typed_subpart_iterator(msg, "text", "html")])
print([p.get_content_type() for p in typed_subpart_iterator(msg, "image")])
_structure(msg)
_structure(digest, include_default=True)

# DecodedGenerator: text parts decoded, other parts replaced by a line.
out = io.StringIO()
DecodedGenerator(out).flatten(msg)
print(out.getvalue().replace("\n\n", "\n").replace("b", "B", 0))
out = io.StringIO()
DecodedGenerator(out, fmt="<%(maintype)s %(subtype)s %(encoding)s>").flatten(msg.get_payload(1))
print(out.getvalue())

# attach on a non-multipart str payload is refused.
plain = Message()
plain.set_payload("text")
try:
    plain.attach(Message())
except TypeError as exc:
    print("TypeError")
