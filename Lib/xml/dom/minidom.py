"""A small, complete DOM: a tree of nodes in memory.

parse() and parseString() read a document with expat (or, when given a
SAX parser or a buffer size, through xml.dom.pulldom); the Document's
create*() methods build one by hand; toxml(), toprettyxml() and
writexml() write any node back out as XML text.
"""

# How this module is put together
#
# * Tree state.  Every node carries its own links: parentNode,
#   previousSibling, nextSibling and ownerDocument, plus childNodes, a
#   NodeList for nodes that may hold children; for those that may not,
#   every read of childNodes gives a new empty NodeList.  The class attribute
#   `_accepts` is the set of nodeTypes a node takes as children (None for a
#   leaf).  Every edit of a child list goes through three module functions:
#   _vet() (may this node go here?), _splice() (put nodes in at an index
#   and relink their neighbours) and _cut() (take one node out).
#
# * Attributes.  An Element keeps its Attr nodes in `_attr_map`, a dict
#   from qualified name to Attr in the order they were set, which is also
#   the order they are written in.  Namespace look-ups scan that dict.
#   NamedNodeMap is a live view over one element's dict.  An Attr holds its
#   value as a plain string until its childNodes are asked for; from then
#   on the value is the data of those Text children, as DOM describes it.
#
# * Copies.  cloneNode() and importNode() share _copy(): each class's
#   `_replica(owner, deep)` makes the node itself (an element with copies
#   of its attributes, say), _copy() adds copies of the children and
#   reports the copy to user-data handlers.
#
# * Output.  Each class writes itself in writexml(); text and attribute
#   values pass through _escape_text() / _escape_attr().
#
# * Input.  _ExpatLoader turns pyexpat callbacks into nodes, appending to
#   the node currently open; a reference to an entity that expat does not
#   expand (an external one) is kept as an EntityReference node.
#
# Reading order: node lists, the tree-edit functions, Node, then the node
# classes from Element to Document, DOMImplementation, and the loader with
# the module functions at the end.

from itertools import groupby

import xml.dom
from xml.dom import (EMPTY_NAMESPACE, EMPTY_PREFIX, XMLNS_NAMESPACE,
                     UserDataHandler)

_ELEMENT = xml.dom.Node.ELEMENT_NODE
_ATTRIBUTE = xml.dom.Node.ATTRIBUTE_NODE
_TEXT = xml.dom.Node.TEXT_NODE
_CDATA = xml.dom.Node.CDATA_SECTION_NODE
_ENTITY_REF = xml.dom.Node.ENTITY_REFERENCE_NODE
_PI = xml.dom.Node.PROCESSING_INSTRUCTION_NODE
_COMMENT = xml.dom.Node.COMMENT_NODE
_DOCUMENT = xml.dom.Node.DOCUMENT_NODE
_DOCTYPE = xml.dom.Node.DOCUMENT_TYPE_NODE
_FRAGMENT = xml.dom.Node.DOCUMENT_FRAGMENT_NODE

# What may appear inside an element (and inside a fragment or an entity).
_CONTENT = frozenset((_ELEMENT, _TEXT, _CDATA, _ENTITY_REF, _PI, _COMMENT))


# ---------------------------------------------------------------- node lists

class _ReadOnlyCount:
    """`length` of a NodeList: the number of its nodes, which DOM makes
    read-only, so an assignment raises NoModificationAllowedErr."""

    def __get__(self, nodes, cls=None):
        return self if nodes is None else len(nodes)

    def __set__(self, nodes, value):
        raise xml.dom.NoModificationAllowedErr(
            "attempt to modify read-only attribute 'length'")


class NodeList(list):
    """The children of a node, or the result of a search: a list that also
    answers the DOM's item() and length."""

    __slots__ = ()

    def item(self, index):
        """The node at `index`, or None when there is none."""
        if 0 <= index < len(self):
            return self[index]
        return None

    length = _ReadOnlyCount()


class _Childless:
    """childNodes of a node that never holds children: every read hands out
    a new, empty NodeList, so nothing a caller does to it reaches the node.
    Nodes that do hold children put their own NodeList in the instance,
    which this (non-data) descriptor then leaves alone."""

    def __get__(self, node, cls=None):
        if node is None:
            return self
        return NodeList()


# ---------------------------------------------------------------- text escapes

# Character data needs &, < and > spelled as references; attribute values
# also the double quote and the whitespace a parser would normalise away.
_TEXT_REFS = str.maketrans({"&": "&amp;", "<": "&lt;", ">": "&gt;"})
_ATTR_REFS = str.maketrans({"&": "&amp;", "<": "&lt;", ">": "&gt;",
                            '"': "&quot;", "\r": "&#13;", "\n": "&#10;",
                            "\t": "&#9;"})


def _escape_text(text):
    return text.translate(_TEXT_REFS)


def _escape_attr(value):
    return value.translate(_ATTR_REFS)


def _local_part(qname):
    """The part of a qualified name after its first colon; the whole name
    when it has no colon (find() then gives -1, so the slice starts at 0)."""
    return qname[qname.find(":") + 1:]


def _split_qname(qname):
    """(prefix, local part) of a qualified name; prefix None without a colon."""
    colon = qname.find(":")
    if colon < 0:
        return None, qname
    return qname[:colon], qname[colon + 1:]


def _attribute(document, qname, namespace=EMPTY_NAMESPACE, prefix=None, text=""):
    """A new Attr on no element yet: named `qname` (its local name taken
    from it), belonging to `document` (which may be None) and holding
    `text` as its value."""
    attr = Attr(qname, namespace, prefix, _local_part(qname))
    attr.ownerDocument = document
    attr._text = text
    return attr


# ---------------------------------------------------------------- tree edits

def _refuse(parent, node):
    raise xml.dom.HierarchyRequestErr(
        "%s cannot be child of %s" % (repr(node), repr(parent)))


def _vet(parent, incoming, leaving=None):
    """Raises unless every node of `incoming` may become a child of
    `parent`; `leaving` is a child about to be replaced."""
    accepts = parent._accepts
    for node in incoming:
        if node.nodeType not in accepts:
            _refuse(parent, node)
        # A node may not be put inside itself or its own descendants.
        above = parent
        while above is not None:
            if above is node:
                _refuse(parent, node)
            above = above.parentNode
    if parent.nodeType == _DOCUMENT:
        arriving = sum(1 for n in incoming if n.nodeType == _ELEMENT)
        staying = sum(1 for n in parent.childNodes
                      if n.nodeType == _ELEMENT and n is not leaving
                      and not any(n is m for m in incoming))
        if arriving + staying > 1:
            raise xml.dom.HierarchyRequestErr("two document elements disallowed")


