"""Tools to go with SAX: escaping text for XML, XMLGenerator (a content
handler that writes the events it gets back out as a document),
XMLFilterBase (a reader that sits between another reader and the
handlers), and prepare_input_source (what a parse() argument means)."""

# Layout:
#   escape, unescape, quoteattr -- ordered (old, new) replacements, run by
#       _swap; the order matters only for '&', done first when escaping and
#       last when unescaping so no replacement is undone or doubled.
#   XMLGenerator -- writes str to a "text writer": the output itself when it
#       takes str, otherwise an _EncodingWriter that encodes each piece with
#       an incremental encoder (so a BOM is written once) and character
#       references for what the encoding cannot hold. Namespace bindings are
#       a list of (uri, prefix) pairs, innermost last; a start tag whose '>'
#       is held back (short_empty_elements) is marked by _tag_open.
#   XMLFilterBase -- the reader methods pass requests to the parent reader;
#       the handler methods are made from a table by _relay and pass each
#       event to this filter's own handler of that kind.
#   prepare_input_source -- a system id, path, file object or InputSource
#       becomes an InputSource with a stream ready to read.

import codecs
import io
import os
import sys

from . import handler, xmlreader

_XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace"

_ESCAPES = (("&", "&amp;"), (">", "&gt;"), ("<", "&lt;"))
_ATTRIBUTE_WHITESPACE = {"\n": "&#10;", "\r": "&#13;", "\t": "&#9;"}


def _swap(text, pairs):
    for old, new in pairs:
        text = text.replace(old, new)
    return text


def escape(data, entities={}):
    """Escape '&', '<' and '>' in `data`, then replace each key of
    `entities` found in it by its value."""
    return _swap(_swap(data, _ESCAPES), entities.items())


def unescape(data, entities={}):
    """Turn '&lt;', '&gt;' and '&amp;' back into characters, and each key
    of `entities` into its value."""
    data = _swap(data, (("&lt;", "<"), ("&gt;", ">")))
    data = _swap(data, entities.items())
    return data.replace("&amp;", "&")


def quoteattr(data, entities={}):
    """Escape `data` for use as an attribute value and put quotes around
    it: double quotes unless the value holds a double quote and no single
    one. Newlines, carriage returns and tabs become character references,
    so that they survive attribute-value normalization."""
    data = escape(data, {**entities, **_ATTRIBUTE_WHITESPACE})
    if '"' not in data:
        return '"%s"' % data
    if "'" not in data:
        return "'%s'" % data
    return '"%s"' % data.replace('"', "&quot;")


class _EncodingWriter:
    """Takes str, writes bytes in `encoding` to a binary output."""

    def __init__(self, out, encoding):
        self._out = out
        self._encoder = codecs.getincrementalencoder(encoding)("xmlcharrefreplace")

    def write(self, text):
        data = self._encoder.encode(text)
        if data:
            self._out.write(data)

    def flush(self):
        flush = getattr(self._out, "flush", None)
        if flush is not None:
            flush()


def _text_writer(out, encoding):
    if out is None:
        return sys.stdout
    if isinstance(out, (io.TextIOBase, codecs.StreamWriter, codecs.StreamReaderWriter)):
        return out
    # Anything else (a binary file, BytesIO, an object with a write method)
    # is given bytes.
    return _EncodingWriter(out, encoding)


class XMLGenerator(handler.ContentHandler):
    """A content handler that writes the document it is told about to
    `out` (standard output by default) in `encoding`. With
    `short_empty_elements`, an element with no content is written as
    <name/>."""

    def __init__(self, out=None, encoding="iso-8859-1", short_empty_elements=False):
        super().__init__()
        self._out = _text_writer(out, encoding)
        self._encoding = encoding
        self._short_empty = short_empty_elements
        self._bindings = [(_XML_NAMESPACE, "xml")]
        self._fresh_bindings = []
        self._tag_open = False

    # -- writing helpers

    def _emit(self, text):
        self._out.write(text)

    def _finish_tag(self):
        # Called before anything that goes inside the element: the held
        # back start tag cannot become an empty-element tag any more.
        if self._tag_open:
            self._emit(">")
            self._tag_open = False

    def _tag_written(self):
        if self._short_empty:
            self._tag_open = True
        else:
            self._emit(">")

    def _closing_tag(self, name):
        if self._tag_open:
            self._emit("/>")
            self._tag_open = False
        else:
            self._emit("</%s>" % name)

    def _as_written(self, pair):
        uri, local = pair
        if not uri:
            return local
        for bound, prefix in reversed(self._bindings):
            if bound == uri:
                return "%s:%s" % (prefix, local) if prefix else local
        raise KeyError(uri)

    def _text(self, content):
        if not isinstance(content, str):
            content = str(content, self._encoding)
        return content

    # -- ContentHandler

    def startDocument(self):
        self._emit('<?xml version="1.0" encoding="%s"?>\n' % self._encoding)

    def endDocument(self):
        flush = getattr(self._out, "flush", None)
        if flush is not None:
            flush()

    def startPrefixMapping(self, prefix, uri):
        self._bindings.append((uri, prefix))
        self._fresh_bindings.append((prefix, uri))

    def endPrefixMapping(self, prefix):
        for i in range(len(self._bindings) - 1, 0, -1):
            if self._bindings[i][1] == prefix:
                del self._bindings[i]
                break

    def startElement(self, name, attrs):
        self._finish_tag()
        self._emit("<" + name)
        for attr, value in attrs.items():
            self._emit(" %s=%s" % (attr, quoteattr(value)))
        self._tag_written()

    def endElement(self, name):
        self._closing_tag(name)

    def startElementNS(self, name, qname, attrs):
        self._finish_tag()
        self._emit("<" + self._as_written(name))
        # Declarations made by startPrefixMapping since the last start tag
        # belong on this one.
        for prefix, uri in self._fresh_bindings:
            if uri is None:
                uri = ""
            if prefix:
                self._emit(' xmlns:%s="%s"' % (prefix, uri))
            else:
                self._emit(' xmlns="%s"' % uri)
        self._fresh_bindings = []
        for attr, value in attrs.items():
            self._emit(" %s=%s" % (self._as_written(attr), quoteattr(value)))
        self._tag_written()

    def endElementNS(self, name, qname):
        self._closing_tag(self._as_written(name))

    def characters(self, content):
        if content:
            self._finish_tag()
            self._emit(escape(self._text(content)))

    def ignorableWhitespace(self, content):
        if content:
            self._finish_tag()
            self._emit(self._text(content))

    def processingInstruction(self, target, data):
        self._finish_tag()
        self._emit("<?%s %s?>" % (target, data))


