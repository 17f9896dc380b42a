# Payload access: transfer decoding, the errors of
# get_payload/attach, charset parameters and parameter rewriting in place.
import email
from email.message import Message, EmailMessage


# Quoted-printable and base64 are undone; any other encoding (uuencode
# among them) gives the bytes as they are.
for cte, body in [("quoted-printable", "caf=C3=A9=\nau lait"),
                  ("x-uuencode", "begin 644 cat.txt\n#0V%T\nend\n"),
                  ("UUE", "begin 600 a\n#0V%T\nend\n"),
                  ("base64", "aMOpbGxv"),
                  ("8bit", "plain text"),
                  ("x-unknown", "=41")]:
    m = Message()
    m["Content-Transfer-Encoding"] = cte
    m.set_payload(body)
    print(cte, m.get_payload(decode=True))

# Index and attach errors; a multipart gives None when asked to decode.
single = Message()
single.set_payload("text")
for action in [lambda: single.get_payload(0), lambda: single.attach(Message())]:
    try:
        action()
    except TypeError as exc:
        print("TypeError:", exc)
multi = Message()
multi.attach(Message())
print(multi.get_payload(0, decode=True), multi.get_payload(decode=True),
      multi.is_multipart())
try:
    multi.get_payload(1)
except IndexError:
    print("IndexError")

# Bytes from a binary source read back through the declared charset;
# decode=True gives the original bytes.
raw = email.message_from_bytes(
    b"Content-Type: text/plain; charset=latin-1\n\ncaf\xe9\n")
print(repr(raw.get_payload()), raw.get_payload(decode=True))
# Without a charset, or with one Python does not know, bytes read as UTF-8
# (the lone \xe9 is no UTF-8 and reads as U+FFFD).
odd = email.message_from_bytes(
    b"Content-Type: text/plain; charset=no-such-codec\n\ncaf\xe9\n")
print(repr(odd.get_payload()))
for raw in [b"Subject: s\n\ncaf\xc3\xa9\n",
            b"Content-Type: text/plain; charset=no-such-codec\n\n\xc3\xa9\n"]:
    print(repr(email.message_from_bytes(raw).get_payload()))

# The charset parameter: lower-cased, RFC 2231 values decoded, names that
# are not ASCII refused.
for ctype in ["text/plain; charset=UTF-8",
              "text/plain; charset*=us-ascii''ISO-8859-1",
              "text/plain; charset*=utf-8''%C3%A9",
              "text/plain"]:
    m = Message()
    m["Content-Type"] = ctype
    print(repr(m.get_content_charset("none")))

# del_param rewrites the header where it stands; set_param with replace=True
# adds a header that is missing, at the end.
m = Message()
m["Content-Type"] = 'text/plain; charset="utf-8"; format=flowed'
m["Subject"] = "s"
m.del_param("format")
print(m.items())
m.del_param("nothing", header="x-missing")
m.set_param("name", "a b", header="X-Note", replace=True)
print(m.items())
m.set_charset(None)
print(m.items(), m.get_charset())

# set_type keeps the parameters; set_charset declares and encodes.
m = Message()
m["Content-Type"] = 'text/plain; charset="us-ascii"; name="a.txt"'
m.set_type("text/x-note")
print(m.items())
try:
    m.set_type("text")
except ValueError:
    print("ValueError")
m = Message()
m.set_payload("caf\u00e9")
m.set_charset("iso-8859-1")
print(m.items(), repr(m.get_payload()), m.get_payload(decode=True))

# EmailMessage conversions keep the Content-* fields and payload together
# in the new first part; other fields stay on the container.
e = EmailMessage()
e["Subject"] = "hello"
e.set_content("body text\n")
e.make_mixed(boundary="BB")
first = e.get_payload(0)
print(e.keys(), e.get_boundary(), first.keys(), repr(first.get_content()))
try:
    e.make_related()
except ValueError as exc:
    print("ValueError:", exc)
empty = EmailMessage()
empty.make_alternative()
print(empty.get_payload(), empty["content-type"])
e.clear_content()
print(e.keys(), e.get_payload())

# A shallow copy has its own header fields (so a Bcc can be dropped from
# the copy that is sent); a deep copy has its own payload too.
import copy
orig = email.message_from_string("To: a@x\nBcc: b@x\nSubject: s\n\nbody\n")
twin = copy.copy(orig)
del twin["Bcc"]
twin["X-Sent"] = "yes"
print(orig.keys(), twin.keys(), twin.get_payload() == orig.get_payload())
deep = copy.deepcopy(orig)
deep.set_payload("other")
deep.set_unixfrom("From x")
print(repr(orig.get_payload()), repr(deep.get_payload()), deep.keys(),
      orig.get_unixfrom())

# Text set without a charset decodes to its UTF-8 bytes; add_header obeys
# the policy's header count limit like item assignment; set_type adds a
# MIME-Version only when there is none.
from email.policy import default
m = Message()
m.set_payload("caf\u00e9 \u20ac")
print(m.get_payload(decode=True))
e = EmailMessage(policy=default)
e.add_header("Subject", "one")
try:
    e.add_header("Subject", "two")
except ValueError as exc:
    print("ValueError:", exc)
m = Message()
m["MIME-Version"] = "1.0"
m["Content-Type"] = "text/plain"
m["Subject"] = "s"
m.set_type("text/html")
print(m.items())

# BytesGenerator.write takes str and writes ASCII bytes, surrogate escapes
# turned back into their bytes; a message/* body other than
# delivery-status is parsed as a message of its own.
from io import BytesIO
from email.generator import BytesGenerator
buf = BytesIO()
BytesGenerator(buf).write("x\udce9y")
print(buf.getvalue())
part = email.message_from_string(
    "Content-Type: message/news\n\nSubject: inner\n\nhi\n")
print(part.is_multipart(), part.get_payload(0)["subject"])
