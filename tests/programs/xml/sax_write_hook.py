# XMLGenerator._write(text), as XML conversion code uses it: callers write
# raw text through it between events, and a subclass that overrides it
# sees every piece of output the generator produces.
import io
from xml.sax.saxutils import XMLGenerator
from xml.sax.xmlreader import AttributesImpl, AttributesNSImpl

class Recording(XMLGenerator):
    def __init__(self, *args, **kwargs):
        self.pieces = []
        super().__init__(*args, **kwargs)

    def _write(self, text):
        self.pieces.append(text)
        super()._write(text)

def document(gen):
    gen.startDocument()
    gen.startPrefixMapping("p", "urn:p")
    gen.startElementNS(("urn:p", "root"), "p:root",
                       AttributesNSImpl({(None, "a"): "1 & 2"}, {}))
    gen.characters("x<y")
    gen.ignorableWhitespace("\n ")
    gen._write("<!-- note: \u00e9 -->")
    gen.startElement("e", AttributesImpl({"k": "v"}))
    gen.endElement("e")
    gen.processingInstruction("pi", "data")
    gen.startElement("t", AttributesImpl({}))
    gen.characters("caf\u00e9")
    gen.endElement("t")
    gen.endElementNS(("urn:p", "root"), "p:root")
    gen.endPrefixMapping("p")
    gen.endDocument()

text_out = io.StringIO()
rec = Recording(text_out, encoding="utf-8", short_empty_elements=True)
document(rec)
print(all(type(piece) is str for piece in rec.pieces),
      "".join(rec.pieces) == text_out.getvalue())
print(text_out.getvalue())

# To a binary output the text is encoded; characters the encoding lacks
# become character references, from _write as from the events.
raw = io.BytesIO()
rec = Recording(raw, encoding="ascii")
document(rec)
print("".join(rec.pieces).encode("ascii", "xmlcharrefreplace") == raw.getvalue())
print(raw.getvalue().decode("ascii"))

# Called directly on a plain generator.
out = io.BytesIO()
gen = XMLGenerator(out, encoding="latin-1")
gen._write("<a>\u00e9\u20ac</a>")
print(out.getvalue())
