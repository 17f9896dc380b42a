"""The W3C Document Object Model for Python.

This package holds what every DOM implementation shares: the node-type
constants (on Node), the DOMException family with their numeric codes,
the namespace URIs, and a small registry for finding an implementation
by name or by the features it offers.  The tree itself lives in
xml.dom.minidom; xml.dom.pulldom builds parts of one from SAX events.
"""

# Layout: the exception classes are made from one table (class name,
# code-constant name, number), so the constants, the classes and their
# `code` attributes cannot drift apart.  Implementations registered by a
# program are kept in `_factories`; the names this package knows on its
# own map to modules in `_BUILTIN_IMPLEMENTATIONS`.

import sys


class Node:
    """The numbers DOM gives each kind of node (nodeType)."""

    ELEMENT_NODE = 1
    ATTRIBUTE_NODE = 2
    TEXT_NODE = 3
    CDATA_SECTION_NODE = 4
    ENTITY_REFERENCE_NODE = 5
    ENTITY_NODE = 6
    PROCESSING_INSTRUCTION_NODE = 7
    COMMENT_NODE = 8
    DOCUMENT_NODE = 9
    DOCUMENT_TYPE_NODE = 10
    DOCUMENT_FRAGMENT_NODE = 11
    NOTATION_NODE = 12


class UserDataHandler:
    """Operations reported to the handler given to Node.setUserData()."""

    NODE_CLONED = 1
    NODE_IMPORTED = 2
    NODE_DELETED = 3
    NODE_RENAMED = 4


class DOMException(Exception):
    """Base of the DOM errors; each subclass carries its DOM `code`."""

    def __init__(self, *args, **kw):
        if type(self) is DOMException:
            raise RuntimeError("DOMException should not be instantiated directly")
        super().__init__(*args, **kw)


_ERROR_TABLE = (
    ("IndexSizeErr", "INDEX_SIZE_ERR", 1),
    ("DomstringSizeErr", "DOMSTRING_SIZE_ERR", 2),
    ("HierarchyRequestErr", "HIERARCHY_REQUEST_ERR", 3),
    ("WrongDocumentErr", "WRONG_DOCUMENT_ERR", 4),
    ("InvalidCharacterErr", "INVALID_CHARACTER_ERR", 5),
    ("NoDataAllowedErr", "NO_DATA_ALLOWED_ERR", 6),
    ("NoModificationAllowedErr", "NO_MODIFICATION_ALLOWED_ERR", 7),
    ("NotFoundErr", "NOT_FOUND_ERR", 8),
    ("NotSupportedErr", "NOT_SUPPORTED_ERR", 9),
    ("InuseAttributeErr", "INUSE_ATTRIBUTE_ERR", 10),
    ("InvalidStateErr", "INVALID_STATE_ERR", 11),
    ("SyntaxErr", "SYNTAX_ERR", 12),
    ("InvalidModificationErr", "INVALID_MODIFICATION_ERR", 13),
    ("NamespaceErr", "NAMESPACE_ERR", 14),
    ("InvalidAccessErr", "INVALID_ACCESS_ERR", 15),
    ("ValidationErr", "VALIDATION_ERR", 16),
)

for _cls_name, _const_name, _number in _ERROR_TABLE:
    globals()[_const_name] = _number
    globals()[_cls_name] = type(_cls_name, (DOMException,), {
        "code": _number,
        "__module__": __name__,
        "__qualname__": _cls_name,
        "__doc__": "DOM error code %d (%s)." % (_number, _const_name),
    })
del _cls_name, _const_name, _number


XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace"
XMLNS_NAMESPACE = "http://www.w3.org/2000/xmlns/"
XHTML_NAMESPACE = "http://www.w3.org/1999/xhtml"
EMPTY_NAMESPACE = None
EMPTY_PREFIX = None


# -- finding an implementation

_BUILTIN_IMPLEMENTATIONS = {"minidom": "xml.dom.minidom"}
_factories = {}


def registerDOMImplementation(name, factory):
    """Make `factory` (a callable returning a DOMImplementation) known
    under `name` to getDOMImplementation()."""
    _factories[name] = factory


def _wanted_features(features):
    # "core 2.0 xml" is read as [("core", "2.0"), ("xml", None)]: a word
    # that starts with a digit is the version of the feature before it.
    if not isinstance(features, str):
        return list(features)
    pairs = []
    for word in features.split():
        if word[:1].isdigit() and pairs and pairs[-1][1] is None:
            pairs[-1] = (pairs[-1][0], word)
        else:
            pairs.append((word, None))
    return pairs


def _offers(impl, features):
    return all(impl.hasFeature(feature, version) for feature, version in features)


def _by_name(name):
    if name in _factories:
        return _factories[name]()
    module_name = _BUILTIN_IMPLEMENTATIONS.get(name, name)
    __import__(module_name)
    return sys.modules[module_name].getDOMImplementation()


def getDOMImplementation(name=None, features=()):
    """A DOMImplementation: the one called `name` (a registered name, a
    well-known one such as "minidom", or a module name), else the one the
    PYTHON_DOM environment variable names, else the first that has every
    (feature, version) pair in `features`.  ImportError when none fits."""
    if name:
        return _by_name(name)
    if not sys.flags.ignore_environment:
        import os
        chosen = os.environ.get("PYTHON_DOM")
        if chosen:
            return _by_name(chosen)
    wanted = _wanted_features(features)
    for factory in list(_factories.values()):
        impl = factory()
        if _offers(impl, wanted):
            return impl
    for known in _BUILTIN_IMPLEMENTATIONS:
        try:
            impl = _by_name(known)
        except Exception:
            continue
        if _offers(impl, wanted):
            return impl
    raise ImportError("no suitable DOM implementation found")
