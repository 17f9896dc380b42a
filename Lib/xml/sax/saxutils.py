"""Tools to go with SAX: escaping text for XML, XMLGenerator (a content
handler that writes the events it gets back out as a document),
XMLFilterBase (a base for readers that edit another reader's events)
and prepare_input_source (what a parse() argument means)."""

# Layout:
#   escape, unescape, quoteattr -- escape maps '&', '<' and '>' in one
#       translate() pass, so no replacement can be escaped again; the
#       caller's entities follow in the order given. unescape works by
#       replacements and turns '&amp;' back last, so that "&amp;lt;"
#       stays "&lt;".
#   XMLGenerator -- every piece of output is handed to _write (a name code
#       outside the library calls, and overrides to see all output), which
#       passes it to one _Sink. The sink writes str as it is to an output
#       that takes str and otherwise encodes it with an incremental encoder
#       (so a BOM is written once), using character references for what
#       the encoding cannot hold. Namespace bindings
#       are a list of (uri, prefix) pairs, innermost last; a start tag whose
#       '>' is held back (short_empty_elements) is marked by _tag_open.
#   XMLFilterBase -- the reader methods pass requests to the parent reader;
#       the handler methods are made from a table by _relay and pass each
#       event to this filter's own handler of that kind.
#   prepare_input_source -- the argument is first made an InputSource
#       (_as_input_source); one that has no stream yet is then opened from
#       its system id (_open_system_id), as a local file when one is there
#       and as a URL otherwise.

import codecs
import io
import os
import sys

from . import handler, xmlreader

_XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace"

# The three characters escape() always handles, mapped in a single pass.
_MARKUP = str.maketrans({"&": "&amp;", "<": "&lt;", ">": "&gt;"})
_ATTRIBUTE_WHITESPACE = {"\n": "&#10;", "\r": "&#13;", "\t": "&#9;"}


def escape(data, entities={}):
    """Escape '&', '<' and '>' in `data`, then replace each key of
    `entities` found in it by its value."""
    data = data.translate(_MARKUP)
    for key, value in entities.items():
        data = data.replace(key, value)
    return data


def unescape(data, entities={}):
    """Turn '&lt;', '&gt;' and '&amp;' back into characters, and each key
    of `entities` into its value."""
    for key, value in (("&lt;", "<"), ("&gt;", ">"), *entities.items(), ("&amp;", "&")):
        data = data.replace(key, value)
    return data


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


# Outputs that are given str; any other output (a binary file, BytesIO, an
# object that only has a write method) is given encoded bytes.
_STR_OUTPUTS = (io.TextIOBase, codecs.StreamWriter, codecs.StreamReaderWriter)


class _Sink:
    """Carries XMLGenerator's text to its output, encoding it first when
    the output is not one that takes str."""

    def __init__(self, out, encoding):
        self.out = out
        if out is None:
            # Standard output, as it is when the generator is made, is
            # always given str.
            self.out = sys.stdout
            self._encode = None
        elif isinstance(out, _STR_OUTPUTS):
            self._encode = None
        else:
            self._encode = codecs.getincrementalencoder(encoding)("xmlcharrefreplace").encode

    def write(self, text):
        if self._encode is not None:
            text = self._encode(text)
            if not text:
                return
        self.out.write(text)

    def flush(self):
        flush = getattr(self.out, "flush", None)
        if flush is not None:
            flush()


