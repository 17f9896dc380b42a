"""Lightweight XML trees: build them, parse documents into them, search them
with a small path language and write them back out as XML, HTML or text."""

# Layout of this module
# ---------------------
# * The element type, SubElement, the tree builder and the expat-driven
#   parser come from the native _elementtree module, which is part of every
#   build.  Should it be missing, stand-ins written in Python are defined at
#   the bottom of this file ("Stand-ins") and take those names instead.
# * Searching is delegated to xml.etree.ElementPath.
# * Parsing front ends (XML, parse, iterparse, XMLPullParser) sit on top of
#   the parser's feed/close interface.  Events travel through the deque of
#   an _EventLog, which the parser appends to (_setevents); a parse error
#   met while feeding waits beside it, stamped with the count of events
#   before it, and is raised when the reader gets that far.
#   iterparse returns a _ParseEvents, an iterator that reads the source in
#   blocks of _READ_BLOCK and owns the file it opened.
# * Writing happens in two passes: _NamespacePlan walks every name of the
#   tree and gives each namespace URI a prefix; then _render puts out the
#   tree as str pieces for the chosen method (markup for "xml" and "html",
#   the text alone for "text"), without recursion.  _document joins the
#   pieces, behind any XML declaration, into one str that tostring()
#   returns or encodes and ElementTree.write hands to its destination.
# * Canonical XML: C14NWriterTarget is a parser target that keeps two stacks
#   of namespace bindings, those the input declared and those it has
#   written, and declares each namespace on the first element that uses it.

import collections
import re
import warnings

from . import ElementPath

__all__ = [
    "C14NWriterTarget", "Comment", "Element", "ElementTree", "PI", "ParseError",
    "ProcessingInstruction", "QName", "SubElement", "TreeBuilder", "VERSION",
    "XML", "XMLID", "XMLParser", "XMLPullParser", "canonicalize", "dump",
    "fromstring", "fromstringlist", "indent", "iselement", "iterparse", "parse",
    "register_namespace", "tostring", "tostringlist",
]

VERSION = "1.3.0"

try:
    from _elementtree import (Element, ParseError, SubElement, TreeBuilder,
                              XMLParser, _set_factories)
except ImportError:
    _set_factories = None

# How much parse(), iterparse() and the Python parser read from a source at
# a time: 32 KiB, enough to keep calls into the parser few without holding
# much of a large document in memory.
_READ_BLOCK = 1 << 15


# ---- special elements and names ------------------------------------------------


def Comment(text=None):
    """A comment element: its tag is this function, its text the comment."""
    element = Element(Comment)
    element.text = text
    return element


def ProcessingInstruction(target, text=None):
    """A processing instruction element; its text is the target, followed by
    a space and `text` when that is given."""
    element = Element(ProcessingInstruction)
    element.text = target + " " + text if text else target
    return element


PI = ProcessingInstruction


def iselement(element):
    """Whether `element` looks like an element (it has a tag)."""
    return hasattr(element, "tag")


class QName:
    """A qualified name, "{uri}local", usable as a tag, an attribute name or
    an attribute value; it compares and hashes like its text."""

    def __init__(self, text_or_uri, tag=None):
        self.text = "{%s}%s" % (text_or_uri, tag) if tag else text_or_uri

    def __str__(self):
        return self.text

    def __repr__(self):
        return "<%s %r>" % (type(self).__name__, self.text)

    def __hash__(self):
        return hash(self.text)

    @staticmethod
    def _plain(other):
        return other.text if isinstance(other, QName) else other

    def __eq__(self, other):
        return self.text == self._plain(other)

    def __ne__(self, other):
        return self.text != self._plain(other)

    def __lt__(self, other):
        return self.text < self._plain(other)

    def __le__(self, other):
        return self.text <= self._plain(other)

    def __gt__(self, other):
        return self.text > self._plain(other)

    def __ge__(self, other):
        return self.text >= self._plain(other)


# ---- the document wrapper --------------------------------------------------------


def _require_element(element):
    if not iselement(element):
        raise TypeError("expected an Element, not %s" % type(element).__name__)


_ABSOLUTE_SEARCH = (
    "This search is broken in 1.3 and earlier, and will be fixed in a future "
    "version.  If you rely on the current behaviour, change it to %r")