def _cut(node, parent=None):
    """Takes `node` out of the child list of `parent` (by default its
    parentNode) and clears its links."""
    if parent is None:
        parent = node.parentNode
    if parent is not None:
        kids = parent.childNodes
        index = _position(parent, node)
        del kids[index]
        # The new neighbours are read from the list itself.
        before = kids[index - 1] if index > 0 else None
        after = kids[index] if index < len(kids) else None
        if before is not None:
            before.nextSibling = after
        if after is not None:
            after.previousSibling = before
    node.parentNode = node.previousSibling = node.nextSibling = None


def _splice(parent, nodes, index):
    """Puts the free `nodes` into parent.childNodes at `index`."""
    kids = parent.childNodes
    kids[index:index] = nodes
    before = kids[index - 1] if index > 0 else None
    for node in nodes:
        node.parentNode = parent
        node.previousSibling = before
        if before is not None:
            before.nextSibling = node
        before = node
    after = kids[index + len(nodes)] if index + len(nodes) < len(kids) else None
    before.nextSibling = after
    if after is not None:
        after.previousSibling = before


def _relink(parent):
    """Gives every child of `parent` its parentNode and both sibling links,
    read from the order of parent.childNodes.  The loader and the copiers
    fill a child list first and call this once when it is complete."""
    kids = parent.childNodes
    framed = [None, *kids, None]
    for at, kid in enumerate(kids, 1):
        kid.parentNode = parent
        kid.previousSibling = framed[at - 1]
        kid.nextSibling = framed[at + 1]


def _position(parent, child):
    """Index of `child` in parent.childNodes (NotFoundErr if absent).  The
    ends are tried first: most edits happen there."""
    kids = parent.childNodes
    if kids:
        if kids[-1] is child:
            return len(kids) - 1
        if kids[0] is child:
            return 0
    for index, kid in enumerate(kids):
        if kid is child:
            return index
    raise xml.dom.NotFoundErr()


def _elements_below(top):
    """The elements under `top`, in document order (not `top` itself)."""
    pending = [iter(top.childNodes)]
    while pending:
        for node in pending[-1]:
            if node.nodeType == _ELEMENT:
                yield node
                if node.childNodes:
                    pending.append(iter(node.childNodes))
                    break
        else:
            pending.pop()


# ---------------------------------------------------------------- copies

def _copy(node, owner, deep, operation):
    twin = node._replica(owner, deep)
    if deep and node._accepts is not None and node.nodeType != _ATTRIBUTE:
        twin.childNodes.extend(
            _copy(child, owner, True, operation) for child in node.childNodes)
        _relink(twin)
    node._notify_user_data(operation, twin)
    return twin


class _Pieces:
    """A writer for writexml() that keeps what it is given in a list."""

    __slots__ = ("write",)

    def __init__(self, pieces):
        self.write = pieces.append


# ---------------------------------------------------------------- Node

class Node(xml.dom.Node):
    """What every node of this DOM can do: walk, edit, copy and write."""

    parentNode = None
    ownerDocument = None
    previousSibling = None
    nextSibling = None
    namespaceURI = EMPTY_NAMESPACE
    prefix = EMPTY_PREFIX
    localName = None
    attributes = None
    childNodes = _Childless()
    _accepts = None

    # nodeValue is None unless a class says otherwise; setting it then
    # has no effect, as DOM specifies.
    @property
    def nodeValue(self):
        return None

    @nodeValue.setter
    def nodeValue(self, value):
        pass

    @property
    def firstChild(self):
        kids = self.childNodes
        return kids[0] if kids else None

    @property
    def lastChild(self):
        kids = self.childNodes
        return kids[-1] if kids else None

    def hasChildNodes(self):
        return bool(self.childNodes)

    def hasAttributes(self):
        return False

    def isSameNode(self, other):
        return self is other

    def isSupported(self, feature, version):
        return Document.implementation.hasFeature(feature, version)

    def getInterface(self, feature):
        return self if self.isSupported(feature, None) else None

    # -- editing the children

    def appendChild(self, newChild):
        if self._accepts is None:
            raise xml.dom.HierarchyRequestErr(
                self.nodeName + " nodes cannot have children")
        self._put(newChild, None)
        return newChild

    def insertBefore(self, newChild, refChild):
        if self._accepts is None:
            raise xml.dom.HierarchyRequestErr(
                self.nodeName + " nodes do not have children")
        self._put(newChild, refChild)
        return newChild

    def removeChild(self, oldChild):
        if self._accepts is None:
            raise xml.dom.NotFoundErr(
                self.nodeName + " nodes do not have children")
        _position(self, oldChild)
        _cut(oldChild, self)
        return oldChild

    def replaceChild(self, newChild, oldChild):
        if self._accepts is None:
            raise xml.dom.HierarchyRequestErr(
                self.nodeName + " nodes do not have children")
        _position(self, oldChild)
        if newChild is oldChild:
            return oldChild
        self._put(newChild, oldChild, leaving=oldChild)
        _cut(oldChild)
        return oldChild

    def _put(self, node, before, leaving=None):
        # Shared by appendChild, insertBefore and replaceChild: a fragment
        # hands over all its children, any other node moves from wherever
        # it was.
        if before is not None:
            _position(self, before)
        if node.nodeType == _FRAGMENT:
            incoming = list(node.childNodes)
        else:
            incoming = [node]
        _vet(self, incoming, leaving)
        if node is before:
            return
        for item in incoming:
            _cut(item)
        index = len(self.childNodes) if before is None else _position(self, before)
        if incoming:
            _splice(self, incoming, index)

    def normalize(self):
        """Joins adjacent Text children, drops empty ones, and does the same
        in every element below."""
        kids = self.childNodes
        if not kids:
            return
        changed = False
        survivors = NodeList()
        # The children fall into runs of Text nodes and runs of anything
        # else.  A Text run shrinks to its first non-empty node carrying
        # the whole run's data; a run of empty ones disappears.
        for is_text, run in groupby(kids, key=lambda kid: kid.nodeType == _TEXT):
            run = list(run)
            if not is_text:
                survivors.extend(run)
                for kid in run:
                    if kid.nodeType == _ELEMENT:
                        kid.normalize()
                continue
            keeper = next((kid for kid in run if kid.data), None)
            if keeper is not None:
                if len(run) > 1:
                    keeper.data = "".join(kid.data for kid in run)
                survivors.append(keeper)
            for kid in run:
                if kid is not keeper:
                    kid.parentNode = kid.previousSibling = kid.nextSibling = None
                    changed = True
        if changed:
            kids[:] = survivors
            _relink(self)

    # -- copies

    def cloneNode(self, deep):
        return _copy(self, self.ownerDocument, deep, UserDataHandler.NODE_CLONED)

    def _replica(self, owner, deep):
        raise xml.dom.NotSupportedErr("Cannot clone node %s" % repr(self))

    # -- user data (DOM Level 3)

    # Two parallel dicts, made on first use: `_notes` maps a key to its
    # data, `_listeners` maps a key to its handler (only keys that have
    # one), so a copy or unlink visits just the keys somebody listens on.

    def setUserData(self, key, data, handler):
        """Stores `data` under `key`, returning what was stored before;
        `handler.handle()` hears when the node is copied or unlinked."""
        notes = self.__dict__.setdefault("_notes", {})
        listeners = self.__dict__.setdefault("_listeners", {})
        earlier = notes.pop(key, None)
        listeners.pop(key, None)
        if data is not None:
            notes[key] = data
            if handler is not None:
                listeners[key] = handler
        return earlier

    def getUserData(self, key):
        return self.__dict__.get("_notes", {}).get(key)

    def _notify_user_data(self, operation, other):
        listeners = self.__dict__.get("_listeners")
        if not listeners:
            return
        notes = self._notes
        # A handler may change the node's user data; walk a snapshot.
        for key, handler in tuple(listeners.items()):
            handler.handle(operation, key, notes.get(key), self, other)

    # -- output

    def _serialize(self, indent, newl, encoding, standalone):
        # The text is gathered as str pieces and joined; with an encoding
        # the result is bytes, characters the codec lacks becoming
        # character references.
        pieces = []
        sink = _Pieces(pieces)
        if self.nodeType == _DOCUMENT:
            self.writexml(sink, "", indent, newl, encoding, standalone)
        else:
            self.writexml(sink, "", indent, newl)
        text = "".join(pieces)
        if encoding is None:
            return text
        return text.encode(encoding, "xmlcharrefreplace")

    def toxml(self, encoding=None, standalone=None):
        return self._serialize("", "", encoding, standalone)

    def toprettyxml(self, indent="\t", newl="\n", encoding=None, standalone=None):
        return self._serialize(indent, newl, encoding, standalone)

    # -- releasing a tree

    def unlink(self):
        """Breaks the links of this node and everything below it, so the
        tree can be freed at once."""
        if self.parentNode is not None:
            _cut(self)
        kids = self.childNodes
        if kids:
            for child in kids:
                child.parentNode = child.previousSibling = child.nextSibling = None
                child.unlink()
            self.childNodes = NodeList()
        self.ownerDocument = None
        self._notify_user_data(UserDataHandler.NODE_DELETED, None)

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, trace):
        self.unlink()


