# RFC 2047 encoded words both ways, Header folding, and the Charset tables.
from email import charset, errors
from email.charset import Charset, add_alias, add_charset, add_codec
from email.header import Header, decode_header, make_header

cases = [
    "=?iso-8859-1?q?p=F6stal?=",
    "plain text only",
    "Hello =?utf-8?q?W=C3=B6rld?= !",
    "=?utf-8?q?a?= =?utf-8?q?b?=",
    "=?UTF-8?B?w6k=?=",
    "=?utf-8?q?two_words?=",
    "=?utf-8?q?one?= then =?iso-8859-1?q?=E9?=",
    "=?utf-8?q?fol?=\n =?utf-8?q?ded?= and\n plain",
]
for text in cases:
    print(decode_header(text))

for text in ("Hello =?utf-8?q?W=C3=B6rld?= !", "=?utf-8?q?one?= then =?iso-8859-1?q?=E9?="):
    h = make_header(decode_header(text))
    print(str(h), h == str(h))

print(Header("hello").encode())
print(Header("h\u00e9llo", "iso-8859-1").encode())
print(Header("Gr\u00fc\u00dfe", "utf-8").encode())
h = Header("Hello", "us-ascii")
h.append("W\u00f6rld", "iso-8859-1")
h.append(b"caf\xc3\xa9", "utf-8")
print(h.encode())
print(str(h))

# Folding: lines are broken at blanks to fit the line length, the first
# line leaving room for the header name.
long = Header("x" * 50 + " " + "y" * 40, header_name="Subject")
print(long.encode())
print(repr(long.encode(linesep="\r\n")))
print(Header("a b c d e f", maxlinelen=4).encode())
enc = Header("\u00e4" * 40, "utf-8", header_name="Subject").encode()
lines = enc.split("\n")
print(len(lines) > 1, all(len(x) <= 78 for x in lines), lines[1][0] == " ")
print(str(make_header(decode_header(enc.replace("\n", "")))) == "\u00e4" * 40)

# Charset attributes.
for name in ("utf-8", "iso-8859-1", "us-ascii", "latin_1", "UTF8", "koi8-r"):
    cs = Charset(name)
    body = cs.get_body_encoding()
    print(str(cs), cs.header_encoding, cs.body_encoding, cs.output_charset,
          body if isinstance(body, str) else body.__name__)
print(charset.QP, charset.BASE64, charset.SHORTEST)
print(Charset("utf-8").header_encode("\u00e9"), Charset("iso-8859-1").header_encode("\u00e9"))
print(Charset("us-ascii").header_encode("plain"))
print(repr(Charset("utf-8").body_encode("\u00e9")), repr(Charset("iso-8859-1").body_encode("caf\u00e9")))
print(Charset("UTF-8") == "utf-8", Charset("utf-8") == Charset("utf8"), Charset("us-ascii").get_output_charset())

add_charset("x-house", charset.BASE64, charset.QP, "utf-8")
add_alias("x-house-alias", "x-house")
add_codec("x-house", "utf-8")
cs = Charset("x-house-alias")
print(cs.input_charset, cs.header_encoding, cs.body_encoding, cs.output_charset, cs.input_codec)
print(cs.header_encode("\u00e9"), repr(cs.body_encode("\u00e9")))
try:
    add_charset("x-bad", body_enc=charset.SHORTEST)
except ValueError:
    print("ValueError")
for name in ("\u00e9t\u00e9", b"\xe9t\xe9"):
    try:
        Charset(name)
    except errors.CharsetError:
        print("CharsetError")

# A width of 0 means no folding, at construction or in encode().
wide = Header("w" * 60 + " " + "v" * 60, maxlinelen=0, header_name="Subject")
print("\n" not in wide.encode(), "\n" in wide.encode(maxlinelen=40),
      "\n" not in Header("w " * 50).encode(maxlinelen=0))
# decode_header of a Header gives its runs as bytes; appended text takes
# the header's charset, text an ASCII header cannot hold becomes UTF-8, and
# text another charset cannot hold is refused.
latin = Header("caf\u00e9", "iso-8859-1")
latin.append("plain ascii")
latin.append("na\u00efve")
print(decode_header(latin))
ascii_h = Header("abc")
ascii_h.append("\u00e9")
print(decode_header(ascii_h), ascii_h.encode())
try:
    Header("\u20ac", "iso-8859-1")
except UnicodeError:
    print("UnicodeError")
# Bytes are decoded with the charset they are appended in.
from_bytes = Header(b"caf\xe9", "iso-8859-1")
print(str(from_bytes), from_bytes.encode())
try:
    Header(b"caf\xe9")
except UnicodeError:
    print("UnicodeError")
# Blanks between encoded words vanish across lines; a charset's language
# suffix is dropped.
print(decode_header("=?utf-8?q?a?=\n =?utf-8?q?b?= x =?iso-8859-1*en?q?=E9?="))
# More of the charset tables.
for name in ("latin-10", b"UTF8", "EUC-JP", "gb2312", "x-unknown"):
    cs = Charset(name)
    print(cs, cs.header_encoding, cs.body_encoding, cs.output_charset, cs.input_codec, cs.output_codec)
print(repr(Charset("utf-8").body_encode(b"")), repr(Charset("us-ascii").body_encode("as is")))
# Q-encoded words keep letters, digits and !*+-/ as they are, write a space
# as "_" and every other byte ("_", "=", "?", "." and tab included) as =XX.
print(Charset("iso-8859-1").header_encode("a b_c=d?\u00e9!*+-/\t."))
