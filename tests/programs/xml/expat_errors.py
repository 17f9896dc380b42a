# Malformed, truncated and hostile documents raise ExpatError with the code
# and position expat reports; a handler's own exception comes out of Parse.
from xml.parsers import expat
from xml.parsers.expat import errors

CASES = [
    ("mismatch", [b"<a><b></a>"]),
    ("truncated", [b"<a><b>text"]),
    ("two roots", [b"<a/><b/>"]),
    ("empty", [b""]),
    ("bad token", [b"<a>\n  <1/></a>"]),
    ("dup attr", [b'<a x="1" x="2"/>']),
    ("undefined entity", [b"<a>&nope;</a>"]),
    ("unbound prefix", [b"<p:a/>"]),
    ("chunked mismatch", [b"<a>\n<b>", b"</c>"]),
]

for name, chunks in CASES:
    p = expat.ParserCreate()
    try:
        for c in chunks[:-1]:
            p.Parse(c)
        p.Parse(chunks[-1], True)
        print(name, "parsed")
    except expat.ExpatError as e:
        print(name, e.code, e.lineno, e.offset, errors.messages[e.code] == str(e).split(":")[0])
        print("  ", e)

# unbound prefix only with namespace processing on
p = expat.ParserCreate(namespace_separator="}")
try:
    p.Parse(b"<p:a/>", True)
except expat.ExpatError as e:
    print(e.code == errors.codes[errors.XML_ERROR_UNBOUND_PREFIX], e)

# After the final chunk the parser is finished: more input is taken in
# silence and nothing more is delivered.
p = expat.ParserCreate()
seen = []
p.StartElementHandler = lambda name, attrs: seen.append(name)
p.Parse(b"<a/>", True)
print("after the end:", p.Parse(b"<b/>", True), p.Parse(b"", True), seen)

# A handler's exception stops the parse and is raised as it is
p = expat.ParserCreate()
seen = []
def start(name, attrs):
    seen.append(name)
    if name == "b":
        raise KeyError(name)
p.StartElementHandler = start
try:
    p.Parse(b"<a><b><c/></b></a>", True)
except KeyError as e:
    print("KeyError", e, seen)

# Billion laughs: expansion is bounded, the document is refused
laughs = b'<!DOCTYPE l [<!ENTITY a0 "ha">'
for i in range(1, 11):
    laughs += b'<!ENTITY a%d "%s">' % (i, (b"&a%d;" % (i - 1)) * 10)
laughs += b"]><l>&a10;</l>"
p = expat.ParserCreate()
got = []
p.CharacterDataHandler = got.append
try:
    p.Parse(laughs, True)
    print("laughs parsed")
except expat.ExpatError as e:
    print(e.code == errors.codes[errors.XML_ERROR_AMPLIFICATION_LIMIT_BREACH], sum(map(len, got)) < 10**7)

# Quadratic blowup through one large entity used many times
big = b'<!DOCTYPE q [<!ENTITY e "' + b"x" * 100000 + b'">]><q>' + b"&e;" * 1000 + b"</q>"
p = expat.ParserCreate()
p.CharacterDataHandler = lambda d: None
try:
    p.Parse(big, True)
    print("blowup parsed")
except expat.ExpatError as e:
    print("blowup", e.code)

# External entities are never fetched: with no handler the reference is skipped
ext = b'<!DOCTYPE x [<!ENTITY e SYSTEM "/etc/passwd">]><x>&e;</x>'
p = expat.ParserCreate()
text = []
p.CharacterDataHandler = text.append
p.Parse(ext, True)
print("external", text)
p = expat.ParserCreate()
p.ExternalEntityRefHandler = lambda ctx, base, sysid, pubid: print("asked", ctx, sysid) or 1
p.Parse(ext, True)
