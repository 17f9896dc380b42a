# Raw non-ASCII inside an encoded word (which may only hold ASCII) is
# undecoded data, not an error: decode_header gives the bytes it stands
# for, and the modern policies read it through the word's charset, with
# U+FFFD and an UndecodableBytesDefect where that charset cannot decode it.
import email
from email import policy
from email.header import decode_header


def names(obj):
    return [type(d).__name__ for d in obj.defects]


# decode_header: a character up to U+00FF stands for the byte of that
# value, a surrogate escape for the byte it escapes.
for text in ("=?utf-8?q?h\xe9?=", "=?iso-8859-1?q?caf\xe9_=E9?=",
             "=?utf-8?q?h\udcfb?= tail"):
    print(ascii(text), decode_header(text))

# From bytes with policy.default: raw bytes inside a word are decoded by
# the word's charset, like its =XX escapes.
for raw in (b"=?utf-8?q?h\xfb?=", b"=?utf-8?q?h\xc3\xa9?=",
            b"=?iso-8859-1?q?h\xe9?=", b"plain \xfb =?utf-8?q?ok?="):
    msg = email.message_from_bytes(b"Subject: " + raw + b"\n\nbody\n",
                                   policy=policy.default)
    subject = msg["Subject"]
    print(ascii(str(subject)), names(subject))

# From str: the raw character is not UTF-8 data, so it is undecodable.
msg = email.message_from_string("Subject: =?utf-8?q?h\xe9?=\n\nbody\n",
                                policy=policy.default)
print(ascii(str(msg["Subject"])), names(msg["Subject"]))

# An address header holding such a word keeps its address.
msg = email.message_from_bytes(
    b"From: =?utf-8?q?J\xfbrg?= <j@example.org>\n\nbody\n",
    policy=policy.default)
sender = msg["From"]
print(ascii(sender.addresses[0].display_name), sender.addresses[0].addr_spec,
      names(sender))

# The compat32 policy still hands back the header's text as it was.
msg = email.message_from_bytes(b"Subject: =?utf-8?q?h\xfb?=\n\nbody\n")
print(decode_header(msg["Subject"]))
