# xml.dom: the exception family and its codes, the constants, and finding
# a DOM implementation by name, by features or through PYTHON_DOM.
import os
import xml.dom
from xml.dom import minidom

names = ["IndexSizeErr", "DomstringSizeErr", "HierarchyRequestErr", "WrongDocumentErr",
         "InvalidCharacterErr", "NoDataAllowedErr", "NoModificationAllowedErr",
         "NotFoundErr", "NotSupportedErr", "InuseAttributeErr", "InvalidStateErr",
         "SyntaxErr", "InvalidModificationErr", "NamespaceErr", "InvalidAccessErr",
         "ValidationErr"]
consts = ["INDEX_SIZE_ERR", "DOMSTRING_SIZE_ERR", "HIERARCHY_REQUEST_ERR",
          "WRONG_DOCUMENT_ERR", "INVALID_CHARACTER_ERR", "NO_DATA_ALLOWED_ERR",
          "NO_MODIFICATION_ALLOWED_ERR", "NOT_FOUND_ERR", "NOT_SUPPORTED_ERR",
          "INUSE_ATTRIBUTE_ERR", "INVALID_STATE_ERR", "SYNTAX_ERR",
          "INVALID_MODIFICATION_ERR", "NAMESPACE_ERR", "INVALID_ACCESS_ERR", "VALIDATION_ERR"]
for number, (name, const) in enumerate(zip(names, consts), 1):
    cls = getattr(xml.dom, name)
    err = cls("m")
    if not (cls.code == err.code == getattr(xml.dom, const) == number
            and issubclass(cls, xml.dom.DOMException) and issubclass(cls, Exception)
            and cls.__name__ == name and str(err) == "m"):
        print("wrong", name)
print(repr(xml.dom.NotFoundErr("gone")), xml.dom.NotFoundErr().args)
try:
    xml.dom.DOMException("x")
except RuntimeError as e:
    print("RuntimeError", e)
try:
    raise xml.dom.SyntaxErr("bad")
except xml.dom.DOMException as e:
    print(type(e).__name__, e.code, e)

N = xml.dom.Node
print([N.ELEMENT_NODE, N.ATTRIBUTE_NODE, N.TEXT_NODE, N.CDATA_SECTION_NODE,
       N.ENTITY_REFERENCE_NODE, N.ENTITY_NODE, N.PROCESSING_INSTRUCTION_NODE,
       N.COMMENT_NODE, N.DOCUMENT_NODE, N.DOCUMENT_TYPE_NODE,
       N.DOCUMENT_FRAGMENT_NODE, N.NOTATION_NODE])
U = xml.dom.UserDataHandler
print(U.NODE_CLONED, U.NODE_IMPORTED, U.NODE_DELETED, U.NODE_RENAMED)
print(xml.dom.XML_NAMESPACE, xml.dom.XMLNS_NAMESPACE, xml.dom.XHTML_NAMESPACE,
      xml.dom.EMPTY_NAMESPACE, xml.dom.EMPTY_PREFIX)
print(issubclass(minidom.Node, xml.dom.Node), minidom.Element.ELEMENT_NODE)

# Finding an implementation
os.environ.pop("PYTHON_DOM", None)
impl = xml.dom.getDOMImplementation()
print(impl is minidom.getDOMImplementation(), xml.dom.getDOMImplementation("minidom") is impl)
print(xml.dom.getDOMImplementation(features=[("core", "2.0"), ("xml", None)]) is impl)
print(xml.dom.getDOMImplementation(features="core 2.0 xml") is impl)
try:
    xml.dom.getDOMImplementation(features=[("core", "9.0")])
except ImportError as e:
    print("ImportError", e)
print(minidom.getDOMImplementation([("xml", "2.0")]) is impl,
      minidom.getDOMImplementation([("xml", "3.0")]))
print([impl.hasFeature(f, v) for f, v in
       [("core", None), ("Core", "1.0"), ("XML", "2.0"), ("xml", ""), ("core", "3.0"), ("html", None),
        ("ls-load", "3.0"), ("LS-Load", None), ("ls-load", "2.0"), ("ls-save", None)]])


class Recording:
    def hasFeature(self, feature, version):
        return feature == "recording"


made = []
xml.dom.registerDOMImplementation("rec", lambda: made.append(1) or Recording())
print(type(xml.dom.getDOMImplementation("rec")).__name__, len(made))
print(type(xml.dom.getDOMImplementation(features=[("recording", None)])).__name__)
print(xml.dom.getDOMImplementation(features=[("core", "2.0")]) is impl)
os.environ["PYTHON_DOM"] = "rec"
print(type(xml.dom.getDOMImplementation()).__name__)
del os.environ["PYTHON_DOM"]
