# A well-formed message parsed and written again gives the same text.
import email
from email import policy
from email.parser import BytesParser, Parser, HeaderParser
from email.generator import Generator, BytesGenerator
import io

SIMPLE = """\
From: Alice <alice@example.org>
To: bob@example.org
Subject: a subject that was
 folded by its writer
Date: Fri, 09 Nov 2001 01:08:47 -0000

Hello Bob.
From the beginning, this line starts with From.
"""

NESTED = """\
From: a@example.org
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="outer"

This is the preamble.
--outer
Content-Type: text/plain; charset=us-ascii

first part
--outer
Content-Type: multipart/alternative; boundary=inner

--inner
Content-Type: text/plain

plain
--inner
Content-Type: text/html

<p>html</p>
--inner--

--outer
Content-Type: message/rfc822

Subject: inside

inner body
--outer--
The epilogue.
"""

for name, text in (("simple", SIMPLE), ("nested", NESTED)):
    for pol in (policy.compat32, policy.default):
        msg = email.message_from_string(text, policy=pol)
        print(name, type(msg).__name__, msg.as_string() == text,
              bytes(msg) == text.encode(), msg.defects)

# The generator's own "From " escaping is on by default for compat32 and
# off for the other policies; as_string never escapes.
msg = email.message_from_string(SIMPLE)
out = io.StringIO()
Generator(out).flatten(msg)
print([line for line in out.getvalue().splitlines() if "From the" in line])
out = io.StringIO()
Generator(out, policy=policy.default).flatten(msg)
print([line for line in out.getvalue().splitlines() if "From the" in line])

# unixfrom: the envelope line is kept and written on request.
msg = email.message_from_string("From someone Fri Nov  9 01:08:47 2001\n" + SIMPLE)
print(msg.get_unixfrom())
print(msg.as_string(unixfrom=True).splitlines()[0])
print(msg.as_string().splitlines()[0])

# CRLF input keeps CRLF when the policy writes CRLF.
crlf = NESTED.replace("\n", "\r\n").encode()
msg = BytesParser(policy=policy.SMTP).parsebytes(crlf)
print(msg.as_bytes() == crlf)
msg = BytesParser().parsebytes(crlf)
print(msg.as_bytes(policy=policy.compat32.clone(linesep="\r\n")) == crlf)
print(msg.as_bytes() == NESTED.encode())

# 8-bit bytes survive a bytes round trip untouched.
raw = ("Subject: caf\u00e9\nContent-Type: text/plain; charset=utf-8\n"
       "Content-Transfer-Encoding: 8bit\n\nna\u00efve body\n").encode()
for pol in (policy.compat32, policy.default):
    msg = email.message_from_bytes(raw, policy=pol)
    out = io.BytesIO()
    BytesGenerator(out).flatten(msg)
    print(out.getvalue() == raw, msg.get_payload(decode=True))
print(email.message_from_bytes(raw, policy=policy.default)["subject"])

# Files and the header-only parsers.
msg = email.message_from_file(io.StringIO(SIMPLE))
print(msg["to"], repr(msg.get_payload()[:6]))
msg = email.message_from_binary_file(io.BytesIO(NESTED.encode()))
print(msg.get_content_type(), len(msg.get_payload()))
msg = HeaderParser().parsestr(NESTED)
print(msg.is_multipart(), msg.get_payload().startswith("This is the preamble."))
msg = Parser().parsestr(NESTED, headersonly=True)
print(msg.is_multipart(), msg.get_boundary())

# Feeding in small pieces gives the same tree as one parse.
from email.feedparser import FeedParser, BytesFeedParser
fp = FeedParser()
for i in range(0, len(NESTED), 7):
    fp.feed(NESTED[i:i + 7])
msg = fp.close()
print(msg.as_string() == NESTED, [p.get_content_type() for p in msg.walk()])
bfp = BytesFeedParser(policy=policy.default)
for i in range(0, len(raw), 3):
    bfp.feed(raw[i:i + 3])
msg = bfp.close()
print(type(msg).__name__, msg.get_content())

# Header objects read UTF-8 bytes as text; bytes that are not UTF-8
# become U+FFFD with a defect, and the bytes are still written back.
raw = b"Subject: caf\xc3\xa9 \xff ok\nTo: J\xc3\xb6 <j@example.org>\n\nx\n"
msg = email.message_from_bytes(raw, policy=policy.default)
print(msg["subject"], [type(d).__name__ for d in msg["subject"].defects])
print(msg["to"].addresses[0].display_name, msg["to"].defects)
print(msg.as_bytes() == raw)

# Under a 7bit policy, 8-bit bodies go out in the transfer encoding their
# charset prefers, and the header says so (added when missing).
raw = (b"Subject: x\nContent-Type: text/plain; charset=utf-8\n"
       b"Content-Transfer-Encoding: 8bit\n\ncaf\xc3\xa9\n")
msg = email.message_from_bytes(raw)
print(msg.as_bytes(policy=policy.compat32.clone(cte_type="7bit")))
print(msg.as_bytes() == raw)
latin = email.message_from_bytes(b"Content-Type: text/plain; charset=iso-8859-1\n\ncaf\xe9\n",
                                 policy=policy.default)
print(latin.as_bytes(policy=policy.default.clone(cte_type="7bit")))

# The close delimiter line ends with a line end; what follows it is the
# epilogue (None when nothing does).  The line end in front of a delimiter
# belongs to the delimiter, so a nested multipart is written with a blank
# line between its close delimiter and the next outer delimiter: input
# with that blank line (or an inner epilogue) reads back the same, input
# without it gains it.
HEAD = "Content-Type: multipart/mixed; boundary=o\n\n"
INNER = "--o\nContent-Type: multipart/alternative; boundary=i\n\n--i\n\nx\n--i--\n"
for body in ["--o\n\nx\n--o--\n",
             "--o\n\nx\n--o--\n\n",
             "--o\n\nx\n--o--\ntrailer\n",
             INNER + "--o--\n",
             INNER + "\n--o--\n",
             INNER + "inner trailer\n--o--\n",
             "--o\nContent-Type: message/rfc822\n\n" + HEAD.replace("boundary=o", "boundary=i")
             + "--i\n\nx\n--i--\n--o--\n"]:
    msg = email.message_from_string(HEAD + body)
    inner = msg.get_payload(0)
    if inner.get_content_type() == "message/rfc822":
        inner = inner.get_payload(0)
    print(msg.as_string() == HEAD + body, repr(msg.epilogue),
          repr(inner.epilogue))
made = email.message.Message()
made["Content-Type"] = "multipart/mixed; boundary=m"
made.attach(email.message_from_string("\nbody"))
print(repr(made.as_string()))
made.epilogue = "after"
print(repr(made.as_string()))
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
outer = MIMEMultipart(boundary="OUT")
nested = MIMEMultipart(boundary="IN")
nested.attach(MIMEText("hi"))
outer.attach(nested)
text = outer.as_string()
print(repr(text[text.index("hi"):]))
