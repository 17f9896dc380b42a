# Compiled paths are reused only for the same path and the same namespace
# mapping, and stay right after many different paths have been compiled.
import xml.etree.ElementTree as ET

r = ET.fromstring('<r xmlns:p="urn:p" xmlns:q="urn:q"><p:y>1</p:y><q:y>2</q:y><z>3</z>'
                  '<w><z>4</z></w></r>')
for mapping in ({"p": "urn:p"}, {"p": "urn:q"}, {"p": "urn:p"}):
    print([e.text for e in r.findall("p:y", mapping)])
# With no mapping a colon is part of the tag; with an empty one it needs a prefix.
print(r.findall("p:y"))
try:
    r.findall("p:y", {})
except SyntaxError as e:
    print("SyntaxError:", e)
for n in range(300):
    r.findall(".//z[%d]" % (n % 150 + 1))
print([e.text for e in r.findall(".//z[1]")], [e.text for e in r.findall(".//z[2]")],
      [e.text for e in r.findall("*/z/../..")], [e.text for e in r.findall(".//z/..")][1:])