class ElementTree:
    """A whole document: a root element, with parsing from and writing to
    files."""

    def __init__(self, element=None, file=None):
        if element is not None:
            _require_element(element)
        self._root_element = element
        if file:
            self.parse(file)

    def getroot(self):
        """The root element."""
        return self._root_element

    def _setroot(self, element):
        """Replace the root element."""
        _require_element(element)
        self._root_element = element

    def parse(self, source, parser=None):
        """Read a document from a file name or a binary file object into this
        tree; return the root element."""
        opened = not hasattr(source, "read")
        if opened:
            source = open(source, "rb")
        try:
            if parser is None:
                parser = XMLParser()
                whole = getattr(parser, "_parse_whole", None)
                if whole is not None:
                    self._root_element = whole(source)
                    return self._root_element
            while True:
                data = source.read(_READ_BLOCK)
                if not data:
                    break
                parser.feed(data)
            self._root_element = parser.close()
            return self._root_element
        finally:
            if opened:
                source.close()

    def iter(self, tag=None):
        """Walk the whole tree in document order (see Element.iter)."""
        return self._root_element.iter(tag)

    @staticmethod
    def _relative(path):
        # A search from the tree may start with "/": it is taken as relative
        # to the root, with a warning that this will change.
        if path[:1] == "/":
            path = "." + path
            warnings.warn(_ABSOLUTE_SEARCH % path, FutureWarning, stacklevel=3)
        return path

    def find(self, path, namespaces=None):
        """The first element the path selects from the root, or None."""
        return self._root_element.find(self._relative(path), namespaces)

    def findtext(self, path, default=None, namespaces=None):
        """The text of the first element the path selects from the root."""
        return self._root_element.findtext(self._relative(path), default, namespaces)

    def findall(self, path, namespaces=None):
        """Every element the path selects from the root, in a list."""
        return self._root_element.findall(self._relative(path), namespaces)

    def iterfind(self, path, namespaces=None):
        """Iterate over the elements the path selects from the root."""
        return self._root_element.iterfind(self._relative(path), namespaces)

    def write(self, file_or_filename, encoding=None, xml_declaration=None,
              default_namespace=None, method=None, *, short_empty_elements=True):
        """Write the tree to a file name or file object.

        `encoding` defaults to US-ASCII; "unicode" writes str to a text file.
        `method` is "xml" (the default), "html" or "text"."""
        method = _checked_method(method)
        encoding = encoding or "us-ascii"
        as_text = encoding.lower() == "unicode"
        to_file = hasattr(file_or_filename, "write")
        if not as_text:
            named = encoding
        elif to_file:
            # A text file's own encoding is the one a declaration names.
            named = getattr(file_or_filename, "encoding", None) or "utf-8"
        else:
            named = "utf-8"
        document = _document(self._root_element, method, xml_declaration, named,
                             as_text, default_namespace, short_empty_elements)
        if as_text:
            if to_file:
                file_or_filename.write(document)
                return
            data = document.encode("utf-8", "xmlcharrefreplace")
        else:
            data = document.encode(encoding, "xmlcharrefreplace")
        if to_file:
            file_or_filename.write(data)
        else:
            with open(file_or_filename, "wb") as file:
                file.write(data)


# ---- parsing ---------------------------------------------------------------------


def parse(source, parser=None):
    """Parse a file name or file object into an ElementTree."""
    tree = ElementTree()
    tree.parse(source, parser)
    return tree


def XML(text, parser=None):
    """Parse a document held in a str or bytes and return its root element."""
    if parser is None:
        parser = XMLParser()
    parser.feed(text)
    return parser.close()


fromstring = XML


def fromstringlist(sequence, parser=None):
    """Parse a document given as a sequence of str or bytes pieces."""
    if parser is None:
        parser = XMLParser()
    for piece in sequence:
        parser.feed(piece)
    return parser.close()


def XMLID(text, parser=None):
    """Parse a document; return its root and a dict from each "id"
    attribute value to its element."""
    root = XML(text, parser)
    by_id = {}
    for elem in root.iter():
        key = elem.get("id")
        if key:
            by_id[key] = elem
    return root, by_id


class _EventLog:
    """What a parser reports to XMLPullParser or iterparse.

    `events` is the deque the parser appends (event, item) pairs to.  A
    parse error met while feeding is kept apart in `errors`, stamped with
    the number of events reported before it; take() raises it once the
    reader has had exactly those events."""

    def __init__(self):
        self.events = collections.deque()
        self.errors = collections.deque()    # (stamp, error), oldest first
        self.taken = 0                       # events handed out so far

    def feed(self, parser, data):
        try:
            parser.feed(data)
        except SyntaxError as error:
            self.errors.append((self.taken + len(self.events), error))

    def waiting(self):
        """Whether take() has an event to return or an error to raise."""
        return bool(self.events) or bool(self.errors)

    def take(self):
        if self.errors and self.errors[0][0] == self.taken:
            raise self.errors.popleft()[1]
        event = self.events.popleft()
        self.taken += 1
        return event

    def discard(self):
        self.events.clear()
        self.errors.clear()


class XMLPullParser:
    """A parser that never blocks: feed() it data as it arrives and collect
    (event, item) pairs with read_events()."""

    def __init__(self, events=None):
        self._log = _EventLog()
        self._parser = XMLParser()
        self._parser._setevents(self._log.events, ("end",) if events is None else events)

    def feed(self, data):
        """Give the parser more of the document."""
        if self._parser is None:
            raise ValueError("feed() called after end of stream")
        if data:
            self._log.feed(self._parser, data)

    def flush(self):
        """Parse what was fed so far even if expat would rather wait."""
        if self._parser is None:
            raise ValueError("flush() called after end of stream")
        self._parser.flush()

    def close(self):
        """Signal the end of the document."""
        self._parser.close()
        self._parser = None

    def read_events(self):
        """Iterate over the events seen since the last call; a parse error
        is raised where it happened."""
        log = self._log
        while log.waiting():
            yield log.take()


class _ParseEvents:
    """The iterator iterparse() returns.  `root` is None until every event
    has been taken, then the root element."""

    def __init__(self, source, events, parser):
        self.root = None
        self._owned = False
        if hasattr(source, "read"):
            self._source = source
        else:
            self._source = open(source, "rb")
            self._owned = True
        self._log = _EventLog()
        self._parser = XMLParser() if parser is None else parser
        self._result = None
        self._read_all = False
        try:
            self._parser._setevents(self._log.events, ("end",) if events is None else events)
        except BaseException:
            self._release()
            raise

    def __iter__(self):
        return self

    def __next__(self):
        log = self._log
        while not log.waiting():
            if self._read_all:
                self.root = self._result
                self._release()
                raise StopIteration
            self._pump()
        try:
            return log.take()
        except SyntaxError:
            self.close()
            raise

    def _pump(self):
        # Read one piece, or finish the parse at the end of the input.
        try:
            data = self._source.read(_READ_BLOCK)
            if data:
                self._log.feed(self._parser, data)
            else:
                self._read_all = True
                self._result = self._parser.close()
        except BaseException:
            self.close()
            raise

    def _release(self):
        if self._owned:
            self._owned = False
            self._source.close()

    def close(self):
        """Stop early; a file iterparse opened is closed."""
        self._read_all = True
        self._log.discard()
        self._release()

    def __del__(self):
        self._release()


