# The email.mime classes and the encoders.
import email
from email import encoders, errors
from email.message import Message
from email.mime.application import MIMEApplication
from email.mime.audio import MIMEAudio
from email.mime.base import MIMEBase
from email.mime.image import MIMEImage
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.nonmultipart import MIMENonMultipart
from email.mime.text import MIMEText

print(MIMEText("hello").as_string())
print(MIMEText("h\u00e9llo").as_string())
html = MIMEText("h\u00e9llo", "html", "iso-8859-1")
print(html.as_string())
print(html.get_payload(decode=True), html.get_content_charset())

for data, sub in ((b"\x89PNG\r\n\x1a\nrest", None), (b"\xff\xd8\xff\xe0", None),
                  (b"GIF87a", None), (b"GIF89a", None), (b"whatever", "x-custom")):
    img = MIMEImage(data, sub)
    print(img.get_content_type(), img["content-transfer-encoding"], img.get_payload(decode=True) == data)
try:
    MIMEImage(b"not an image")
except TypeError as exc:
    print("TypeError:", exc)
print(MIMEAudio(b"RIFF\x00\x00\x00\x00WAVEfmt ").get_content_type(), MIMEAudio(b"raw", "mpeg").get_content_type())
try:
    MIMEAudio(b"???")
except TypeError:
    print("TypeError")

blob = bytes(range(60))
app = MIMEApplication(blob, Name="data.bin")
print(app.items())
print(app.get_payload().splitlines())
print(app.get_payload(decode=True) == blob)
noop = MIMEApplication(b"plain ascii", _encoder=encoders.encode_noop)
print(noop.items(), noop.get_payload())

inner = MIMEText("inside")
wrapped = MIMEMessage(inner)
print(wrapped.get_content_type(), wrapped.get_payload(0) is inner, wrapped.is_multipart())
try:
    MIMEMessage("text")
except TypeError:
    print("TypeError")
try:
    MIMEText("x").attach(MIMEText("y"))
except errors.MultipartConversionError:
    print("MultipartConversionError")

base = MIMEBase("application", "x-foo", name="f")
print(base.items())
mixed = MIMEMultipart(boundary="==b==")
mixed.attach(MIMEText("one"))
mixed.attach(wrapped)
print(mixed.as_string())
back = email.message_from_string(mixed.as_string())
print([p.get_content_type() for p in back.walk()], back.get_payload(1).get_payload(0).get_payload())

def encoded(func, data):
    msg = Message()
    msg.set_payload(data)
    func(msg)
    return msg["content-transfer-encoding"], msg.get_payload()

print(encoded(encoders.encode_base64, b"hello"))
print(encoded(encoders.encode_base64, b"hello\n"))
# A full 57-byte group fills one 76-character line; every line, the last
# included, ends in a newline; nothing to encode gives no text.
print(encoded(encoders.encode_base64, b"x" * 58)[1] == "eHh4" * 19 + "\neA==\n")
print(encoded(encoders.encode_base64, b""))
print(encoded(encoders.encode_quopri, b"a b=\t\n"))
print(encoded(encoders.encode_7or8bit, b"ascii"))
print(encoded(encoders.encode_7or8bit, b"caf\xe9")[0])
print(encoded(encoders.encode_noop, b"untouched"))

# The encoders work on one part's payload: a multipart message is refused,
# a message without a payload is 7bit.
for func in (encoders.encode_base64, encoders.encode_quopri, encoders.encode_7or8bit):
    whole = MIMEMultipart()
    whole.attach(MIMEText("part"))
    try:
        func(whole)
    except TypeError:
        print(func.__name__, "TypeError", len(whole.get_payload()))
empty = Message()
encoders.encode_7or8bit(empty)
print(empty.items(), empty.get_payload())
print(wrapped.get_payload() == [inner])
try:
    wrapped.attach(MIMEText("second"))
except errors.MultipartConversionError:
    print("MultipartConversionError")
