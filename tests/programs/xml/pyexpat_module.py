# The pyexpat module right after its import: its class and error names, its
# two empty submodules, what ParserCreate makes of the encoding and intern
# arguments, and documents in single-byte encodings that expat does not
# know by itself.
import sys
import pyexpat

print(pyexpat.xmlparser is pyexpat.XMLParserType, pyexpat.error is pyexpat.ExpatError,
      isinstance(pyexpat.ParserCreate(), pyexpat.xmlparser))
# errors and model come with pyexpat itself and hold only what every module
# holds, before and after xml.parsers.expat (which keeps the tables) is
# imported.
print("xml.parsers.expat" in sys.modules)
def own_names(module):
    return [k for k in vars(module) if not k.startswith("__")]
for sub in (pyexpat.errors, pyexpat.model):
    print(type(sub).__name__, own_names(sub))
from xml.parsers import expat
print(own_names(pyexpat.errors), own_names(pyexpat.model))
print(expat.errors.XML_ERROR_SYNTAX, expat.errors.codes[expat.errors.XML_ERROR_SYNTAX], expat.model.XML_CTYPE_SEQ)

# intern: None and omitted both give a new dict of the parser's own;
# anything else is kept as it is.
p, q = pyexpat.ParserCreate(intern=None), pyexpat.ParserCreate(None, None, None)
print(p.intern, q.intern, p.intern is not q.intern, pyexpat.ParserCreate().intern)
print(pyexpat.ParserCreate(intern=5).intern)

def parse(parser, doc, chunked=False):
    got = []
    parser.StartElementHandler = lambda name, attrs: got.extend(attrs.values())
    parser.CharacterDataHandler = got.append
    if chunked:
        for i in range(len(doc)):
            parser.Parse(doc[i:i + 1])
        parser.Parse(b"", True)
    else:
        parser.Parse(doc, True)
    return "".join(got)

# The encoding argument is accepted whatever it names and changes nothing:
# the document itself says how it is encoded.
utf8_doc = "<a>é€</a>".encode("utf-8")
for name in ("latin-1", "cp1252", "no-such-encoding", "utf-16", None):
    print(repr(name), parse(pyexpat.ParserCreate(name), utf8_doc), parse(pyexpat.ParserCreate(encoding=name), utf8_doc))

# Declared single-byte encodings, whole and fed byte by byte.
for label, text in (("windows-1252", "€ “quoted” é"), ("cp1252", "Š…ž"), ("latin-1", "é ÿ"),
                    ("koi8-r", "Привет"), ("iso-8859-15", "€ Œ"), ("mac-roman", "√π")):
    doc = f'<?xml version="1.0" encoding="{label}"?><a t="{text}">{text}</a>'.encode(label)
    whole = parse(pyexpat.ParserCreate(), doc)
    print(label, whole == text * 2, parse(pyexpat.ParserCreate(), doc, chunked=True) == whole)

# A byte the encoding leaves undefined is not well-formed; an encoding no
# codec knows, and one whose characters take several bytes, are unknown.
for label, doc in (("undefined byte", b'<?xml version="1.0" encoding="windows-1252"?><a>\x81</a>'),
                   ("no codec", b'<?xml version="1.0" encoding="x-no-such"?><a/>'),
                   ("multi-byte", b'<?xml version="1.0" encoding="shift_jis"?><a/>')):
    try:
        parse(pyexpat.ParserCreate(), doc)
        print(label, "parsed")
    except pyexpat.ExpatError as e:
        print(label, expat.errors.messages[e.code], e.lineno)

# str input is UTF-8 whatever the document declares.
print(parse(pyexpat.ParserCreate(), '<?xml version="1.0" encoding="windows-1252"?><a>€</a>'))

# ElementTree reads through the same parser.
import xml.etree.ElementTree as ET
print(ET.fromstring(b'<?xml version="1.0" encoding="windows-1252"?><a>\x80</a>').text,
      ET.XMLParser(encoding="latin-1").feed(b"<a/>"))