# ---------------------------------------------------------------- elements

class Element(Node):
    nodeType = Node.ELEMENT_NODE
    _accepts = _CONTENT

    def __init__(self, tagName, namespaceURI=EMPTY_NAMESPACE, prefix=None,
                 localName=None):
        self.nodeName = self.tagName = tagName
        self.namespaceURI = namespaceURI
        self.prefix = prefix
        self.localName = _local_part(tagName) if localName is None else localName
        self.childNodes = NodeList()
        self._attr_map = {}

    def __repr__(self):
        return "<DOM Element: %s at %#x>" % (self.tagName, id(self))

    @property
    def attributes(self):
        return NamedNodeMap(self)

    def hasAttributes(self):
        return bool(self._attr_map)

    def _find_ns(self, namespaceURI, localName):
        for attr in self._attr_map.values():
            if attr.namespaceURI == namespaceURI and attr.localName == localName:
                return attr
        return None

    # Every change to the attribute set goes through these two: the map
    # entry and the Attr's ownerElement always change together.

    def _hold(self, attr):
        # A name not yet in the map goes to its end, so attributes are
        # written in the order they were put on the element.
        self._attr_map[attr.name] = attr
        attr.ownerElement = self

    def _release(self, attr):
        del self._attr_map[attr.name]
        attr.ownerElement = None

    # -- by qualified name

    def getAttribute(self, name):
        attr = self._attr_map.get(name)
        return "" if attr is None else attr.value

    def getAttributeNode(self, name):
        return self._attr_map.get(name)

    def hasAttribute(self, name):
        return name in self._attr_map

    def setAttribute(self, name, value):
        attr = self._attr_map.get(name)
        if attr is None:
            self._hold(_attribute(self.ownerDocument, name, text=value))
        else:
            attr.value = value

    def removeAttribute(self, name):
        attr = self._attr_map.get(name)
        if attr is None:
            raise xml.dom.NotFoundErr()
        self._release(attr)

    # -- by namespace and local name

    def getAttributeNS(self, namespaceURI, localName):
        attr = self._find_ns(namespaceURI, localName)
        return "" if attr is None else attr.value

    def getAttributeNodeNS(self, namespaceURI, localName):
        return self._find_ns(namespaceURI, localName)

    def hasAttributeNS(self, namespaceURI, localName):
        return self._find_ns(namespaceURI, localName) is not None

    def setAttributeNS(self, namespaceURI, qualifiedName, value):
        prefix, local = _split_qname(qualifiedName)
        attr = self._find_ns(namespaceURI, local)
        if attr is None:
            # A new attribute may still push out one of the same name.
            self.setAttributeNode(_attribute(self.ownerDocument, qualifiedName,
                                             namespaceURI, prefix, value))
            return
        if attr.name != qualifiedName:
            # Same attribute under another prefix: rename it in place.
            clash = self._attr_map.pop(qualifiedName, None)
            if clash is not None:
                clash.ownerElement = None
            self._attr_map = {(qualifiedName if other is attr else name): other
                              for name, other in self._attr_map.items()}
            attr.name = attr.nodeName = qualifiedName
            attr.prefix = prefix
        attr.value = value

    def removeAttributeNS(self, namespaceURI, localName):
        attr = self._find_ns(namespaceURI, localName)
        if attr is None:
            raise xml.dom.NotFoundErr()
        self.removeAttributeNode(attr)

    # -- Attr nodes

    def setAttributeNode(self, newAttr):
        """Puts the Attr node `newAttr` on this element and returns the
        attribute it pushes off, or None.  `newAttr` takes the place of any
        attribute with its qualified name and, when it has a namespace, of
        any with its namespace and local name; an Attr already here is put
        back at the end of the order."""
        holder = newAttr.ownerElement
        if holder is not None and holder is not self:
            raise xml.dom.InuseAttributeErr("attribute node already owned")
        uri, local = newAttr.namespaceURI, newAttr.localName
        ousted = [old for old in self._attr_map.values()
                  if old.name == newAttr.name
                  or (uri is not None and old.namespaceURI == uri
                      and old.localName == local)]
        for old in ousted:
            self._release(old)
        self._hold(newAttr)
        # The one to report is the one sharing the qualified name, if any.
        ousted.sort(key=lambda old: old.name != newAttr.name)
        return next((old for old in ousted if old is not newAttr), None)

    setAttributeNodeNS = setAttributeNode

    def removeAttributeNode(self, oldAttr):
        if oldAttr is None or self._attr_map.get(oldAttr.name) is not oldAttr:
            raise xml.dom.NotFoundErr()
        self._release(oldAttr)
        return oldAttr

    # -- IDs

    def setIdAttribute(self, name):
        self.setIdAttributeNode(self._attr_map.get(name))

    def setIdAttributeNS(self, namespaceURI, localName):
        self.setIdAttributeNode(self._find_ns(namespaceURI, localName))

    def setIdAttributeNode(self, idAttr):
        if idAttr is None or idAttr.ownerElement is not self:
            raise xml.dom.NotFoundErr()
        idAttr._kind = "ID"

    # -- searching below

    def getElementsByTagName(self, tagName):
        if tagName == "*":
            return NodeList(_elements_below(self))
        return NodeList(e for e in _elements_below(self) if e.tagName == tagName)

    def getElementsByTagNameNS(self, namespaceURI, localName):
        return NodeList(
            e for e in _elements_below(self)
            if (namespaceURI == "*" or e.namespaceURI == namespaceURI)
            and (localName == "*" or e.localName == localName))

    # -- copies, output, release

    def _replica(self, owner, deep):
        twin = Element(self.tagName, self.namespaceURI, self.prefix, self.localName)
        twin.ownerDocument = owner
        for name, attr in self._attr_map.items():
            copied = attr._replica(owner, True)
            copied.ownerElement = twin
            twin._attr_map[name] = copied
        return twin

    def writexml(self, writer, indent="", addindent="", newl=""):
        write = writer.write
        write(indent + "<" + self.tagName)
        for attr in self._attr_map.values():
            write(' %s="%s"' % (attr.name, _escape_attr(attr.value)))
        kids = self.childNodes
        if not kids:
            write("/>" + newl)
            return
        write(">")
        if len(kids) == 1 and kids[0].nodeType in (_TEXT, _CDATA):
            # A lone piece of text stays on the element's line.
            kids[0].writexml(writer, "", "", "")
        else:
            write(newl)
            inner = indent + addindent
            for child in kids:
                child.writexml(writer, inner, addindent, newl)
            write(indent)
        write("</%s>%s" % (self.tagName, newl))

    def unlink(self):
        for attr in self._attr_map.values():
            attr.ownerElement = None
            attr.unlink()
        self._attr_map = {}
        Node.unlink(self)


