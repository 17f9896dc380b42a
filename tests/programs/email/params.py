# The compat32 Message: headers as an ordered multi-map, parameters,
# RFC 2231 values, filename and boundary helpers, charsets.
import email
from email import errors
from email.message import Message

m = Message()
m["Received"] = "first"
m["Subject"] = "s"
m["received"] = "second"
print(len(m), m.keys(), m["RECEIVED"], m.get_all("received"), m.get_all("nope", []))
print("subject" in m, "x" in m, m.get("x", "default"), m["x"])
m.replace_header("RECEIVED", "replaced")
print(m.items())
try:
    m.replace_header("X-None", "v")
except KeyError as exc:
    print("KeyError", exc)
del m["received"]
del m["not-there"]
print(m.items(), list(m), m.values())

d = Message()
d.add_header("Content-Disposition", "attachment", filename="bud.gif")
d.add_header("Content-Disposition", "attachment", filename=("iso-8859-1", "", "Fu\u00dfballer.ppt"))
d.add_header("Content-Disposition", "attachment", filename="Fu\u00dfballer.ppt")
d.add_header("X-Flags", None, first_flag="1", bare=None)
for value in d.get_all("content-disposition"):
    print(value)
print(d["x-flags"])
print(d.get_filename(), d.get_content_disposition())

c = Message()
c["Content-Type"] = 'text/plain; charset="utf-8"; format=flowed'
print(c.get_params())
print(c.get_params(unquote=False))
print(c.get_param("charset"), c.get_param("missing"), c.get_param("missing", "dflt"),
      c.get_param("charset", header="x-none"), c.get_params(header="x-none"))
c.set_param("charset", "iso-8859-1")
print(c["content-type"])
c.del_param("format")
print(c["content-type"])
c.set_type("text/html")
print(c.items())
try:
    c.set_type("nonsense")
except ValueError:
    print("ValueError")
c.set_param("title", "Gr\u00fc\u00dfe", charset="utf-8")
print(c["content-type"], c.get_param("title")[:2], email.utils.collapse_rfc2231_value(c.get_param("title")))
fresh = Message()
fresh["Subject"] = "keep me first"
fresh.set_param("delsp", "yes")
print(fresh.items())
fresh.set_param("charset", "us-ascii", replace=True)
print(fresh.items())

r = email.message_from_string(
    "Content-Type: application/x-stuff;\n"
    " title*0*=us-ascii'en'This%20is%20even%20more%20;\n"
    " title*1*=%2A%2A%2Afun%2A%2A%2A%20;\n"
    " title*2=\"isn't it!\"\n\n")
print(r.get_param("title"))
print(email.utils.collapse_rfc2231_value(r.get_param("title")))
n = email.message_from_string('Content-Type: image/gif; name="a.gif"\n\n')
print(n.get_filename(), n.get_filename("none"), Message().get_filename("none"))
n = email.message_from_string("Content-Disposition: attachment; filename*=utf-8''%C3%A9t%C3%A9.txt\n\n")
print(n.get_filename())

b = Message()
try:
    b.set_boundary("x")
except errors.HeaderParseError:
    print("HeaderParseError")
b["Subject"] = "x"
b["Content-Type"] = "multipart/mixed; boundary=old; x=1"
b["To"] = "y"
b.set_boundary("new")
print(b.items(), b.get_boundary())
print(Message().get_boundary("none"))

for value in (None, "TEXT/HTML", "bogus", "text/plain; charset=\"UTF-8\"", "multipart/related; type=x"):
    t = Message()
    if value is not None:
        t["Content-Type"] = value
    print(value, t.get_content_type(), t.get_content_maintype(), t.get_content_subtype(),
          t.get_content_charset(), t.get_content_charset("fallback"))
t = Message()
t.set_default_type("message/rfc822")
print(t.get_default_type(), t.get_content_type())

s = Message()
s.set_payload("h\u00e9llo", "utf-8")
print(s.items(), repr(s.get_payload()), s.get_payload(decode=True), s.get_charset())
s.set_charset(None)
print(s["content-type"], s.get_charset())
q = Message()
q.set_payload("caf\u00e9", "iso-8859-1")
print(q.items(), repr(q.get_payload()), q.get_payload(decode=True))
a = Message()
a.set_payload("plain", "us-ascii")
print(a.items(), a.get_payload())
print(email.message_from_string(
    'Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain; charset=koi8-r\n\nx\n'
    '--b\n\ny\n--b--\n').get_charsets())

# RFC 2231 helpers on their own: prefixes, percent escapes, and sections
# gathered per parameter (plain parameters first, then each gathered one in
# the order it first appears).
print(email.utils.decode_rfc2231("utf-8'en'caf%C3%A9"), email.utils.decode_rfc2231("no ticks"),
      email.utils.decode_rfc2231("one'tick"))
print(email.utils.encode_rfc2231("a b/\u00e9~", "utf-8"), email.utils.encode_rfc2231("x y", language="en"),
      email.utils.encode_rfc2231("x-y_z.~"))
decoded = email.utils.decode_params([
    ("text/plain", ""), ("b*1", "two"), ("a*", "iso-8859-1'de'Gr%FC%DFe"),
    ("plain", '"q \\"x\\""'), ("b*0", "one"), ("c*0*", "utf-8''%C3%A9"), ("c*1", "t")])
print(decoded)
print([email.utils.collapse_rfc2231_value(v) for _, v in decoded[1:]])
for value in [("x-nope", "", '"abc"'), (None, "", "d%"), ("utf-8", "", b"\xc3\xa9"), '"quoted"', "<angle>"]:
    print(repr(email.utils.collapse_rfc2231_value(value)))
# Only the first piece of a parameter carries the charset'language' prefix:
# apostrophes, written or %-escaped, in later pieces are text.
later = dict(email.utils.decode_params([
    ("text/plain", ""), ("d*1*", "%27x"), ("d*0*", "us-ascii'en'it"), ("d*2*", "a'b'c")]))
print(later["d"], repr(email.utils.collapse_rfc2231_value(later["d"])))