def iterparse(source, events=None, parser=None):
    """Parse a file name or file object step by step, yielding
    (event, item) pairs for the events asked for ("end" by default; also
    "start", "start-ns", "end-ns", "comment", "pi")."""
    return _ParseEvents(source, events, parser)


# ---- writing: names and escapes -----------------------------------------------------

# Prefixes used for well-known namespaces when a tree is written;
# register_namespace() adds to it.
_known_prefixes = {
    "http://www.w3.org/XML/1998/namespace": "xml",
    "http://www.w3.org/1999/xhtml": "html",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#": "rdf",
    "http://schemas.xmlsoap.org/wsdl/": "wsdl",
    "http://www.w3.org/2001/XMLSchema": "xs",
    "http://www.w3.org/2001/XMLSchema-instance": "xsi",
    "http://purl.org/dc/elements/1.1/": "dc",
}


def register_namespace(prefix, uri):
    """Write elements and attributes of namespace `uri` with `prefix`."""
    if re.fullmatch(r"ns\d+", prefix):
        raise ValueError("Prefix format reserved for internal use")
    for known_uri, known_prefix in list(_known_prefixes.items()):
        if known_uri == uri or known_prefix == prefix:
            del _known_prefixes[known_uri]
    _known_prefixes[uri] = prefix


def _unserializable(value):
    return TypeError("cannot serialize %r (type %s)" % (value, type(value).__name__))


# Escaping is one str.translate() pass over a table from code point to
# reference, so the "&" a reference starts with is never escaped again.
# Markup characters are replaced by their entity names, any other listed
# character by a numeric reference in the form `numeric`.  Most values
# need no escaping, and a regex search for the listed characters is
# cheaper than a translation, so a value without them is returned as is.
_ENTITY_NAMES = {"&": "amp", "<": "lt", ">": "gt", '"': "quot"}


def _escaping_of(chars, numeric="&#%02d;"):
    """A function that escapes `chars` in a str and refuses other types."""
    table = {}
    for char in chars:
        name = _ENTITY_NAMES.get(char)
        table[ord(char)] = "&%s;" % name if name else numeric % ord(char)
    special = re.compile("[%s]" % re.escape(chars)).search

    def escape(value):
        if not isinstance(value, str):
            raise _unserializable(value)
        return value.translate(table) if special(value) else value
    return escape


_escape_text = _escaping_of('&<>')
_escape_value = _escaping_of('&<>"\r\n\t')
_escape_html_value = _escaping_of('&>"')


def _names_in(elem):
    """The names one element contributes to the output, as str where a
    QName wraps them: its tag (comments, processing instructions and a None
    tag contribute none), attribute keys, QName attribute values and a QName
    text.  A tag of any other type is refused."""
    tag = elem.tag.text if isinstance(elem.tag, QName) else elem.tag
    if isinstance(tag, str):
        yield tag
    elif not (tag is None or tag is Comment or tag is ProcessingInstruction):
        raise _unserializable(tag)
    for key, value in elem.items():
        yield key.text if isinstance(key, QName) else key
        if isinstance(value, QName):
            yield value.text
    if isinstance(elem.text, QName):
        yield elem.text.text


class _NamespacePlan:
    """How the names of one tree are written.

    The constructor walks the tree once, checking every name and noting
    each namespace URI the first time it is met; prefixes are then handed
    out in that order.  Afterwards `bound` maps each URI to declare to its
    prefix ("" for the default namespace, always declared when given) and
    `spelled` maps each name of the tree to its written form.

    A URI registered with the prefix "" becomes the default namespace
    when nothing else claims that role: not when the default_namespace
    option names one, and not when some tag has no namespace, since a
    default namespace would pull that tag into it."""

    def __init__(self, root, default_namespace):
        self.default_namespace = default_namespace
        self.parts = {}          # name -> (uri, local), uri None when plain
        self.plain_tags = False  # whether some tag has no namespace
        uris_in_order = {}       # a dict kept for its order
        for elem in root.iter():
            tag = elem.tag.text if isinstance(elem.tag, QName) else elem.tag
            if isinstance(tag, str) and tag[:1] != "{":
                self.plain_tags = True
            for name in _names_in(elem):
                if name not in self.parts:
                    uri, local = self.split(name)
                    self.parts[name] = (uri, local)
                    if uri is not None:
                        uris_in_order.setdefault(uri)
        self.bound = self.assign(uris_in_order)
        self.spelled = {name: self.spell(uri, local)
                        for name, (uri, local) in self.parts.items()}

    def split(self, name):
        if not isinstance(name, str):
            raise _unserializable(name)
        if name[:1] == "{":
            return _split_name(name)
        if self.default_namespace:
            raise ValueError("cannot use non-qualified names with "
                             "default_namespace option")
        return None, name

    def assign(self, uris):
        # Generated prefixes are numbered by how many URIs hold a prefix
        # already (the default namespace counts; "xml" is never declared).
        bound = {}
        if self.default_namespace:
            bound[self.default_namespace] = ""
        for uri in uris:
            if uri in bound:
                continue
            prefix = _known_prefixes.get(uri)
            if prefix == "" and (self.default_namespace or self.plain_tags):
                prefix = None
            if prefix is None:
                prefix = "ns%d" % len(bound)
            if prefix != "xml":
                bound[uri] = prefix
        return bound

    def spell(self, uri, local):
        if uri is None:
            return local
        prefix = self.bound.get(uri, "xml")
        return prefix + ":" + local if prefix else local


def _declarations(prefixes, escape):
    # Namespace declarations in prefix order, the default namespace first.
    out = []
    for uri, prefix in sorted(prefixes.items(), key=lambda item: item[1]):
        name = "xmlns:" + prefix if prefix else "xmlns"
        out.append(' %s="%s"' % (name, escape(uri)))
    return "".join(out)