class XMLFilterBase(xmlreader.XMLReader):
    """Sits between a parent reader and the handlers: it is the parent's
    handler of every kind and passes each event on unchanged to its own
    handlers, and passes feature, property and locale requests up to the
    parent. Subclasses override what they want to change."""

    def __init__(self, base=None):
        super().__init__()
        self._parent = base

    def getParent(self):
        return self._parent

    def setParent(self, parent):
        self._parent = parent

    def parse(self, source):
        parent = self._parent
        parent.setContentHandler(self)
        parent.setErrorHandler(self)
        parent.setEntityResolver(self)
        parent.setDTDHandler(self)
        parent.parse(source)

    def setLocale(self, locale):
        self._parent.setLocale(locale)

    def getFeature(self, name):
        return self._parent.getFeature(name)

    def setFeature(self, name, state):
        self._parent.setFeature(name, state)

    def getProperty(self, name):
        return self._parent.getProperty(name)

    def setProperty(self, name, value):
        self._parent.setProperty(name, value)

    def resolveEntity(self, publicId, systemId):
        if self._resolver is None:
            return systemId
        return self._resolver.resolveEntity(publicId, systemId)


def _relay(sink, event):
    def relay(self, *args):
        return getattr(getattr(self, sink), event)(*args)
    relay.__name__ = event
    relay.__qualname__ = "XMLFilterBase." + event
    return relay


for _sink, _events in (
        ("_content_sink", "setDocumentLocator startDocument endDocument "
                          "startPrefixMapping endPrefixMapping startElement endElement "
                          "startElementNS endElementNS characters ignorableWhitespace "
                          "processingInstruction skippedEntity"),
        ("_error_sink", "error fatalError warning"),
        ("_dtd_sink", "notationDecl unparsedEntityDecl")):
    for _event in _events.split():
        setattr(XMLFilterBase, _event, _relay(_sink, _event))
del _sink, _events, _event


def _open_url(url):
    import urllib.parse
    try:
        from urllib.request import urlopen
    except ImportError:
        pass
    else:
        return urlopen(url)
    # Without a URL opener only file: URLs naming this machine can be read.
    parts = urllib.parse.urlsplit(url)
    if parts.scheme == "file" and parts.netloc in ("", "localhost"):
        return open(urllib.parse.unquote(parts.path), "rb")
    if not parts.scheme:
        raise ValueError("unknown url type: %r" % url)
    raise OSError("cannot read %r: only local files can be opened" % url)


def prepare_input_source(source, base=""):
    """Return an InputSource ready for reading made from `source`: a system
    id (file name or URL, taken relative to `base`), a path object, a file
    object, or an InputSource. A file object giving str becomes the
    character stream, one giving bytes the byte stream; an InputSource
    without a stream gets one opened from its system id."""
    if isinstance(source, os.PathLike):
        source = os.fsdecode(source)
    if isinstance(source, str):
        source = xmlreader.InputSource(source)
    elif hasattr(source, "read"):
        stream = source
        source = xmlreader.InputSource()
        if isinstance(stream.read(0), str):
            source.setCharacterStream(stream)
        else:
            source.setByteStream(stream)
        name = getattr(stream, "name", None)
        if isinstance(name, str):
            source.setSystemId(name)
    if source.getCharacterStream() is None and source.getByteStream() is None:
        system_id = source.getSystemId()
        local = os.path.join(os.path.dirname(os.path.normpath(base)), system_id)
        if os.path.isfile(local):
            source.setSystemId(local)
            source.setByteStream(open(local, "rb"))
        else:
            import urllib.parse
            url = urllib.parse.urljoin(base, system_id)
            source.setSystemId(url)
            source.setByteStream(_open_url(url))
    return source