class Attr(Node):
    nodeType = Node.ATTRIBUTE_NODE
    _accepts = frozenset((_TEXT, _ENTITY_REF))
    specified = True

    def __init__(self, qName, namespaceURI=EMPTY_NAMESPACE, prefix=None,
                 localName=None):
        self.name = self.nodeName = qName
        self.namespaceURI = namespaceURI
        self.prefix = prefix
        self.localName = _local_part(qName) if localName is None else localName
        self.ownerElement = None
        self._text = ""

    # The value is held in `_text` until someone asks for the child nodes;
    # from then on it is the data of the Text children.
    _kids = None

    @property
    def childNodes(self):
        kids = self._kids
        if kids is None:
            holder = Text(self._text)
            holder.parentNode = self
            holder.ownerDocument = self.ownerDocument
            kids = self._kids = NodeList((holder,))
        return kids

    @childNodes.setter
    def childNodes(self, kids):
        self._kids = kids

    @property
    def value(self):
        kids = self._kids
        if kids is None:
            return self._text
        if len(kids) == 1 and kids[0].nodeType == _TEXT:
            return kids[0].data
        return "".join(kid.data for kid in kids if kid.nodeType == _TEXT)

    @value.setter
    def value(self, text):
        kids = self._kids
        if kids is None:
            self._text = text
            return
        if len(kids) == 1 and kids[0].nodeType == _TEXT:
            kids[0].data = text
            return
        for kid in list(kids):
            _cut(kid)
        holder = Text(text)
        holder.ownerDocument = self.ownerDocument
        kids.append(holder)
        _relink(self)

    nodeValue = value

    # "ID" once setIdAttribute* has picked this attribute; the DTD's
    # declarations are looked up through the owning element instead.
    _kind = "CDATA"

    @property
    def isId(self):
        owner, doc = self.ownerElement, self.ownerDocument
        if owner is not None and doc is not None:
            if self.name in doc._id_decls.get(owner.tagName, ()):
                return True
        return self._kind == "ID"

    def _replica(self, owner, deep):
        twin = Attr(self.name, self.namespaceURI, self.prefix, self.localName)
        twin.ownerDocument = owner
        twin.value = self.value
        twin.specified = self.specified
        twin._kind = self._kind
        return twin

    def unlink(self):
        # The value stays readable; only the links to the tree go.
        self.ownerElement = None
        self.ownerDocument = None
        self._notify_user_data(UserDataHandler.NODE_DELETED, None)