def _start_tag(name, elem, written, declared, escape):
    parts = ["<", name, declared]
    for key, value in elem.items():
        if isinstance(key, QName):
            key = key.text
        value = written[value.text] if isinstance(value, QName) else escape(value)
        parts.append(' %s="%s"' % (written[key], value))
    return "".join(parts)


def _content_text(text, written):
    return written[text.text] if isinstance(text, QName) else _escape_text(text)


# ---- writing: the methods -------------------------------------------------------------
#
# Each writer walks the tree with an explicit stack.  An entry is an element
# still to be written, a str written as it is (the tail of an element without
# a tag), or a 1-tuple holding an end tag and the tail after it.  The number
# of end tags on the stack is the depth: the namespace declarations go on
# every start tag written at depth 0 (more than one when the root has no
# tag).


def _write_markup(put, root, default_namespace, short_empty_elements, html):
    # XML and HTML share the walk; HTML escapes comment and instruction
    # text, writes script and style content verbatim, never shortens an
    # empty element and leaves out the end tag of a void element.
    escape_value = _escape_html_value if html else _escape_value
    plan = _NamespacePlan(root, default_namespace)
    written, prefixes = plan.spelled, plan.bound
    declarations = _declarations(prefixes, escape_value)
    stack = [root]
    depth = 0
    while stack:
        elem = stack.pop()
        if isinstance(elem, str):
            put(elem)
            continue
        if isinstance(elem, tuple):
            depth -= 1
            put(elem[0])
            continue
        tag = elem.tag
        tail = _escape_text(elem.tail) if elem.tail else ""
        if tag is Comment or tag is ProcessingInstruction:
            body = _escape_text(elem.text) if html else elem.text
            form = "<!--%s-->%s" if tag is Comment else "<?%s?>%s"
            put(form % (body, tail))
        elif tag is None:
            # No tag: the content stands in the element's place.
            if elem.text:
                put(_content_text(elem.text, written))
            stack.append(tail)
            stack.extend(reversed(list(elem)))
        else:
            name = written[tag]
            start = _start_tag(name, elem, written, "" if depth else declarations, escape_value)
            children = list(elem)
            if html:
                lowered = name.lower()
                text = elem.text or ""
                # Script and style content is not HTML: it goes out verbatim.
                if text and lowered not in ("script", "style"):
                    text = _content_text(text, written)
                end = "" if lowered in _HTML_VOID else "</" + name + ">"
            else:
                text = _content_text(elem.text, written) if elem.text else ""
                end = "</" + name + ">"
                if not children and not text and short_empty_elements:
                    put(start + " />" + tail)
                    continue
            put(start + ">" + text)
            depth += 1
            stack.append((end + tail,))
            stack.extend(reversed(children))


# Elements HTML writes without an end tag.
_HTML_VOID = {"area", "base", "basefont", "br", "col", "embed", "frame", "hr",
              "img", "input", "isindex", "link", "meta", "param", "source",
              "track", "wbr"}


# The values write() and tostring() accept for `method`.
_OUTPUT_METHODS = ("xml", "html", "text")


def _checked_method(method):
    if not method:
        return "xml"
    if method not in _OUTPUT_METHODS:
        raise ValueError("unknown method %r" % method)
    return method


def _document(root, method, xml_declaration, named, as_text, default_namespace,
              short_empty_elements):
    """The whole output for write() and tostring() as one str.  `named` is
    the encoding an XML declaration names; without an explicit choice one
    is written only for byte output in an encoding other than UTF-8 or
    US-ASCII, and only by the "xml" method."""
    pieces = []
    if method == "xml":
        if xml_declaration is None:
            xml_declaration = not as_text and named.lower() not in ("utf-8", "us-ascii")
        if xml_declaration:
            pieces.append("<?xml version='1.0' encoding='%s'?>\n" % named)
    _render(pieces.append, root, method, default_namespace, short_empty_elements)
    return "".join(pieces)


def _render(put, root, method, default_namespace, short_empty_elements):
    """Put out `root` as str pieces for one of _OUTPUT_METHODS."""
    if method != "text":
        _write_markup(put, root, default_namespace, short_empty_elements,
                      method == "html")
        return
    # The text method is the character data alone, tail included; names
    # and namespaces play no part.
    for piece in root.itertext():
        put(piece)
    if root.tail:
        put(root.tail)


def tostring(element, encoding=None, method=None, *, xml_declaration=None,
             default_namespace=None, short_empty_elements=True):
    """The element and its subtree as bytes (US-ASCII by default) or, with
    encoding="unicode", as str."""
    if element is not None:
        _require_element(element)
    method = _checked_method(method)
    encoding = encoding or "us-ascii"
    as_text = encoding.lower() == "unicode"
    document = _document(element, method, xml_declaration,
                         "utf-8" if as_text else encoding, as_text,
                         default_namespace, short_empty_elements)
    return document if as_text else document.encode(encoding, "xmlcharrefreplace")


def tostringlist(element, encoding=None, method=None, *, xml_declaration=None,
                 default_namespace=None, short_empty_elements=True):
    """Like tostring(), as a list of pieces whose concatenation is the
    document."""
    whole = tostring(element, encoding, method, xml_declaration=xml_declaration,
                     default_namespace=default_namespace,
                     short_empty_elements=short_empty_elements)
    return [whole] if whole else []


def dump(elem):
    """Print an element, or the root of a tree, to sys.stdout as XML text
    ending in one newline, for debugging."""
    shown = tostring(elem.getroot() if isinstance(elem, ElementTree) else elem,
                     encoding="unicode")
    print(shown, end="" if shown.endswith("\n") else "\n")


