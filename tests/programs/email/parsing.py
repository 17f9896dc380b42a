# Parser front ends and message factories, multipart delimiter lines,
# header field names, and the generator's settings.
import io
import email
from email import policy
from email.message import Message, EmailMessage
from email.parser import Parser, HeaderParser, BytesParser, BytesHeaderParser
from email.feedparser import FeedParser, BytesFeedParser
from email.generator import Generator, DecodedGenerator

# A delimiter may be followed by blanks; a line that merely starts with
# one ("--bx") belongs to the part.
TEXT = ("Subject: hi\nContent-Type: multipart/mixed; boundary=b\n\n"
        "pre\n--b\n\none\n--b  \t\nContent-Type: text/html\n\n"
        "<p>two</p>\n--bx\n--b-- \nepilogue\n")
m = Parser().parsestr(TEXT)
print(repr(m.preamble), [p.get_content_type() for p in m.get_payload()],
      [p.get_payload() for p in m.get_payload()], repr(m.epilogue), m.defects)

# A header name is printable ASCII up to the colon; the first line that is
# not a field starts the body.
m = email.message_from_string("X-Odd!~: fine\nBad Header: y\n\nbody\n")
print(m.keys(), repr(m.get_payload()),
      [type(d).__name__ for d in m.defects])

# A multipart in a transfer encoding other than 7bit/8bit/binary is a flaw.
for cte in ["base64", "8BIT"]:
    m = email.message_from_string(
        "Content-Type: multipart/mixed; boundary=b\n"
        "Content-Transfer-Encoding: " + cte + "\n\n--b\n\nx\n--b--\n")
    print(cte, len(m.get_payload()), [type(d).__name__ for d in m.defects])

# A message class is made with the parser's policy; any other callable is
# called without arguments; without either, the policy's factory is used.
m = Parser(_class=EmailMessage, policy=policy.SMTP).parsestr("Subject: a\n\nb\n")
print(type(m).__name__, m.policy is policy.SMTP)
made = []


def make():
    made.append(Message())
    return made[-1]


m = Parser(_class=make).parsestr(TEXT)
print(m is made[0], len(made), m.get_payload(1) is made[2])
print(type(Parser(policy=policy.default).parsestr(TEXT)).__name__,
      type(BytesParser().parsebytes(b"A: b\n\n")).__name__)
feeder = FeedParser(EmailMessage, policy=policy.default)
for ch in TEXT:
    feeder.feed(ch)
fed = feeder.close()
print(type(fed).__name__, [p.get_content_type() for p in fed.iter_parts()])

# The header-only parsers keep the body as a string whatever they are told;
# the others do so on request.
for parse in [lambda: HeaderParser().parsestr(TEXT, False),
              lambda: HeaderParser().parse(io.StringIO(TEXT)),
              lambda: BytesHeaderParser().parsebytes(TEXT.encode(), False),
              lambda: BytesHeaderParser().parse(io.BytesIO(TEXT.encode())),
              lambda: Parser().parsestr(TEXT, headersonly=True),
              lambda: Parser().parse(io.StringIO(TEXT)),
              lambda: BytesParser().parse(io.BytesIO(TEXT.encode()))]:
    m = parse()
    print(m["subject"], m.is_multipart())

# Non-ASCII bytes survive a binary parse and write.
data = b"Subject: caf\xe9\n\nna\xefve\n"
bfp = BytesFeedParser()
bfp.feed(data)
print(bytes(BytesParser().parse(io.BytesIO(data))) == data,
      bytes(bfp.close()) == data)

# Without mangle_from_, "From " lines are quoted as the policy in force
# says: the message's own policy when the generator has none.
em = email.message_from_string("Subject: s\n\nFrom here\n",
                               policy=policy.default)
for gen in [lambda out: Generator(out),
            lambda out: Generator(out, mangle_from_=True),
            lambda out: Generator(out, policy=policy.compat32),
            lambda out: Generator(io.StringIO(), mangle_from_=True).clone(out)]:
    out = io.StringIO()
    gen(out).flatten(em)
    print(repr(out.getvalue()))
out = io.StringIO()
Generator(out).flatten(Message(), unixfrom=True)
print(out.getvalue().startswith("From nobody "), out.getvalue().endswith("\n\n"))

# A clone of a DecodedGenerator keeps its format.
img = email.message_from_string("Content-Type: image/png\n\nxxx")
out = io.StringIO()
DecodedGenerator(io.StringIO(), fmt="[%(type)s]").clone(out).flatten(img)
print(repr(out.getvalue()))
