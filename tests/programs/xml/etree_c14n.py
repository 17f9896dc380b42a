# Canonical XML (C14N 2.0) from xml.etree.ElementTree.canonicalize and
# C14NWriterTarget: escaping, attribute and namespace order, what goes
# outside the document element, and each option.
import io
import os
import tempfile
import xml.etree.ElementTree as ET

c = ET.canonicalize
cases = [
    # declaration and doctype dropped, empty elements written out, attributes sorted
    ('<?xml version="1.0"?>\n<!DOCTYPE doc>\n<doc b="2" a="1"><e/><f/></doc>\n', {}),
    # escaping in text and in attribute values; CDATA becomes text
    ('<d x="&#9;&#10;&#13;&amp;&lt;&gt;&quot;&apos;">&lt;&amp;&gt;&#13;"\'<![CDATA[<]]></d>', {}),
    # comments only on request; what is outside the element goes on its own line
    ('<!--a--><?p1 d1?><r><!--in--><?p2?></r><?p3  d3?><!--z-->', {}),
    ('<!--a--><?p1 d1?><r><!--in--><?p2?></r><?p3  d3?><!--z-->', {"with_comments": True}),
    # namespaced attributes sort by URI, then name, after the plain ones
    ('<r xmlns:b="urn:b" xmlns:a="urn:a" b:z="1" a:z="2" z="3" a:y="4"/>', {}),
    # declarations appear where used, unused ones are dropped, repeats are not written again
    ('<r xmlns="urn:d" xmlns:u="urn:unused" xmlns:p="urn:p"><p:a><p:b/><c xmlns=""/></p:a></r>', {}),
    # the xml prefix is never declared
    ('<r xml:lang="en"/>', {}),
    # prefixes renamed n0, n1, ... in the order of first use (by URI within one element)
    ('<r xmlns="urn:z" xmlns:p="urn:a"><p:x p:k="v"><y/></p:x></r>', {"rewrite_prefixes": True}),
    # strip_text
    ('<r>\n  <a>  spaced  </a>\n  <b/>  tail \n</r>', {"strip_text": True}),
    # prefixed names inside text and attribute values keep their declarations
    ('<r xmlns:p="urn:p" xmlns:q="urn:q"><v>p:x</v><w t="q:y" o="q:n"/></r>',
     {"qname_aware_tags": ["v"], "qname_aware_attrs": ("t",)}),
    ('<r xmlns:p="urn:p"><v>p:x</v></r>', {"qname_aware_tags": {"v"}, "rewrite_prefixes": True}),
    # exclusions: names as the parser reports them
    ('<r xmlns:p="urn:p" a="1" p:a="2" b="3"><x>gone<y/></x>kept<p:x/><z/></r>',
     {"exclude_attrs": ["a", "{urn:p}a"], "exclude_tags": {"x", "{urn:p}x"}}),
    # strip_text stops under xml:space="preserve" and resumes under "default";
    # a dropped comment still separates two texts
    ('<r>  <a xml:space="preserve">  x  <b xml:space="default">  y  </b></a>  z  </r>', {"strip_text": True}),
    ('<r> a <!--c--> b </r>', {"strip_text": True}),
    # a prefix bound again to another URI is declared again where it is used
    ('<r xmlns:p="urn:p"><p:a xmlns:p="urn:q"><p:b/></p:a><p:c/></r>', {}),
    ('<r xmlns="urn:a"><s xmlns="urn:b"><t xmlns="urn:a"/></s></r>', {}),
    # new URIs of one element are numbered in URI order
    ('<r xmlns:b="urn:b" xmlns:a="urn:a"><x b:k="1" a:k="2"/></r>', {"rewrite_prefixes": True}),
    # an excluded element takes its comments with it; a prefixed name with an
    # unknown prefix is left alone
    ('<r><!--x--><e><!--y--></e></r>', {"with_comments": True, "exclude_tags": ["e"]}),
    ('<r xmlns:p="urn:p"><q>p:x</q><q>z:x</q><q> p:y </q></r>', {"qname_aware_tags": ["q"]}),
]
for doc, options in cases:
    print(c(doc, **options))

# Files in and out, and a target driven through a parser
path = os.path.join(tempfile.mkdtemp(), "c14n.xml")
with open(path, "w", encoding="utf-8") as f:
    f.write('<r b="é" a="€"/>')
print(c(from_file=path))
with open(path, "rb") as f:
    print(c(from_file=f))
out = io.StringIO()
print(c("<a><b/></a>", out=out), out.getvalue())
pieces = []
parser = ET.XMLParser(target=ET.C14NWriterTarget(pieces.append))
parser.feed("<a x='1'>t")
parser.feed("ext</a>")
print(parser.close(), "".join(pieces))
try:
    c()
except ValueError as e:
    print("ValueError", e)
try:
    c("<a><b></a>")
except ET.ParseError as e:
    print("ParseError", e.code)
os.remove(path)
