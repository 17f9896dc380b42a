"""The reader side of SAX: the XMLReader and IncrementalParser bases, the
InputSource a reader reads, the Locator it offers, and the attribute
collections it hands to startElement and startElementNS."""

# Layout, in reading order:
#   InputSource        -- plain record of ids, encoding and two streams
#   Locator            -- the "don't know" answers a real reader overrides
#   AttributesImpl     -- one dict, qualified name -> value
#   AttributesNSImpl   -- a dict (uri, localname) -> value, and a second
#                         dict from the same keys to the qualified names
#   XMLReader          -- keeps the four handlers; feature and property
#                         requests are refused until a subclass knows them
#   IncrementalParser  -- parse() built from prepareParser/feed/close
# The handlers live in attributes named after where the events go
# (_content_sink, _dtd_sink, _resolver, _error_sink); readers of this
# package read them directly.

from . import handler
from ._exceptions import SAXNotRecognizedException, SAXNotSupportedException


class InputSource:
    """Where a document comes from: a public and a system identifier, an
    encoding, and a byte stream or a character stream to read it from."""

    def __init__(self, system_id=None):
        self._public_id = None
        self._system_id = system_id
        self._encoding = None
        self._bytes = None
        self._chars = None

    def setPublicId(self, public_id):
        self._public_id = public_id

    def getPublicId(self):
        return self._public_id

    def setSystemId(self, system_id):
        self._system_id = system_id

    def getSystemId(self):
        return self._system_id

    def setEncoding(self, encoding):
        """Name the encoding of the byte stream; a character stream is
        already decoded and ignores it."""
        self._encoding = encoding

    def getEncoding(self):
        return self._encoding

    def setByteStream(self, bytefile):
        self._bytes = bytefile

    def getByteStream(self):
        return self._bytes

    def setCharacterStream(self, charfile):
        """A stream giving str; a reader prefers it to the byte stream."""
        self._chars = charfile

    def getCharacterStream(self):
        return self._chars


class Locator:
    """Tells where in the document the current event is. This base knows
    nothing: numbers are -1 and identifiers None."""

    def getColumnNumber(self):
        return -1

    def getLineNumber(self):
        return -1

    def getPublicId(self):
        return None

    def getSystemId(self):
        return None


class AttributesImpl:
    """The attributes of an element, keyed by their names; also usable as
    a read-only mapping."""

    def __init__(self, attrs):
        self._values = attrs

    # The Attributes interface
    def getLength(self):
        return len(self._values)

    def getNames(self):
        return list(self._values)

    def getType(self, name):
        # Without a DTD every attribute is character data.
        return "CDATA"

    def getValue(self, name):
        return self._values[name]

    # Without namespaces a name and its qualified name are the same string.
    def getValueByQName(self, name):
        return self._values[name]

    def getNameByQName(self, name):
        if name not in self._values:
            raise KeyError(name)
        return name

    def getQNameByName(self, name):
        if name not in self._values:
            raise KeyError(name)
        return name

    def getQNames(self):
        return list(self._values)

    # The mapping side
    def __len__(self):
        return len(self._values)

    def __getitem__(self, name):
        return self._values[name]

    def __contains__(self, name):
        return name in self._values

    def keys(self):
        return list(self._values)

    def items(self):
        return list(self._values.items())

    def values(self):
        return list(self._values.values())

    def get(self, name, alternative=None):
        return self._values.get(name, alternative)

    def copy(self):
        return type(self)(dict(self._values))


class AttributesNSImpl(AttributesImpl):
    """Attributes under namespaces: names are (uri, localname) pairs, and
    `qnames` maps each pair to the name as written in the document."""

    def __init__(self, attrs, qnames):
        super().__init__(attrs)
        self._qnames = qnames

    def _pair_of(self, qname):
        for pair, written in self._qnames.items():
            if written == qname:
                return pair
        raise KeyError(qname)

    def getValueByQName(self, name):
        return self._values[self._pair_of(name)]

    def getNameByQName(self, name):
        return self._pair_of(name)

    def getQNameByName(self, name):
        return self._qnames[name]

    def getQNames(self):
        return list(self._qnames.values())

    def copy(self):
        return type(self)(dict(self._values), dict(self._qnames))


class XMLReader:
    """Base of SAX readers. It holds the content, DTD, entity-resolving and
    error handlers (each starts as the do-nothing default of its interface)
    and knows no features or properties."""

    def __init__(self):
        self._content_sink = handler.ContentHandler()
        self._dtd_sink = handler.DTDHandler()
        self._resolver = handler.EntityResolver()
        self._error_sink = handler.ErrorHandler()

    def parse(self, source):
        """Read the document of `source` (a system id, a file, or an
        InputSource), reporting it to the handlers."""
        raise NotImplementedError("This method must be implemented!")

    def getContentHandler(self):
        return self._content_sink

    def setContentHandler(self, handler):
        self._content_sink = handler

    def getDTDHandler(self):
        return self._dtd_sink

    def setDTDHandler(self, handler):
        self._dtd_sink = handler

    def getEntityResolver(self):
        return self._resolver

    def setEntityResolver(self, resolver):
        self._resolver = resolver

    def getErrorHandler(self):
        return self._error_sink

    def setErrorHandler(self, handler):
        self._error_sink = handler

    def setLocale(self, locale):
        raise SAXNotSupportedException("Locale support not implemented")

    def getFeature(self, name):
        raise SAXNotRecognizedException("Feature '%s' not recognized" % name)

    def setFeature(self, name, state):
        raise SAXNotRecognizedException("Feature '%s' not recognized" % name)

    def getProperty(self, name):
        raise SAXNotRecognizedException("Property '%s' not recognized" % name)

    def setProperty(self, name, value):
        raise SAXNotRecognizedException("Property '%s' not recognized" % name)


class IncrementalParser(XMLReader):
    """A reader that can also be given its document piece by piece with
    feed() and close(). parse() is provided here on top of those: it reads
    the source `bufsize` bytes or characters at a time."""

    def __init__(self, bufsize=2**16):
        self._bufsize = bufsize
        super().__init__()

    def parse(self, source):
        from .saxutils import prepare_input_source
        source = prepare_input_source(source)
        self.prepareParser(source)
        stream = source.getCharacterStream()
        if stream is None:
            stream = source.getByteStream()
        while True:
            piece = stream.read(self._bufsize)
            if not piece:
                break
            self.feed(piece)
        self.close()

    def feed(self, data):
        """Parse the next piece of the document."""
        raise NotImplementedError("This method must be implemented!")

    def prepareParser(self, source):
        """Get ready to read from `source`; parse() calls it first."""
        raise NotImplementedError("prepareParser must be overridden!")

    def close(self):
        """The document is complete: finish it and report its end."""
        raise NotImplementedError("This method must be implemented!")

    def reset(self):
        """Make the reader ready for a new document after close()."""
        raise NotImplementedError("This method must be implemented!")
