"""Pull-style DOM building over SAX.

parse() and parseString() give a DOMEventStream: iterating it yields
(event, node) pairs as the document is read, one small piece at a time.
The nodes are minidom nodes without their children; expandNode() reads
the rest of an element into it.
"""

import collections
import xml.sax
import xml.sax.handler

__all__ = [
    "COMMENT", "CHARACTERS", "END_DOCUMENT", "END_ELEMENT", "IGNORABLE_WHITESPACE",
    "PROCESSING_INSTRUCTION", "START_DOCUMENT", "START_ELEMENT",
    "DOMEventStream", "PullDOM", "SAX2DOM", "default_bufsize", "parse", "parseString",
]

START_ELEMENT = "START_ELEMENT"
END_ELEMENT = "END_ELEMENT"
COMMENT = "COMMENT"
START_DOCUMENT = "START_DOCUMENT"
END_DOCUMENT = "END_DOCUMENT"
PROCESSING_INSTRUCTION = "PROCESSING_INSTRUCTION"
IGNORABLE_WHITESPACE = "IGNORABLE_WHITESPACE"
CHARACTERS = "CHARACTERS"

default_bufsize = 2 ** 14

_XMLNS = "http://www.w3.org/2000/xmlns/"


def _new_document(factory):
    if factory is None:
        from xml.dom import minidom
        return minidom.Document()
    make = getattr(factory, "createDocument", None)
    if make is not None:
        return make(None, None, None)
    return factory()


class PullDOM(xml.sax.handler.ContentHandler):
    """A SAX content handler that turns the callbacks into (event, node)
    pairs, queued in `events` for the stream to hand out."""

    def __init__(self, documentFactory=None):
        super().__init__()
        self.documentFactory = documentFactory
        self.document = None
        self.events = collections.deque()
        # Prefix mappings of the input, innermost last, and those declared
        # for the element that starts next.
        self._mappings = [{"xml": "http://www.w3.org/XML/1998/namespace"}]
        self._declared = []
        self._open = []

    # -- helpers

    def _emit(self, event, node):
        self.events.append((event, node))

    def _prefix_for(self, uri):
        for level in reversed(self._mappings):
            for prefix, u in level.items():
                if u == uri:
                    return prefix
        return None

    def _ensure_document(self):
        if self.document is None:
            self.document = _new_document(self.documentFactory)
        return self.document

    # -- document

    def startDocument(self):
        self._emit(START_DOCUMENT, self._ensure_document())

    def endDocument(self):
        self._emit(END_DOCUMENT, self._ensure_document())

    # -- namespaces

    def startPrefixMapping(self, prefix, uri):
        self._declared.append((prefix, uri))

    def endPrefixMapping(self, prefix):
        pass

    # -- elements

    def startElementNS(self, name, tagName, attrs):
        doc = self._ensure_document()
        uri, local = name
        scope = {}
        for prefix, u in self._declared:
            scope[prefix or ""] = u
        self._mappings.append(scope)
        if tagName is None:
            prefix = self._prefix_for(uri) if uri else None
            tagName = prefix + ":" + local if prefix else local
        if uri:
            node = doc.createElementNS(uri, tagName)
        else:
            node = doc.createElement(tagName)
        for prefix, u in self._declared:
            qname = "xmlns:" + prefix if prefix else "xmlns"
            node.setAttributeNS(_XMLNS, qname, u or "")
        self._declared = []
        for (auri, alocal), value in attrs.items():
            if auri:
                qname = None
                try:
                    qname = attrs.getQNameByName((auri, alocal))
                except (KeyError, AttributeError):
                    pass
                if not qname or ":" not in qname:
                    prefix = self._prefix_for(auri)
                    qname = prefix + ":" + alocal if prefix else alocal
                node.setAttributeNS(auri, qname, value)
            else:
                node.setAttribute(alocal, value)
        self._open.append(node)
        self._emit(START_ELEMENT, node)

    def endElementNS(self, name, tagName):
        node = self._open.pop()
        self._mappings.pop()
        self._emit(END_ELEMENT, node)

    def startElement(self, name, attrs):
        node = self._ensure_document().createElement(name)
        for aname, value in attrs.items():
            node.setAttribute(aname, value)
        self._open.append(node)
        self._emit(START_ELEMENT, node)

    def endElement(self, name):
        self._emit(END_ELEMENT, self._open.pop())

    # -- content

    def characters(self, content):
        self._emit(CHARACTERS, self._ensure_document().createTextNode(content))

    def ignorableWhitespace(self, whitespace):
        self._emit(IGNORABLE_WHITESPACE, self._ensure_document().createTextNode(whitespace))

    def processingInstruction(self, target, data):
        self._emit(PROCESSING_INSTRUCTION,
                   self._ensure_document().createProcessingInstruction(target, data))

    # The lexical-handler side: comments become events; the rest is not
    # reported.
    def comment(self, content):
        self._emit(COMMENT, self._ensure_document().createComment(content))

    def startCDATA(self):
        pass

    def endCDATA(self):
        pass

    def startDTD(self, name, public_id, system_id):
        pass

    def endDTD(self):
        pass


