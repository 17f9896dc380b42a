import xml.dom.minidom as minidom

def chain(node):
    # Names along the sibling links, checked against childNodes both ways.
    kids = list(node.childNodes)
    forward, at = [], node.firstChild
    while at is not None:
        forward.append(at)
        at = at.nextSibling
    backward, at = [], node.lastChild
    while at is not None:
        backward.append(at)
        at = at.previousSibling
    ok = (forward == kids and backward[::-1] == kids
          and all(k.parentNode is node for k in kids))
    return ok, [k.nodeName for k in kids]

doc = minidom.parseString(
    '<?xml version="1.0"?><!--a--><?pi x?>'
    '<r xmlns:p="urn:p" p:k="1"><a/>t<p:b/><![CDATA[c]]><!--d--></r><!--z-->')
print(chain(doc))
print(chain(doc.documentElement))
b = doc.documentElement.childNodes[2]
print(b.tagName, b.prefix, b.localName, b.namespaceURI)
attrs = doc.documentElement.attributes
print([(a.name, a.prefix, a.localName, a.namespaceURI) for a in attrs.values()])

twin = doc.documentElement.cloneNode(True)
print(chain(twin), twin.parentNode)
copy = doc.cloneNode(True)
print(chain(copy), chain(copy.documentElement))

# User data: None removes a key; a handler that rewrites the data while it
# is told about a copy does not disturb the others.
class Log:
    def handle(self, operation, key, data, src, dst):
        print("handle", operation, key, data, dst is not None)
        src.setUserData(key, data + "!", self)

el = doc.createElement("e")
print(el.setUserData("a", "1", Log()), el.setUserData("b", "2", None),
      el.setUserData("c", "3", Log()))
print(el.setUserData("b", None, None), el.getUserData("b"))
el.cloneNode(False)
print(el.getUserData("a"), el.getUserData("c"))

# Encoded output: characters the codec lacks become references.
t = doc.createElement("t")
t.setAttribute("v", 'é"\t')
t.appendChild(doc.createTextNode("é€<&>"))
print(t.toxml(), t.toxml("ascii"), t.toxml("latin-1"))
print(repr(t.toprettyxml(indent=" ", encoding="ascii")))
