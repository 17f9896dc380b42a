# Malformed input is parsed as far as it goes and the flaws are recorded
# in .defects (raising happens only under a policy that asks for it).
import email
from email import errors, policy

def names(obj):
    return [type(d).__name__ for d in obj.defects]

cases = {
    "no boundary parameter": "Content-Type: multipart/mixed\n\nbody text\n",
    "boundary never used": 'Content-Type: multipart/mixed; boundary="b"\n\nno parts here\n',
    "no close boundary": 'Content-Type: multipart/mixed; boundary="b"\n\n--b\n\nfirst\n--b\n\nsecond\n',
    "encoded multipart": ('Content-Type: multipart/mixed; boundary="b"\n'
                          "Content-Transfer-Encoding: base64\n\n--b\n\nx\n--b--\n"),
    "continuation first": " folded\nSubject: x\n\nbody\n",
    "missing separator": "Subject: x\nthis is no header\nmore\n",
    "envelope inside": "Subject: x\nFrom someone Mon Jan  1 00:00:00 2024\nTo: y@example.org\n\nbody\n",
}
for label, text in cases.items():
    for pol in (policy.compat32, policy.default):
        msg = email.message_from_string(text, policy=pol)
        print(label, names(msg), msg.is_multipart(),
              len(msg.get_payload()) if msg.is_multipart() else repr(msg.get_payload()))
msg = email.message_from_string(cases["no close boundary"])
print([p.get_payload() for p in msg.get_payload()], msg.epilogue)
msg = email.message_from_string(cases["continuation first"])
print(msg.keys(), msg["subject"])
msg = email.message_from_string(cases["envelope inside"])
print(msg.keys())

# Base64 bodies: missing padding is added, stray characters dropped, and
# text that cannot be base64 at all is returned as it is.
for body in ("aGVsbG8=", "aGVsbG8", "aGV!sbG8=", "aGVsb"):
    for pol in (policy.compat32, policy.default):
        msg = email.message_from_string(
            "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" + body + "\n",
            policy=pol)
        print(repr(body), msg.get_payload(decode=True), names(msg))
msg = email.message_from_string(
    "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\naGVsbG8\n", policy=policy.default)
print(repr(msg.get_content()), names(msg))
msg = email.message_from_string(
    "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\naGVsbG8\n", policy=policy.strict)
try:
    msg.get_payload(decode=True)
except errors.InvalidBase64PaddingDefect:
    print("raised InvalidBase64PaddingDefect")

# Defects found in a part stay on that part.
msg = email.message_from_string(
    'Content-Type: multipart/mixed; boundary="o"\n\n--o\n'
    "Content-Type: multipart/alternative\n\ninner\n--o--\n")
print(names(msg), names(msg.get_payload(0)))
print(issubclass(errors.InvalidHeaderDefect, errors.HeaderDefect),
      issubclass(errors.MalformedHeaderDefect, errors.MissingHeaderBodySeparatorDefect),
      issubclass(errors.MultipartConversionError, TypeError))
# A defect's line is its argument when given; the old malformed-header
# defect is a class of its own.
for defect in (errors.MessageDefect(), errors.InvalidHeaderDefect("bad value")):
    print(repr(defect.args), repr(defect.line), repr(str(defect)))
print(errors.MalformedHeaderDefect is not errors.MissingHeaderBodySeparatorDefect,
      issubclass(errors.MalformedHeaderDefect, errors.MessageDefect))
# The non-printable defect keeps what it found as its argument, its line
# and its own attribute, and names it in its message.
found = errors.NonPrintableDefect(["\x01", "\x7f"])
print(found.args, found.non_printables, found.line)
print(str(found))