class NamedNodeMap:
    """A live view of one element's attributes: by qualified name, by
    (namespaceURI, localName) pair, or by position."""

    def __init__(self, element):
        self._element = element

    def _nodes(self):
        return self._element._attr_map

    # -- DOM interface

    @property
    def length(self):
        return len(self._nodes())

    def item(self, index):
        if 0 <= index < len(self._nodes()):
            return list(self._nodes().values())[index]
        return None

    def getNamedItem(self, name):
        return self._nodes().get(name)

    def getNamedItemNS(self, namespaceURI, localName):
        return self._element._find_ns(namespaceURI, localName)

    def setNamedItem(self, node):
        if not isinstance(node, Attr):
            _refuse(self, node)
        return self._element.setAttributeNode(node)

    setNamedItemNS = setNamedItem

    def removeNamedItem(self, name):
        attr = self._nodes().get(name)
        if attr is None:
            raise xml.dom.NotFoundErr()
        return self._element.removeAttributeNode(attr)

    def removeNamedItemNS(self, namespaceURI, localName):
        attr = self._element._find_ns(namespaceURI, localName)
        if attr is None:
            raise xml.dom.NotFoundErr()
        return self._element.removeAttributeNode(attr)

    # -- mapping conveniences

    def __len__(self):
        return len(self._nodes())

    def keys(self):
        return self._nodes().keys()

    def keysNS(self):
        return [(a.namespaceURI, a.localName) for a in self._nodes().values()]

    def values(self):
        return self._nodes().values()

    def items(self):
        return [(a.name, a.value) for a in self._nodes().values()]

    def itemsNS(self):
        return [((a.namespaceURI, a.localName), a.value)
                for a in self._nodes().values()]

    def get(self, name, default=None):
        return self._nodes().get(name, default)

    def _lookup(self, key):
        if isinstance(key, tuple):
            return self._element._find_ns(*key)
        return self._nodes().get(key)

    def __contains__(self, key):
        return self._lookup(key) is not None

    def __getitem__(self, key):
        attr = self._lookup(key)
        if attr is None:
            raise KeyError(key)
        return attr

    def __setitem__(self, name, value):
        if isinstance(value, str):
            self._element.setAttribute(name, value)
        elif isinstance(value, Attr):
            self.setNamedItem(value)
        else:
            raise TypeError("value must be a string or Attr object")

    def __delitem__(self, key):
        self._element.removeAttributeNode(self[key])

    def __eq__(self, other):
        if isinstance(other, NamedNodeMap):
            return self._element is other._element
        return NotImplemented

    __hash__ = None


# ---------------------------------------------------------------- character data

class CharacterData(Node):
    """A node whose content is a string: Text, CDATASection, Comment."""

    def __init__(self, data=""):
        self.data = data

    @property
    def nodeValue(self):
        return self.data

    @nodeValue.setter
    def nodeValue(self, value):
        self.data = value

    @property
    def length(self):
        return len(self.data)

    def __repr__(self):
        more = "..." if len(self.data) > 10 else ""
        return '<DOM %s node "%r%s">' % (type(self).__name__, self.data[:10], more)

    def _check_range(self, offset, count=0):
        if offset < 0:
            raise xml.dom.IndexSizeErr("offset cannot be negative")
        if offset > len(self.data):
            raise xml.dom.IndexSizeErr("offset cannot be beyond end of data")
        if count < 0:
            raise xml.dom.IndexSizeErr("count cannot be negative")

    def substringData(self, offset, count):
        self._check_range(offset, count)
        return self.data[offset:offset + count]

    def appendData(self, arg):
        self.data += arg

    def insertData(self, offset, arg):
        self._check_range(offset)
        self.data = self.data[:offset] + arg + self.data[offset:]

    def deleteData(self, offset, count):
        self._check_range(offset, count)
        self.data = self.data[:offset] + self.data[offset + count:]

    def replaceData(self, offset, count, arg):
        self._check_range(offset, count)
        self.data = self.data[:offset] + arg + self.data[offset + count:]

    def _replica(self, owner, deep):
        twin = type(self)(self.data)
        twin.ownerDocument = owner
        return twin


class Text(CharacterData):
    nodeType = Node.TEXT_NODE
    nodeName = "#text"

    def splitText(self, offset):
        """Cuts this node at `offset`; the part after it becomes a new node
        placed right after this one, and is returned."""
        if offset < 0 or offset > len(self.data):
            raise xml.dom.IndexSizeErr("illegal offset value")
        tail = type(self)(self.data[offset:])
        tail.ownerDocument = self.ownerDocument
        self.data = self.data[:offset]
        parent = self.parentNode
        if parent is not None:
            _splice(parent, [tail], _position(parent, self) + 1)
        return tail

    @property
    def wholeText(self):
        """The text of this node joined with that of the text nodes
        directly next to it."""
        first = self
        while first.previousSibling is not None and \
                first.previousSibling.nodeType in (_TEXT, _CDATA):
            first = first.previousSibling
        pieces = []
        node = first
        while node is not None and node.nodeType in (_TEXT, _CDATA):
            pieces.append(node.data)
            node = node.nextSibling
        return "".join(pieces)

    def writexml(self, writer, indent="", addindent="", newl=""):
        # The layout strings are escaped like the data, and the writer is
        # handed the node's whole output at once.
        out = _escape_text(self.data)
        if indent or newl:
            out = _escape_text(indent) + out + _escape_text(newl)
        writer.write(out)


class CDATASection(Text):
    nodeType = Node.CDATA_SECTION_NODE
    nodeName = "#cdata-section"

    def writexml(self, writer, indent="", addindent="", newl=""):
        if "]]>" in self.data:
            raise ValueError("']]>' not allowed in a CDATA section")
        writer.write("<![CDATA[%s]]>" % self.data)


class Comment(CharacterData):
    nodeType = Node.COMMENT_NODE
    nodeName = "#comment"

    def writexml(self, writer, indent="", addindent="", newl=""):
        if "--" in self.data:
            raise ValueError("'--' is not allowed in a comment node")
        writer.write("%s<!--%s-->%s" % (indent, self.data, newl))


# ---------------------------------------------------------------- other leaves

class ProcessingInstruction(Node):
    nodeType = Node.PROCESSING_INSTRUCTION_NODE

    def __init__(self, target, data):
        self.target = target
        self.data = data

    @property
    def nodeName(self):
        return self.target

    @property
    def nodeValue(self):
        return self.data

    @nodeValue.setter
    def nodeValue(self, value):
        self.data = value

    def _replica(self, owner, deep):
        twin = ProcessingInstruction(self.target, self.data)
        twin.ownerDocument = owner
        return twin

    def writexml(self, writer, indent="", addindent="", newl=""):
        writer.write("%s<?%s %s?>%s" % (indent, self.target, self.data, newl))


class EntityReference(Node):
    """A reference to an entity the parser did not expand, written back
    as `&name;`."""

    nodeType = Node.ENTITY_REFERENCE_NODE

    def __init__(self, name):
        self.nodeName = name

    def _replica(self, owner, deep):
        twin = EntityReference(self.nodeName)
        twin.ownerDocument = owner
        return twin

    def writexml(self, writer, indent="", addindent="", newl=""):
        writer.write("%s&%s;%s" % (indent, self.nodeName, newl))