class SAX2DOM(PullDOM):
    """A PullDOM that also builds the whole tree: every node is appended to
    its parent as it arrives."""

    def _parent(self):
        return self._open[-1] if self._open else self._ensure_document()

    def startElementNS(self, name, tagName, attrs):
        parent = self._parent()
        super().startElementNS(name, tagName, attrs)
        parent.appendChild(self._open[-1])

    def startElement(self, name, attrs):
        parent = self._parent()
        super().startElement(name, attrs)
        parent.appendChild(self._open[-1])

    def _attach(self, node):
        parent = self._parent()
        if parent.nodeType != parent.DOCUMENT_NODE or node.nodeType != node.TEXT_NODE:
            parent.appendChild(node)

    def characters(self, content):
        super().characters(content)
        self._attach(self.events[-1][1])

    def ignorableWhitespace(self, whitespace):
        super().ignorableWhitespace(whitespace)
        self._attach(self.events[-1][1])

    def processingInstruction(self, target, data):
        super().processingInstruction(target, data)
        self._attach(self.events[-1][1])

    def comment(self, content):
        super().comment(content)
        self._attach(self.events[-1][1])


class DOMEventStream:
    """The (event, node) pairs of a document read from `stream` by the SAX
    `parser`, `bufsize` characters or bytes at a time."""

    def __init__(self, stream, parser, bufsize):
        self.stream = stream
        self.parser = parser
        self.bufsize = bufsize
        self.reset()

    def reset(self):
        self.pulldom = PullDOM()
        self.parser.setFeature(xml.sax.handler.feature_namespaces, 1)
        self.parser.setContentHandler(self.pulldom)
        try:
            self.parser.setProperty(xml.sax.handler.property_lexical_handler, self.pulldom)
        except (xml.sax.SAXNotRecognizedException, xml.sax.SAXNotSupportedException):
            pass
        self._finished = False
        self._owns_stream = getattr(self, "_owns_stream", False)

    def _read_more(self):
        # Feeds the parser until it has produced an event or the input ends.
        events = self.pulldom.events
        while not events and not self._finished:
            chunk = self.stream.read(self.bufsize)
            if not chunk:
                self._finished = True
                self.parser.close()
                if self._owns_stream:
                    self.stream.close()
            else:
                self.parser.feed(chunk)

    def getEvent(self):
        """The next (event, node) pair, or None after the end."""
        if not self.pulldom.events:
            self._read_more()
        events = self.pulldom.events
        return events.popleft() if events else None

    def __iter__(self):
        return self

    def __next__(self):
        event = self.getEvent()
        if event is None:
            raise StopIteration
        return event

    def expandNode(self, node):
        """Reads the events up to the end of `node` and builds them into it."""
        chain = [node]
        while True:
            event = self.getEvent()
            if event is None:
                return
            kind, current = event
            if current is node and kind in (END_ELEMENT, END_DOCUMENT):
                return
            if kind == END_ELEMENT:
                chain.pop()
                continue
            parent = chain[-1]
            if parent.nodeType == parent.DOCUMENT_NODE and current.nodeType == current.TEXT_NODE:
                continue
            parent.appendChild(current)
            if kind == START_ELEMENT:
                chain.append(current)


def parse(stream_or_string, parser=None, bufsize=None):
    """A DOMEventStream over a file name or a file object."""
    if bufsize is None:
        bufsize = default_bufsize
    if isinstance(stream_or_string, str) or hasattr(stream_or_string, "__fspath__"):
        stream = open(stream_or_string, "rb")
    else:
        stream = stream_or_string
    if parser is None:
        parser = xml.sax.make_parser()
    events = DOMEventStream(stream, parser, bufsize)
    events._owns_stream = stream is not stream_or_string
    return events


def parseString(string, parser=None):
    """A DOMEventStream over a document held in a str."""
    import io
    if parser is None:
        parser = xml.sax.make_parser()
    source = io.BytesIO(string) if isinstance(string, (bytes, bytearray)) else io.StringIO(string)
    return DOMEventStream(source, parser, len(string) or 1)
