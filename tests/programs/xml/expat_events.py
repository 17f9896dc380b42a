# Handler call sequences of the expat parser over a table of documents; each
# document is also fed one byte at a time and must give the same calls.
import pyexpat
from xml.parsers import expat


def record(ns=None, ordered=False):
    p = expat.ParserCreate(namespace_separator=ns)
    p.ordered_attributes = ordered
    calls = []
    p.StartElementHandler = lambda n, a: calls.append(("start", n, a))
    p.EndElementHandler = lambda n: calls.append(("end", n))
    p.CharacterDataHandler = lambda d: calls.append(("data", d))
    p.CommentHandler = lambda d: calls.append(("comment", d))
    p.ProcessingInstructionHandler = lambda t, d: calls.append(("pi", t, d))
    p.StartNamespaceDeclHandler = lambda pre, uri: calls.append(("ns", pre, uri))
    p.EndNamespaceDeclHandler = lambda pre: calls.append(("endns", pre))
    p.StartCdataSectionHandler = lambda: calls.append(("cdata",))
    p.EndCdataSectionHandler = lambda: calls.append(("endcdata",))
    p.XmlDeclHandler = lambda v, e, s: calls.append(("decl", v, e, s))
    return p, calls


DOCS = [
    ("plain", b'<a x="1" y="2">hi<b/>there</a>', None, False),
    ("entities", b'<a>x &amp; y &lt;&#65;&#x42;</a>', None, False),
    ("lines", b'<a>one\ntwo\r\nthree</a>', None, False),
    ("cdata", b'<a>t<![CDATA[<raw> & ]]>u</a>', None, False),
    ("comment-pi", b'<?xml version="1.0" encoding="utf-8"?><a><!-- c --><?go fast?></a>', None, False),
    ("ordered", b'<a z="1" b="2" m="3"/>', None, True),
    ("namespaces", b'<p:a xmlns:p="urn:p" xmlns="urn:d"><b p:k="v"/></p:a>', " ", False),
    ("no-ns-processing", b'<p:a xmlns:p="urn:p"/>', None, False),
    ("utf8", '<a t="é">ü€</a>'.encode("utf-8"), None, False),
    ("latin1", '<?xml version="1.0" encoding="iso-8859-1"?><a>é</a>'.encode("latin-1"), None, False),
]

for name, doc, ns, ordered in DOCS:
    p, whole = record(ns, ordered)
    p.Parse(doc, True)
    p, chunked = record(ns, ordered)
    for i in range(len(doc)):
        p.Parse(doc[i:i + 1])
    p.Parse(b"", True)
    print(name, whole)
    if chunked != whole:
        print("  chunked differs:", chunked)

# str input is taken as UTF-8 whatever the declaration says
p, calls = record()
p.Parse('<?xml version="1.0" encoding="latin-1"?><a>ĳ</a>', True)
print("str", calls)

# Positions during the handlers come from expat
p = expat.ParserCreate()
pos = []
p.StartElementHandler = lambda n, a: pos.append((n, p.CurrentLineNumber, p.CurrentColumnNumber, p.CurrentByteIndex))
p.Parse(b"<a>\n  <b/>\n\xc3\xa9<c/></a>", True)
print(pos)

# buffer_text and the attributes' flags
p = expat.ParserCreate()
print(p.buffer_text, p.ordered_attributes, p.specified_attributes, p.StartElementHandler)
p.buffer_text = 1
print(p.buffer_text)
print(isinstance(p, expat.XMLParserType), type(p).__name__)

# Declarations in the internal subset
dtd = (b'<!DOCTYPE r [<!ELEMENT r (a|b)*><!ATTLIST r k CDATA "d" m ID #REQUIRED>'
       b'<!NOTATION gif SYSTEM "g"><!ENTITY pic SYSTEM "p.gif" NDATA gif>'
       b'<!ENTITY t "txt">]><r m="x">&t;</r>')
for with_entity_handler in (False, True):
    p = expat.ParserCreate()
    calls = []
    p.StartDoctypeDeclHandler = lambda *a: calls.append(("doctype",) + a)
    p.EndDoctypeDeclHandler = lambda: calls.append(("enddoctype",))
    p.ElementDeclHandler = lambda n, m: calls.append(("element", n, m))
    p.AttlistDeclHandler = lambda *a: calls.append(("attlist",) + a)
    p.NotationDeclHandler = lambda *a: calls.append(("notation",) + a)
    p.UnparsedEntityDeclHandler = lambda *a: calls.append(("unparsed",) + a)
    if with_entity_handler:
        p.EntityDeclHandler = lambda *a: calls.append(("entity",) + a)
        p.UnparsedEntityDeclHandler = None
    p.StartElementHandler = lambda n, a: calls.append(("start", n, a))
    p.CharacterDataHandler = lambda d: calls.append(("data", d))
    p.Parse(dtd, True)
    for c in calls:
        print(c)