def indent(tree, space="  ", level=0):
    """Indent the subtree in place: each element that has children gets
    one line per child, `space` repeated once per depth.  Only text and
    tails made of whitespace (or missing) are replaced."""
    root = tree.getroot() if isinstance(tree, ElementTree) else tree
    if level < 0:
        raise ValueError(f"Initial indentation level must be >= 0, got {level}")
    if not len(root):
        return
    # (element, depth) pairs still to lay out; only elements with children
    # go on it.
    pending = [(root, level)]
    while pending:
        elem, depth = pending.pop()
        inner = "\n" + space * (depth + 1)
        if not elem.text or not elem.text.strip():
            elem.text = inner
        children = list(elem)
        # The last child's tail leads to the parent's end tag, one level out.
        tails = [inner] * (len(children) - 1) + ["\n" + space * depth]
        for child, tail in zip(children, tails):
            if len(child):
                pending.append((child, depth + 1))
            if not child.tail or not child.tail.strip():
                child.tail = tail


# ---- canonical XML (C14N 2.0) ---------------------------------------------------------

_XML_URI = "http://www.w3.org/XML/1998/namespace"
_XML_SPACE = "{%s}space" % _XML_URI

_c14n_text = _escaping_of("&<>\r", "&#x%X;")
_c14n_value = _escaping_of('&<"\t\n\r', "&#x%X;")


def canonicalize(xml_data=None, *, out=None, from_file=None, **options):
    """Write a document in the canonical form of C14N 2.0.

    The document is `xml_data` (str or bytes) or is read from `from_file`
    (a file name or file object).  Without `out`, the result is returned as
    str; with it, text is written to out.write and None is returned.  The
    options are those of C14NWriterTarget."""
    if xml_data is None and from_file is None:
        raise ValueError("Either 'xml_data' or 'from_file' must be provided as input")
    # Without a destination the writer's output gathers in a list of
    # pieces that becomes the return value.
    gathered = [] if out is None else None
    sink = gathered.append if gathered is not None else out.write
    parser = XMLParser(target=C14NWriterTarget(sink, **options))
    if xml_data is None:
        parse(from_file, parser=parser)
    else:
        parser.feed(xml_data)
        parser.close()
    if gathered is None:
        return None
    return "".join(gathered)


def _split_name(name):
    # "{uri}local" -> (uri, local); a plain name has the URI "".
    if name[:1] == "{":
        uri, _, local = name[1:].rpartition("}")
        return uri, local
    return "", name