class Notation(Node):
    nodeType = Node.NOTATION_NODE

    def __init__(self, name, publicId, systemId):
        self.nodeName = name
        self.publicId = publicId
        self.systemId = systemId

    def _replica(self, owner, deep):
        twin = Notation(self.nodeName, self.publicId, self.systemId)
        twin.ownerDocument = owner
        return twin


class Entity(Node):
    """An entity declared in the document type; its children are the
    replacement text.  Entities cannot be edited."""

    nodeType = Node.ENTITY_NODE
    _accepts = _CONTENT
    actualEncoding = None
    encoding = None
    version = None

    def __init__(self, name, publicId, systemId, notation):
        self.nodeName = name
        self.publicId = publicId
        self.systemId = systemId
        self.notationName = notation
        self.childNodes = NodeList()

    def _read_only(self, *args):
        raise xml.dom.HierarchyRequestErr(self.nodeName + " entity nodes are read-only")

    appendChild = insertBefore = replaceChild = _read_only

    def removeChild(self, oldChild):
        raise xml.dom.NotFoundErr(self.nodeName + " entity nodes are read-only")

    def _replica(self, owner, deep):
        twin = Entity(self.nodeName, self.publicId, self.systemId, self.notationName)
        twin.ownerDocument = owner
        twin.actualEncoding = self.actualEncoding
        twin.encoding = self.encoding
        twin.version = self.version
        return twin


class _SealedNodeMap:
    """The entities or notations of a DocumentType: readable by name or
    position, never changed through this interface."""

    def __init__(self, nodes=()):
        self._nodes = list(nodes)

    def _admit(self, node):
        # For the code that builds a DocumentType; callers cannot reach it
        # through the DOM interface.
        self._nodes.append(node)

    @property
    def length(self):
        return len(self._nodes)

    def __len__(self):
        return len(self._nodes)

    def item(self, index):
        if 0 <= index < len(self._nodes):
            return self._nodes[index]
        return None

    # One search serves every look-up: a key is a node name, or a
    # (namespaceURI, localName) pair, and each node is labelled the same way
    # for comparison.

    def _seek(self, key):
        by_pair = isinstance(key, tuple)
        for node in self._nodes:
            label = (node.namespaceURI, node.localName) if by_pair else node.nodeName
            if label == key:
                return node
        return None

    def getNamedItem(self, name):
        return self._seek(name)

    def getNamedItemNS(self, namespaceURI, localName):
        return self._seek((namespaceURI, localName))

    def __getitem__(self, key):
        found = self._seek(key)
        if found is None:
            raise KeyError(key)
        return found

    def _refuse(self, *args):
        raise xml.dom.NoModificationAllowedErr("NamedNodeMap instance is read-only")

    setNamedItem = setNamedItemNS = removeNamedItem = removeNamedItemNS = _refuse


class DocumentType(Node):
    nodeType = Node.DOCUMENT_TYPE_NODE
    publicId = None
    systemId = None
    internalSubset = None

    def __init__(self, qualifiedName):
        # The name kept is the local part of the qualified name; with no
        # name at all it stays None.
        self.name = _local_part(qualifiedName) if qualifiedName else None
        self.entities = _SealedNodeMap()
        self.notations = _SealedNodeMap()

    @property
    def nodeName(self):
        return self.name

    def cloneNode(self, deep):
        # Only a document type not yet given to a document is copied on its
        # own; one that belongs to a document gives None (a deep copy of
        # the document copies it along).
        if self.ownerDocument is not None:
            return None
        return Node.cloneNode(self, deep)

    def _replica(self, owner, deep):
        twin = DocumentType(self.name)
        twin.ownerDocument = owner
        twin.publicId = self.publicId
        twin.systemId = self.systemId
        twin.internalSubset = self.internalSubset
        if deep:
            op = UserDataHandler.NODE_CLONED
            for mine, theirs in ((self.entities, twin.entities),
                                 (self.notations, twin.notations)):
                for node in mine._nodes:
                    theirs._admit(_copy(node, owner, True, op))
        return twin

    def writexml(self, writer, indent="", addindent="", newl=""):
        text = "<!DOCTYPE " + self.name
        if self.publicId:
            text += "%s  PUBLIC '%s'%s  '%s'" % (newl, self.publicId, newl, self.systemId)
        elif self.systemId:
            text += "%s  SYSTEM '%s'" % (newl, self.systemId)
        if self.internalSubset is not None:
            text += " [" + self.internalSubset + "]"
        writer.write(text + ">" + newl)


class DocumentFragment(Node):
    nodeType = Node.DOCUMENT_FRAGMENT_NODE
    nodeName = "#document-fragment"
    _accepts = _CONTENT

    def __init__(self):
        self.childNodes = NodeList()

    def _replica(self, owner, deep):
        twin = DocumentFragment()
        twin.ownerDocument = owner
        return twin

    def writexml(self, writer, indent="", addindent="", newl=""):
        for child in self.childNodes:
            child.writexml(writer, indent, addindent, newl)


# ---------------------------------------------------------------- the document