class XMLGenerator(handler.ContentHandler):
    """A content handler that writes the document it is told about to
    `out` (standard output by default) in `encoding`. With
    `short_empty_elements`, an element with no content is written as
    <name/>."""

    def __init__(self, out=None, encoding="iso-8859-1", short_empty_elements=False):
        super().__init__()
        self._out = _Sink(out, encoding)
        self._encoding = encoding
        self._short_empty = short_empty_elements
        self._bindings = [(_XML_NAMESPACE, "xml")]
        self._fresh_bindings = []
        self._tag_open = False

    # -- writing helpers

    def _write(self, text):
        """Write the str text to the output as it is (no escaping),
        encoded when the output takes bytes."""
        self._out.write(text)

    def _finish_tag(self):
        # Called before anything that goes inside the element: the held
        # back start tag cannot become an empty-element tag any more.
        if self._tag_open:
            self._write(">")
            self._tag_open = False

    def _tag_written(self):
        if self._short_empty:
            self._tag_open = True
        else:
            self._write(">")

    def _closing_tag(self, name):
        if self._tag_open:
            self._write("/>")
            self._tag_open = False
        else:
            self._write("</%s>" % name)

    def _as_written(self, pair):
        uri, local = pair
        if not uri:
            return local
        for bound, prefix in reversed(self._bindings):
            if bound == uri:
                return "%s:%s" % (prefix, local) if prefix else local
        raise KeyError(uri)

    def _text(self, content):
        # Content is meant to be str, but bytes-like content is still taken
        # and decoded with the output encoding, since existing programs
        # hand bytes to characters() and expect them written out.
        if not isinstance(content, str):
            content = str(content, self._encoding)
        return content

    # -- ContentHandler

    def startDocument(self):
        self._write('<?xml version="1.0" encoding="%s"?>\n' % self._encoding)

    def endDocument(self):
        self._out.flush()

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
        self._write("<" + name)
        for attr, value in attrs.items():
            self._write(" %s=%s" % (attr, quoteattr(value)))
        self._tag_written()

    def endElement(self, name):
        self._closing_tag(name)

    def startElementNS(self, name, qname, attrs):
        self._finish_tag()
        self._write("<" + self._as_written(name))
        # Declarations made by startPrefixMapping since the last start tag
        # belong on this one.
        for prefix, uri in self._fresh_bindings:
            if uri is None:
                uri = ""
            if prefix:
                self._write(' xmlns:%s="%s"' % (prefix, uri))
            else:
                self._write(' xmlns="%s"' % uri)
        self._fresh_bindings = []
        for attr, value in attrs.items():
            self._write(" %s=%s" % (self._as_written(attr), quoteattr(value)))
        self._tag_written()

    def endElementNS(self, name, qname):
        self._closing_tag(self._as_written(name))

    def characters(self, content):
        if content:
            self._finish_tag()
            self._write(escape(self._text(content)))

    def ignorableWhitespace(self, content):
        if content:
            self._finish_tag()
            self._write(self._text(content))

    def processingInstruction(self, target, data):
        self._finish_tag()
        self._write("<?%s %s?>" % (target, data))


class XMLFilterBase(xmlreader.XMLReader):
    """A reader built on another (the parent).  It registers itself as the
    parent's content, DTD, entity and error handler and relays every
    callback to the handlers set on it; setFeature, getProperty,
    setLocale and the other requests go to the parent.  A subclass edits
    the stream by defining the callbacks it cares about."""

    def __init__(self, base=None):
        super().__init__()
        self._parent = base

    def getParent(self):
        return self._parent

    def setParent(self, parent):
        self._parent = parent

    def parse(self, source):
        # The filter stands in for every handler of the reader it wraps.
        parent = self._parent
        for install in (parent.setContentHandler, parent.setDTDHandler,
                        parent.setEntityResolver, parent.setErrorHandler):
            install(self)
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


def _gives_str(stream):
    # Text streams are the io text classes, the codecs readers, and any
    # other object that names a text encoding (wrappers such as a named
    # temporary file opened in text mode). Everything else is taken to
    # give bytes; expat parses a str piece just as well if it does not.
    if isinstance(stream, (io.TextIOBase, codecs.StreamReader, codecs.StreamReaderWriter)):
        return True
    return isinstance(getattr(stream, "encoding", None), str)


def _as_input_source(source):
    if isinstance(source, (str, os.PathLike)):
        return xmlreader.InputSource(os.fsdecode(source))
    if getattr(source, "read", None) is None:
        return source  # an InputSource already
    # A file object; its name, when it is a file name, is the system id.
    name = getattr(source, "name", None)
    wrapped = xmlreader.InputSource(name if isinstance(name, str) else None)
    if _gives_str(source):
        wrapped.setCharacterStream(source)
    else:
        wrapped.setByteStream(source)
    return wrapped


def _beside_base(system_id, base):
    # A relative system id names a file in the folder of the (normalized)
    # base; with no base, or an absolute id, the id is used as it is.
    if not base or os.path.isabs(system_id):
        return system_id
    folder = os.path.split(os.path.normpath(base))[0]
    return os.path.join(folder, system_id) if folder else system_id


def _open_system_id(source, base):
    system_id = source.getSystemId()
    path = _beside_base(system_id, base)
    if os.path.isfile(path):
        stream = open(path, "rb")
    else:
        import urllib.parse
        path = urllib.parse.urljoin(base, system_id)
        stream = _open_url(path)
    source.setSystemId(path)
    source.setByteStream(stream)


def prepare_input_source(source, base=""):
    """Return an InputSource ready for reading made from `source`: a system
    id (file name or URL, taken relative to `base`), a path object, a file
    object, or an InputSource. A file object giving str becomes the
    character stream, one giving bytes the byte stream; an InputSource
    without a stream gets one opened from its system id."""
    source = _as_input_source(source)
    if source.getByteStream() is None and source.getCharacterStream() is None:
        _open_system_id(source, base)
    return source