class C14NWriterTarget:
    """A parser target that writes the canonical form of the document it is
    given to `write`.

    with_comments keeps comments; strip_text trims whitespace around text
    (except under xml:space="preserve"); rewrite_prefixes renames the
    namespace prefixes n0, n1, ...; qname_aware_tags and qname_aware_attrs
    name the elements whose text and the attributes whose values are
    prefixed names; exclude_attrs and exclude_tags name attributes and
    whole subtrees left out.  Names are given as the parser reports them
    ("{uri}local")."""

    def __init__(self, write, *, with_comments=False, strip_text=False,
                 rewrite_prefixes=False, qname_aware_tags=None, qname_aware_attrs=None,
                 exclude_attrs=None, exclude_tags=None):
        self._write = write
        self._with_comments = with_comments
        self._strip_text = strip_text
        # URI -> "nK" when prefixes are rewritten.
        self._numbered = {} if rewrite_prefixes else None
        self._qname_tags = frozenset(qname_aware_tags or ())
        self._qname_attrs = frozenset(qname_aware_attrs or ())
        self._skip_attrs = frozenset(exclude_attrs or ())
        self._skip_tags = frozenset(exclude_tags or ())
        # Declarations announced by start_ns for the next element.
        self._announced = []
        # One entry per open element: the (prefix, uri) pairs its start tag
        # declared in the input, and the prefix -> uri bindings written out.
        self._input_scopes = [[("xml", _XML_URI)]]
        self._output_scopes = [{"": "", "xml": _XML_URI}]
        self._end_tags = []
        self._preserve = [False]
        self._text = []
        # A start tag whose element's text is a prefixed name: it is written
        # once that text is known, since the text may need a declaration.
        self._held = None
        # Depth inside an excluded element (0: not in one).
        self._excluded = 0
        # Where we are: "before" the document element, "inside", "after".
        self._place = "before"

    # -- the target interface --

    def start_ns(self, prefix, uri):
        self._announced.append((prefix or "", uri or ""))

    def start(self, tag, attrs):
        announced, self._announced = self._announced, []
        if self._excluded:
            self._excluded += 1
            return
        if tag in self._skip_tags:
            self._excluded = 1
            return
        self._release_held()
        self._flush_text()
        self._place = "inside"
        self._input_scopes.append(announced)
        preserve = self._preserve[-1]
        space = attrs.get(_XML_SPACE)
        if space == "preserve":
            preserve = True
        elif space == "default":
            preserve = False
        self._preserve.append(preserve)
        attrs = {k: v for k, v in attrs.items() if k not in self._skip_attrs}
        if tag in self._qname_tags:
            self._held = (tag, attrs)
        else:
            self._open(tag, attrs, None)

    def data(self, data):
        if not self._excluded:
            self._text.append(data)

    def end(self, tag):
        if self._excluded:
            self._excluded -= 1
            return
        self._release_held()
        self._flush_text()
        self._write("</%s>" % self._end_tags.pop())
        self._input_scopes.pop()
        self._output_scopes.pop()
        self._preserve.pop()
        if not self._end_tags:
            self._place = "after"

    def comment(self, text):
        if self._excluded:
            return
        if self._with_comments:
            self._put_markup("<!--%s-->" % text)
        else:
            # A dropped comment still separates the text around it.
            self._release_held()
            self._flush_text()

    def pi(self, target, data):
        if not self._excluded:
            self._put_markup("<?%s %s?>" % (target, data) if data else "<?%s?>" % target)

    def close(self):
        return None

    # -- helpers --

    def _put_markup(self, markup):
        # Comments and processing instructions outside the document element
        # each stand on a line of their own.
        self._release_held()
        self._flush_text()
        if self._place == "before":
            self._write(markup + "\n")
        elif self._place == "after":
            self._write("\n" + markup)
        else:
            self._write(markup)

    def _flush_text(self):
        if not self._text:
            return
        text = "".join(self._text)
        self._text = []
        if self._place != "inside":
            return
        if self._strip_text and not self._preserve[-1]:
            text = text.strip(" \t\n\r")
        if text:
            self._write(_c14n_text(text))

    def _release_held(self):
        if self._held is None:
            return
        tag, attrs = self._held
        self._held = None
        text = "".join(self._text)
        rewritten = self._open(tag, attrs, text)
        self._text = [rewritten] if rewritten else []

    def _input_uri(self, prefix):
        """The URI `prefix` is bound to in the input at this point, or None."""
        for scope in reversed(self._input_scopes):
            for bound_prefix, uri in reversed(scope):
                if bound_prefix == prefix:
                    return uri
        return "" if prefix == "" else None

    def _input_prefix(self, uri, for_attribute):
        """A prefix the input binds to `uri`: the first one declared in the
        innermost scope that has one (never the default namespace for an
        attribute)."""
        for scope in reversed(self._input_scopes):
            for prefix, bound_uri in scope:
                if bound_uri == uri and (prefix or not for_attribute):
                    return prefix
        raise ValueError("namespace %r has no prefix in scope" % uri)

    def _qname_value(self, value):
        """(uri, local, prefix written in the input) of a prefixed-name
        value, or None when its prefix is unknown."""
        prefix, _, local = value.strip().rpartition(":")
        uri = self._input_uri(prefix)
        if uri is None:
            return None
        return uri, local, prefix

    def _open(self, tag, attrs, qname_text):
        """Write the start tag; return the text to write after it when the
        element's text is a prefixed name (rewritten if prefixes are)."""
        tag_uri, tag_local = _split_name(tag)
        attributes = []
        values = {}
        for name, value in attrs.items():
            uri, local = _split_name(name)
            attributes.append((uri, local, value))
            if name in self._qname_attrs:
                values[(uri, local)] = self._qname_value(value)
        text_name = self._qname_value(qname_text) if qname_text is not None else None

        numbered = self._numbered
        if numbered is not None:
            # New URIs are numbered in URI order within one element.
            used = {tag_uri} | {a[0] for a in attributes}
            used |= {v[0] for v in values.values() if v}
            if text_name:
                used.add(text_name[0])
            for uri in sorted(used):
                if uri and uri != _XML_URI and uri not in numbered:
                    numbered[uri] = "n%d" % len(numbered)

        needed = {}

        def prefix_for(uri, for_attribute, given=None):
            # The prefix written for `uri`, noted as needed in scope; `given`
            # is the prefix a prefixed-name value used in the input.
            if uri == _XML_URI:
                return "xml"
            if numbered is not None:
                prefix = numbered[uri] if uri else ""
            elif given is not None:
                prefix = given
            elif uri or for_attribute:
                prefix = self._input_prefix(uri, for_attribute)
            else:
                prefix = ""
            if uri or not for_attribute:
                needed[prefix] = uri
            return prefix

        if tag_uri or numbered is None:
            tag_prefix = prefix_for(tag_uri, False)
        else:
            tag_prefix = ""
        qname = tag_prefix + ":" + tag_local if tag_prefix else tag_local

        rendered = []
        for uri, local, value in sorted(attributes, key=lambda a: (a[0], a[1])):
            if uri:
                name = prefix_for(uri, True) + ":" + local
            else:
                name = local
            parsed = values.get((uri, local))
            if parsed:
                value_uri, value_local, value_prefix = parsed
                prefix = prefix_for(value_uri, False, value_prefix)
                if numbered is not None:
                    value = prefix + ":" + value_local if prefix else value_local
            rendered.append(' %s="%s"' % (name, _c14n_value(value)))

        rewritten = qname_text
        if text_name:
            text_uri, text_local, text_prefix = text_name
            prefix = prefix_for(text_uri, False, text_prefix)
            if numbered is not None:
                rewritten = prefix + ":" + text_local if prefix else text_local

        scope = {}
        for prefix, uri in needed.items():
            if self._output_binding(prefix) != uri:
                scope[prefix] = uri
        declarations = [
            ' %s="%s"' % ("xmlns:" + prefix if prefix else "xmlns", _c14n_value(uri))
            for prefix, uri in sorted(scope.items())]
        self._output_scopes.append(scope)
        self._end_tags.append(qname)
        self._write("<" + qname + "".join(declarations) + "".join(rendered) + ">")
        return rewritten

    def _output_binding(self, prefix):
        for scope in reversed(self._output_scopes):
            if prefix in scope:
                return scope[prefix]
        return None


# ---- stand-ins for a build without _elementtree --------------------------------------