class Document(Node):
    nodeType = Node.DOCUMENT_NODE
    nodeName = "#document"
    _accepts = frozenset((_ELEMENT, _PI, _COMMENT, _DOCTYPE))

    # What the XML declaration of a parsed document said.
    actualEncoding = None
    encoding = None
    standalone = None
    version = None
    documentURI = None
    strictErrorChecking = False
    errorHandler = None
    # Element name -> names of its attributes the DTD declares as IDs.
    _id_decls = {}

    def __init__(self):
        self.childNodes = NodeList()

    def _first_of(self, node_type):
        for child in self.childNodes:
            if child.nodeType == node_type:
                return child
        return None

    @property
    def documentElement(self):
        return self._first_of(_ELEMENT)

    @property
    def doctype(self):
        return self._first_of(_DOCTYPE)

    # -- making nodes that belong to this document

    def _mine(self, node):
        node.ownerDocument = self
        return node

    def createElement(self, tagName):
        return self._mine(Element(tagName))

    def createElementNS(self, namespaceURI, qualifiedName):
        prefix, local = _split_qname(qualifiedName)
        return self._mine(Element(qualifiedName, namespaceURI, prefix, local))

    def createAttribute(self, name):
        return _attribute(self, name)

    def createAttributeNS(self, namespaceURI, qualifiedName):
        return _attribute(self, qualifiedName, namespaceURI,
                          _split_qname(qualifiedName)[0])

    def createTextNode(self, data):
        if not isinstance(data, str):
            raise TypeError("node contents must be a string")
        return self._mine(Text(data))

    def createCDATASection(self, data):
        if not isinstance(data, str):
            raise TypeError("node contents must be a string")
        return self._mine(CDATASection(data))

    def createComment(self, data):
        return self._mine(Comment(data))

    def createProcessingInstruction(self, target, data):
        return self._mine(ProcessingInstruction(target, data))

    def createDocumentFragment(self):
        return self._mine(DocumentFragment())

    # -- searching

    def getElementsByTagName(self, tagName):
        return Element.getElementsByTagName(self, tagName)

    def getElementsByTagNameNS(self, namespaceURI, localName):
        return Element.getElementsByTagNameNS(self, namespaceURI, localName)

    def getElementById(self, elementId):
        """The first element with an ID attribute (declared so in the DTD or
        marked by setIdAttribute*) whose value is `elementId`."""
        for element in _elements_below(self):
            attrs = element._attr_map
            for name in self._id_decls.get(element.tagName, ()):
                declared = attrs.get(name)
                if declared is not None and declared.value == elementId:
                    return element
            for attr in attrs.values():
                if attr._kind == "ID" and attr.value == elementId:
                    return element
        return None

    # -- copies

    def importNode(self, node, deep):
        """A copy of `node` (from any document) owned by this one."""
        if node.nodeType == _DOCUMENT:
            raise xml.dom.NotSupportedErr("cannot import document nodes")
        if node.nodeType == _DOCTYPE:
            raise xml.dom.NotSupportedErr("cannot import document type nodes")
        return _copy(node, self, deep, UserDataHandler.NODE_IMPORTED)

    def cloneNode(self, deep):
        # Only a deep copy of a whole document is offered.
        if not deep:
            return None
        twin = self.implementation.createDocument(None, None, None)
        for name in ("actualEncoding", "encoding", "standalone", "version",
                     "documentURI", "_id_decls"):
            if name in self.__dict__:
                setattr(twin, name, self.__dict__[name])
        twin.childNodes.extend(
            _copy(child, twin, True, UserDataHandler.NODE_CLONED)
            for child in self.childNodes)
        _relink(twin)
        self._notify_user_data(UserDataHandler.NODE_CLONED, twin)
        return twin

    # -- output

    def writexml(self, writer, indent="", addindent="", newl="", encoding=None,
                 standalone=None):
        parts = ['<?xml version="1.0" ']
        if encoding:
            parts.append('encoding="%s"' % encoding)
        if standalone is not None:
            if encoding:
                parts.append(" ")
            parts.append('standalone="%s"' % ("yes" if standalone else "no"))
        parts.append("?>" + newl)
        writer.write("".join(parts))
        for child in self.childNodes:
            child.writexml(writer, indent, addindent, newl)


class DOMImplementation:
    """Makes documents and document types; answers hasFeature()."""

    # Feature name (lower case) -> the versions of it this DOM meets.  Load
    # and Save's "ls-load" is claimed as well, as this module's parse()
    # and parseString() load documents.
    _VERSIONS = {"core": ("1.0", "2.0"), "xml": ("1.0", "2.0"), "ls-load": ("3.0",)}

    def hasFeature(self, feature, version):
        """Whether `feature` is supported in `version`; a version of None
        or "" asks whether any version is."""
        versions = self._VERSIONS.get(feature.lower())
        if versions is None:
            return False
        return version is None or version == "" or version in versions

    def getInterface(self, feature):
        return self if self.hasFeature(feature, None) else None

    def createDocumentType(self, qualifiedName, publicId, systemId):
        doctype = DocumentType(qualifiedName)
        doctype.publicId = publicId
        doctype.systemId = systemId
        return doctype

    def createDocument(self, namespaceURI, qualifiedName, doctype):
        """A new Document holding `doctype` (if given) and a document element
        named `qualifiedName`; with all three None, an empty Document."""
        if doctype is not None and doctype.parentNode is not None:
            raise xml.dom.WrongDocumentErr("doctype object owned by another DOM tree")
        doc = Document()
        if namespaceURI is None and qualifiedName is None and doctype is None:
            return doc
        if not qualifiedName:
            raise xml.dom.InvalidCharacterErr("Element with no name")
        prefix = _split_qname(qualifiedName)[0]
        if prefix == "xml" and namespaceURI != xml.dom.XML_NAMESPACE:
            raise xml.dom.NamespaceErr("illegal use of 'xml' prefix")
        if prefix and not namespaceURI:
            raise xml.dom.NamespaceErr("illegal use of prefix without namespaces")
        if doctype is not None:
            doctype.ownerDocument = doc
            doc.childNodes.append(doctype)
        doc.childNodes.append(doc.createElementNS(namespaceURI, qualifiedName))
        _relink(doc)
        return doc


Document.implementation = DOMImplementation()


def getDOMImplementation(features=None):
    """This module's DOMImplementation, or None when it lacks one of the
    (feature, version) pairs asked for."""
    impl = Document.implementation
    if features:
        if isinstance(features, str):
            features = xml.dom._wanted_features(features)
        for feature, version in features:
            if not impl.hasFeature(feature, version):
                return None
    return impl


# ---------------------------------------------------------------- reading XML

# The character expat puts between a namespace URI, a local name and a
# prefix.  A space cannot occur in either name, nor in a namespace URI.
_NS_GLUE = " "

# pyexpat handler attribute -> _ExpatLoader method that serves it.
_LOADER_EVENTS = {
    "XmlDeclHandler": "_xml_decl",
    "StartDoctypeDeclHandler": "_doctype",
    "EntityDeclHandler": "_entity",
    "NotationDeclHandler": "_notation",
    "AttlistDeclHandler": "_attlist",
    "StartNamespaceDeclHandler": "_namespace",
    "StartElementHandler": "_start",
    "EndElementHandler": "_end",
    "CharacterDataHandler": "_text",
    "StartCdataSectionHandler": "_cdata_open",
    "EndCdataSectionHandler": "_cdata_close",
    "CommentHandler": "_comment",
    "ProcessingInstructionHandler": "_pi",
    "DefaultHandlerExpand": "_unexpanded",
}


class _ExpatLoader:
    """Builds one Document from the callbacks of a pyexpat parser."""

    _CHUNK = 1 << 16

    def __init__(self):
        from xml.parsers import expat
        self.document = Document()
        self._open = self.document          # node that receives content
        self._enclosing = []                # the nodes open around _open
        self._dtd = None                    # the DocumentType, once declared
        self._section = None                # text of the open CDATA section
        self._declared = []                 # xmlns declarations for the next element
        self._names = {}                    # expat name -> (qname, uri, local, prefix)
        self._id_decls = {}                 # element name -> ID attribute names
        parser = self._parser = expat.ParserCreate(namespace_separator=_NS_GLUE)
        # Names come as "uri GLUE local GLUE prefix" (see _name); an
        # element's attributes as a dict in document order that leaves out
        # the defaults a DTD adds; a run of text as a single call.
        parser.namespace_prefixes = True
        parser.specified_attributes = True
        parser.buffer_text = True
        for event, method in _LOADER_EVENTS.items():
            setattr(parser, event, getattr(self, method))

    # -- driving the parser

    def _finish(self):
        self._parser = None
        _relink(self.document)
        if self._id_decls:
            self.document._id_decls = self._id_decls
        return self.document

    def from_string(self, text):
        self._parser.Parse(text, True)
        return self._finish()

    def from_file(self, stream):
        feed = self._parser.Parse
        while True:
            chunk = stream.read(self._CHUNK)
            if not chunk:
                break
            feed(chunk, False)
        feed(chunk if chunk is not None else b"", True)
        return self._finish()

    # -- names

    def _name(self, raw):
        try:
            return self._names[raw]
        except KeyError:
            pass
        uri, glued, rest = raw.partition(_NS_GLUE)
        if not glued:
            # Outside any namespace: expat passes the name as written.
            found = (raw, None, raw, None)
        else:
            local, glued, prefix = rest.partition(_NS_GLUE)
            qname = prefix + ":" + local if glued else local
            found = (qname, uri, local, prefix if glued else None)
        self._names[raw] = found
        return found

    # -- content

    def _add(self, node):
        node.ownerDocument = self.document
        self._open.childNodes.append(node)

    def _namespace(self, prefix, uri):
        self._declared.append((prefix, uri))

    def _start(self, raw, attrs):
        qname, uri, local, prefix = self._name(raw)
        doc = self.document
        element = Element(qname, uri, prefix, local)
        element.ownerDocument = doc
        # The namespace declarations come first, as xmlns attributes.
        declared, self._declared = self._declared, []
        for bound, target in declared:
            decl = "xmlns:" + bound if bound else "xmlns"
            element._hold(_attribute(doc, decl, XMLNS_NAMESPACE,
                                     _split_qname(decl)[0], target or ""))
        for raw, value in attrs.items():
            qname, uri, local, prefix = self._name(raw)
            element._hold(_attribute(doc, qname, uri, prefix, value))
        self._open.childNodes.append(element)
        self._enclosing.append(self._open)
        self._open = element

    def _end(self, raw):
        _relink(self._open)
        self._open = self._enclosing.pop()

    def _text(self, data):
        kids = self._open.childNodes
        if kids and kids[-1].nodeType == _TEXT:
            kids[-1].data += data
        else:
            self._add(Text(data))

    def _cdata_open(self):
        # While a CDATA section is open its text is not merged into the
        # Text before it: it goes to a list of its own, which becomes one
        # CDATASection when the section closes (none if it held nothing).
        self._section = []
        self._parser.CharacterDataHandler = self._section.append

    def _cdata_close(self):
        self._parser.CharacterDataHandler = self._text
        if self._section:
            self._add(CDATASection("".join(self._section)))
        self._section = None

    def _comment(self, data):
        self._add(Comment(data))

    def _pi(self, target, data):
        self._add(ProcessingInstruction(target, data))

    def _unexpanded(self, data):
        # Inside an element the default handler only sees references to
        # entities expat did not expand.
        if (self._open is not self.document and data.startswith("&")
                and data.endswith(";") and not data.startswith("&#")):
            self._add(EntityReference(data[1:-1]))

    # -- prolog and DTD

    def _xml_decl(self, version, encoding, standalone):
        doc = self.document
        doc.version = version
        doc.encoding = encoding
        if standalone >= 0:
            doc.standalone = bool(standalone)

    def _doctype(self, name, system_id, public_id, has_internal_subset):
        dtd = self._dtd = DocumentType(name)
        dtd.systemId = system_id
        dtd.publicId = public_id
        self._add(dtd)

    def _declare(self, node):
        # Entities and notations live in the document type's read-only
        # maps rather than in the tree.
        node.ownerDocument = self.document
        if node.nodeType == Node.ENTITY_NODE:
            self._dtd.entities._admit(node)
        else:
            self._dtd.notations._admit(node)
        return node

    def _entity(self, name, is_parameter, value, base, system_id, public_id, notation):
        # A parameter entity only serves the DTD itself; the DOM keeps the
        # general ones.
        if is_parameter:
            return
        entity = self._declare(Entity(name, public_id, system_id, notation))
        if value is not None:
            # Internal: the replacement text is the entity's one child.
            # External entities (value None) stay empty.
            replacement = Text(value)
            replacement.ownerDocument = self.document
            _splice(entity, [replacement], 0)

    def _notation(self, name, base, system_id, public_id):
        self._declare(Notation(name, public_id, system_id))

    def _attlist(self, element_name, attribute_name, kind, default, required):
        if kind == "ID":
            self._id_decls.setdefault(element_name, set()).add(attribute_name)


def _through_pulldom(events):
    # The first event carries the Document; expanding it reads the rest.
    kind, document = events.getEvent()
    events.expandNode(document)
    return document


def parse(file, parser=None, bufsize=None):
    """Reads a document from `file` (a file name or an object with read())
    and returns its Document.  With a SAX `parser` or a `bufsize`, the
    document is read through xml.dom.pulldom."""
    if parser is None and not bufsize:
        loader = _ExpatLoader()
        if isinstance(file, (str, bytes)) or hasattr(file, "__fspath__"):
            with open(file, "rb") as stream:
                return loader.from_file(stream)
        return loader.from_file(file)
    from xml.dom import pulldom
    return _through_pulldom(pulldom.parse(file, parser, bufsize))


def parseString(string, parser=None):
    """The Document held in `string` (str or bytes)."""
    if parser is None:
        return _ExpatLoader().from_string(string)
    from xml.dom import pulldom
    return _through_pulldom(pulldom.parseString(string, parser))