if _set_factories is None:
    import copy as _copy
    from xml.parsers import expat as _expat

    class ParseError(SyntaxError):
        """A document could not be parsed; `code` is the expat error code
        and `position` the (line, column) where it was found."""

    _NO_ATTRIBUTES = {}

    class Element:
        """An XML element: tag, attribute dict, text, tail and a list of
        child elements."""

        def __init__(self, tag, attrib=_NO_ATTRIBUTES, **extra):
            if not isinstance(attrib, dict):
                raise TypeError("attrib must be dict, not %s" % type(attrib).__name__)
            self.tag = tag
            self.attrib = {**attrib, **extra}
            self.text = None
            self.tail = None
            self._kids = []

        def __repr__(self):
            return "<%s %r at %#x>" % (type(self).__name__, self.tag, id(self))

        def makeelement(self, tag, attrib):
            return type(self)(tag, attrib)

        def __copy__(self):
            twin = self.makeelement(self.tag, self.attrib)
            twin.text, twin.tail = self.text, self.tail
            twin._kids = list(self._kids)
            return twin

        def __deepcopy__(self, memo):
            twin = self.makeelement(_copy.deepcopy(self.tag, memo),
                                    _copy.deepcopy(self.attrib, memo))
            memo[id(self)] = twin
            twin.text = _copy.deepcopy(self.text, memo)
            twin.tail = _copy.deepcopy(self.tail, memo)
            twin._kids = [_copy.deepcopy(kid, memo) for kid in self._kids]
            return twin

        def __getstate__(self):
            return {"tag": self.tag, "attrib": self.attrib, "text": self.text,
                    "tail": self.tail, "_children": list(self._kids)}

        def __setstate__(self, state):
            self.tag = state["tag"]
            self.attrib = state.get("attrib", {})
            self.text = state.get("text")
            self.tail = state.get("tail")
            self._kids = list(state.get("_children", ()))

        def __len__(self):
            return len(self._kids)

        def __bool__(self):
            warnings.warn(
                "Testing an element's truth value will always return True in "
                "future versions.  "
                "Use specific 'len(elem)' or 'elem is not None' test instead.",
                DeprecationWarning, stacklevel=2)
            return len(self._kids) != 0

        @staticmethod
        def _checked(item):
            if not isinstance(item, Element):
                raise TypeError("expected an Element, not %s" % type(item).__name__)
            return item

        def __getitem__(self, index):
            return self._kids[index]

        def __setitem__(self, index, value):
            if isinstance(index, slice):
                value = [self._checked(v) for v in value]
            else:
                self._checked(value)
            self._kids[index] = value

        def __delitem__(self, index):
            del self._kids[index]

        def append(self, subelement):
            self._kids.append(self._checked(subelement))

        def extend(self, elements):
            self._kids.extend([self._checked(e) for e in elements])

        def insert(self, index, subelement):
            self._kids.insert(index, self._checked(subelement))

        def remove(self, subelement):
            for at, kid in enumerate(self._kids):
                if kid is subelement:
                    del self._kids[at]
                    return
            raise ValueError("list.remove(x): x not in list")

        def find(self, path, namespaces=None):
            return ElementPath.find(self, path, namespaces)

        def findtext(self, path, default=None, namespaces=None):
            return ElementPath.findtext(self, path, default, namespaces)

        def findall(self, path, namespaces=None):
            return ElementPath.findall(self, path, namespaces)

        def iterfind(self, path, namespaces=None):
            return ElementPath.iterfind(self, path, namespaces)

        def clear(self):
            self.attrib.clear()
            self._kids = []
            self.text = self.tail = None

        def get(self, key, default=None):
            return self.attrib.get(key, default)

        def set(self, key, value):
            self.attrib[key] = value

        def keys(self):
            return list(self.attrib)

        def items(self):
            return list(self.attrib.items())

        def iter(self, tag=None):
            if tag == "*":
                tag = None
            pending = [self]
            while pending:
                elem = pending.pop()
                if tag is None or elem.tag == tag:
                    yield elem
                pending.extend(reversed(elem._kids))

        def itertext(self):
            # (element, whether its tail is due) pairs; comment and
            # processing instruction text is skipped, their tails are not.
            pending = [(self, False)]
            while pending:
                elem, tail_due = pending.pop()
                if tail_due:
                    if elem.tail:
                        yield elem.tail
                    continue
                if elem is not self:
                    pending.append((elem, True))
                if not isinstance(elem.tag, str) and elem.tag is not None:
                    continue
                if elem.text:
                    yield elem.text
                pending.extend((kid, False) for kid in reversed(elem._kids))

    def SubElement(parent, tag, attrib=_NO_ATTRIBUTES, **extra):
        """Make an element with parent.makeelement and append it to parent."""
        element = parent.makeelement(tag, {**attrib, **extra})
        parent.append(element)
        return element

    class TreeBuilder:
        """Builds a tree from start/data/end calls (and comment/pi calls,
        kept when asked)."""

        def __init__(self, element_factory=None, *, comment_factory=None,
                     pi_factory=None, insert_comments=False, insert_pis=False):
            self._make_element = element_factory or Element
            self._make_comment = comment_factory or Comment
            self._make_pi = pi_factory or ProcessingInstruction
            self._keeps_comments = insert_comments
            self._keeps_pis = insert_pis
            self._open = []          # the elements started and not yet ended
            self._root = None
            # Where character data lands: (node, "text") once an element
            # has started, (node, "tail") once an element has ended or a
            # comment or PI has been inserted; None before the first start,
            # when data is dropped.
            self._cursor = None
            self._held = []

        def _deliver(self):
            # Text held since the last event is added to what the cursor's
            # node already has in that slot.
            if not self._held:
                return
            node, slot = self._cursor
            joined = "".join(self._held)
            self._held = []
            before = getattr(node, slot)
            setattr(node, slot, joined if before is None else before + joined)

        def data(self, data):
            if self._cursor is not None:
                self._held.append(data)

        def start(self, tag, attrs):
            self._deliver()
            elem = self._make_element(tag, attrs)
            if self._open:
                self._open[-1].append(elem)
            elif self._root is None:
                self._root = elem
            else:
                error = ParseError("multiple elements on top level")
                error.code, error.position = 0, (0, 0)
                raise error
            self._open.append(elem)
            self._cursor = (elem, "text")
            return elem

        def end(self, tag):
            # The tag is not compared: the parser has matched the tags.
            self._deliver()
            if not self._open:
                raise IndexError("pop from empty stack")
            elem = self._open.pop()
            self._cursor = (elem, "tail")
            return elem

        def _hang(self, node):
            # A kept comment or PI joins the open element; the text that
            # follows is its tail.
            self._open[-1].append(node)
            self._cursor = (node, "tail")

        def comment(self, text):
            node = self._make_comment(text)
            # Text held so far comes before it, whether it is kept or not;
            # outside every element it is never kept.
            self._deliver()
            if self._keeps_comments and self._open:
                self._hang(node)
            return node

        def pi(self, target, text=None):
            node = self._make_pi(target, text)
            self._deliver()
            if self._keeps_pis and self._open:
                self._hang(node)
            return node

        def close(self):
            """The root element, or None when nothing was started."""
            return self._root

    _EVENT_NAMES = ("start", "end", "start-ns", "end-ns", "comment", "pi")

    def _brace_name(reported):
        # expat joins a namespace URI and a local name with "}", the
        # separator this parser gives it, which neither a URI nor a name
        # may contain; the tree writes the same name as "{uri}local".
        return "{" + reported if "}" in reported else reported

    class XMLParser:
        """Drives expat and hands what it reports to `target` (a new
        TreeBuilder by default)."""

        def __init__(self, *, target=None, encoding=None):
            # expat reports a qualified name as "uri}local".  The separator
            # is also the one character expat refuses inside a namespace
            # URI, so it must stay "}" as in the native parser.
            self._expat = _expat.ParserCreate(encoding, "}")
            self.target = target if target is not None else TreeBuilder()
            self.entity = {}
            self.version = "Expat %d.%d.%d" % _expat.version_info
            self._expat.buffer_text = True
            self._expat.DefaultHandlerExpand = self._on_default
            self._connect((), None)

        def _connect(self, wanted, queue):
            """Point expat's handlers at the target, also queueing the
            events in `wanted`."""
            p, target = self._expat, self.target
            report = queue.append if queue is not None else None

            start = getattr(target, "start", None)
            if start is not None or "start" in wanted:
                def on_start(name, reported):
                    attrib = {_brace_name(key): value for key, value in reported.items()}
                    made = start(_brace_name(name), attrib) if start is not None else None
                    if "start" in wanted:
                        report(("start", made))
                p.StartElementHandler = on_start
            end = getattr(target, "end", None)
            if end is not None or "end" in wanted:
                def on_end(name):
                    made = end(_brace_name(name)) if end is not None else None
                    if "end" in wanted:
                        report(("end", made))
                p.EndElementHandler = on_end
            data = getattr(target, "data", None)
            if data is not None:
                p.CharacterDataHandler = data
            start_ns = getattr(target, "start_ns", None)
            if start_ns is not None or "start-ns" in wanted:
                def on_start_ns(prefix, uri):
                    prefix, uri = prefix or "", uri or ""
                    if start_ns is not None:
                        start_ns(prefix, uri)
                    if "start-ns" in wanted:
                        report(("start-ns", (prefix, uri)))
                p.StartNamespaceDeclHandler = on_start_ns
            end_ns = getattr(target, "end_ns", None)
            if end_ns is not None or "end-ns" in wanted:
                def on_end_ns(prefix):
                    if end_ns is not None:
                        end_ns(prefix or "")
                    if "end-ns" in wanted:
                        report(("end-ns", None))
                p.EndNamespaceDeclHandler = on_end_ns
            comment = getattr(target, "comment", None)
            if comment is not None:
                def on_comment(text):
                    made = comment(text)
                    if "comment" in wanted:
                        report(("comment", made))
                p.CommentHandler = on_comment
            pi = getattr(target, "pi", None)
            if pi is not None:
                def on_pi(pi_target, text):
                    made = pi(pi_target, text)
                    if "pi" in wanted:
                        report(("pi", made))
                p.ProcessingInstructionHandler = on_pi
            doctype = getattr(target, "doctype", None)
            if doctype is not None:
                p.StartDoctypeDeclHandler = (
                    lambda name, system, public, internal: doctype(name, public, system))

        def _setevents(self, queue, events):
            if not isinstance(self.target, TreeBuilder):
                raise TypeError("event handling only supported for "
                                "ElementTree.TreeBuilder targets")
            wanted = set()
            for name in events:
                if name not in _EVENT_NAMES:
                    raise ValueError("unknown event %r" % name)
                wanted.add(name)
            self._connect(wanted, queue)

        def _on_default(self, text):
            # Only entity references expat could not expand reach here.
            if text[:1] != "&":
                return
            try:
                value = self.entity[text[1:-1]]
            except KeyError:
                p = self._expat
                error = ParseError("undefined entity %s: line %d, column %d"
                                   % (text, p.ErrorLineNumber, p.ErrorColumnNumber))
                error.code = 11
                error.lineno, error.offset = p.ErrorLineNumber, p.ErrorColumnNumber
                error.position = (error.lineno, error.offset)
                raise error from None
            data = getattr(self.target, "data", None)
            if data is not None:
                data(value)

        def _run(self, data, final):
            try:
                self._expat.Parse(data, final)
            except _expat.error as failure:
                error = ParseError(str(failure))
                error.code = failure.code
                error.position = (failure.lineno, failure.offset)
                raise error from None

        def feed(self, data):
            """Parse another piece of the document."""
            self._run(data, False)

        def flush(self):
            """Parse what was fed so far even if expat would rather wait."""
            p = self._expat
            deferring = p.GetReparseDeferralEnabled()
            p.SetReparseDeferralEnabled(False)
            try:
                self._run(b"", False)
            finally:
                p.SetReparseDeferralEnabled(deferring)

        def close(self):
            """End the document; return what target.close() returns."""
            self._run(b"", True)
            finish = getattr(self.target, "close", None)
            return finish() if finish is not None else None

        def _parse_whole(self, file):
            while True:
                data = file.read(_READ_BLOCK)
                if not data:
                    break
                self.feed(data)
            return self.close()
else:
    # The native tree builder makes comments and processing instructions
    # with these.
    _set_factories(Comment, ProcessingInstruction)
