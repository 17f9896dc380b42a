"""The SAX reader over the expat parser (xml.parsers.expat).

create_parser() makes the ExpatParser that xml.sax.make_parser() returns."""

# Layout:
#   ExpatParser keeps its settings (namespaces, name interning, lexical
#   handler) as plain attributes and one expat parser per document in
#   _expat. A document begins on the first feed() (parse() feeds too): a
#   fresh expat parser is made, the locator is handed to the content
#   handler and startDocument() is reported. close() ends it; the last
#   position is kept in _final_place so the locator still answers
#   afterwards, and the streams of the source are closed.
#
#   The expat callbacks are methods named _on_<event>; each looks up the
#   current handler when called, so handlers may be replaced mid-document.
#   The reader itself is the Locator given to setDocumentLocator.
#
#   Expat reports a syntax error by raising from Parse; feed() turns it
#   into a SAXParseException for the error handler's fatalError(). If that
#   returns, the rest of the document is dropped: expat cannot go on.

import sys

from xml.parsers import expat

from . import handler, saxutils, xmlreader
from ._exceptions import (SAXNotRecognizedException, SAXNotSupportedException,
                          SAXParseException)

# Features expat has no way to provide; each may only be turned off, and
# the message says why it cannot be turned on.
_MISSING_FEATURES = {
    handler.feature_validation: "expat does not support validation",
    handler.feature_external_pes: "expat does not read external parameter entities",
    handler.feature_external_ges: "expat does not read external general entities here",
    handler.feature_namespace_prefixes: "expat does not report namespace prefixes",
}


class ExpatParser(xmlreader.IncrementalParser, xmlreader.Locator):
    """A SAX2 reader that parses with expat. `namespaceHandling` turns on
    feature_namespaces; parse() reads the source `bufsize` at a time."""

    def __init__(self, namespaceHandling=0, bufsize=2**16 - 20):
        super().__init__(bufsize)
        self._namespaces = namespaceHandling
        self._intern_names = False
        self._lexical = None
        self._source = xmlreader.InputSource()
        self._inputs = []
        self._expat = None
        self._parsing = False
        self._failed = False
        self._final_place = None

    # -- features and properties

    def getFeature(self, name):
        if name == handler.feature_namespaces:
            return self._namespaces
        if name == handler.feature_string_interning:
            return self._intern_names
        if name in _MISSING_FEATURES:
            return 0
        raise SAXNotRecognizedException("Feature '%s' not recognized" % name)

    def setFeature(self, name, state):
        if self._parsing:
            raise SAXNotSupportedException("Cannot set features while parsing")
        if name == handler.feature_namespaces:
            self._namespaces = state
        elif name == handler.feature_string_interning:
            self._intern_names = bool(state)
        elif name in _MISSING_FEATURES:
            if state:
                raise SAXNotSupportedException(_MISSING_FEATURES[name])
        else:
            raise SAXNotRecognizedException("Feature '%s' not recognized" % name)

    def getProperty(self, name):
        if name == handler.property_lexical_handler:
            return self._lexical
        if name == handler.property_xml_string:
            # The expat binding gives no access to the raw input.
            raise SAXNotSupportedException("This property is not supported")
        raise SAXNotRecognizedException("Property '%s' not recognized" % name)

    def setProperty(self, name, value):
        if name == handler.property_lexical_handler:
            # Taken up at once, also mid-document: the lexical callbacks
            # look the handler up each time.
            self._lexical = value
        elif name == handler.property_xml_string:
            raise SAXNotSupportedException("Property '%s' cannot be set" % name)
        else:
            raise SAXNotRecognizedException("Property '%s' not recognized" % name)

    # -- reading

    def parse(self, source):
        """Parse a whole document from `source`: a file name or URL, a
        path, a file object or an InputSource."""
        source = saxutils.prepare_input_source(source)
        self.prepareParser(source)
        try:
            self._begin_document()
            super().parse(source)
        except BaseException:
            self._end_document()
            raise
        finally:
            self._release_inputs()

    def prepareParser(self, source):
        # The reader takes charge of the source's streams: they are
        # closed when the document ends.
        self._source = source
        self._inputs = [stream for stream in (source.getCharacterStream(),
                                              source.getByteStream())
                        if stream is not None]

    def feed(self, data, isFinal=False):
        """Parse the next piece of the document, str or bytes; the first
        piece of a document starts it. With `isFinal` the document must be
        complete."""
        if not self._parsing:
            self._begin_document()
        if self._failed:
            return
        try:
            self._expat.Parse(data, isFinal)
        except expat.error as err:
            self._report_fatal(err)

    def flush(self):
        """Have expat parse all data fed so far, even where it would wait
        for more input before reporting it."""
        if self._expat is None:
            return
        deferring = self._expat.GetReparseDeferralEnabled()
        try:
            self._expat.SetReparseDeferralEnabled(False)
            self._expat.Parse(b"", False)
        except expat.error as err:
            self._report_fatal(err)
        finally:
            self._expat.SetReparseDeferralEnabled(deferring)

    def close(self):
        """End the document: check that it is complete, report
        endDocument(), and close the source's streams."""
        if not self._parsing:
            return
        try:
            self.feed(b"", True)
            self._content_sink.endDocument()
        finally:
            self._end_document()
            self._release_inputs()

    def reset(self):
        """Get ready for a new document with a fresh expat parser."""
        self._expat = self._new_expat()
        self._parsing = False
        self._failed = False
        self._final_place = None

    # -- Locator

    def getColumnNumber(self):
        if self._expat is not None:
            return self._expat.CurrentColumnNumber
        if self._final_place is not None:
            return self._final_place[1]
        return None

    def getLineNumber(self):
        if self._expat is not None:
            return self._expat.CurrentLineNumber
        if self._final_place is not None:
            return self._final_place[0]
        return 1

    def getPublicId(self):
        return self._source.getPublicId()

    def getSystemId(self):
        return self._source.getSystemId()

    # -- document life

    def _begin_document(self):
        self.reset()
        self._parsing = True
        self._content_sink.setDocumentLocator(self)
        self._content_sink.startDocument()

    def _end_document(self):
        # The expat parser goes; its last position stays for the locator.
        self._parsing = False
        if self._expat is not None:
            self._final_place = (self._expat.CurrentLineNumber,
                                 self._expat.CurrentColumnNumber)
            self._expat = None

    def _report_fatal(self, err):
        self._failed = True
        self._error_sink.fatalError(
            SAXParseException(expat.ErrorString(err.code), err, self))

    def _release_inputs(self):
        # Every stream taken on is closed, even when closing an earlier one
        # failed; the first failure is raised once all have been tried.
        pending, self._inputs = self._inputs, []
        failure = None
        for stream in pending:
            try:
                stream.close()
            except Exception as exc:
                if failure is None:
                    failure = exc
        if failure is not None:
            raise failure

    def _new_expat(self):
        encoding = self._source.getEncoding()
        if self._namespaces:
            # Names come as "uri local prefix" (parts present as needed).
            parser = expat.ParserCreate(encoding, " ")
            parser.namespace_prefixes = True
            parser.StartElementHandler = self._on_start_ns
            parser.EndElementHandler = self._on_end_ns
            parser.StartNamespaceDeclHandler = self._on_start_mapping
            parser.EndNamespaceDeclHandler = self._on_end_mapping
        else:
            parser = expat.ParserCreate(encoding)
            parser.StartElementHandler = self._on_start
            parser.EndElementHandler = self._on_end
        parser.CharacterDataHandler = self._on_text
        parser.ProcessingInstructionHandler = self._on_pi
        parser.SkippedEntityHandler = self._on_skipped
        parser.NotationDeclHandler = self._on_notation
        parser.UnparsedEntityDeclHandler = self._on_unparsed_entity
        parser.CommentHandler = self._on_comment
        parser.StartDoctypeDeclHandler = self._on_doctype_start
        parser.EndDoctypeDeclHandler = self._on_doctype_end
        parser.StartCdataSectionHandler = self._on_cdata_start
        parser.EndCdataSectionHandler = self._on_cdata_end
        parser.SetParamEntityParsing(expat.XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE)
        return parser

    # -- expat callbacks

    def _name(self, text):
        return sys.intern(text) if self._intern_names else text

    def _on_start(self, name, attrs):
        if self._intern_names:
            name = sys.intern(name)
            attrs = {sys.intern(key): value for key, value in attrs.items()}
        self._content_sink.startElement(name, xmlreader.AttributesImpl(attrs))

    def _on_end(self, name):
        self._content_sink.endElement(self._name(name))

    def _split(self, raw):
        # Expat gives "uri local prefix", "uri local" (no prefix written) or
        # "local" (no namespace); returns the (uri, local) pair and the name
        # as written in the document.
        parts = raw.split(" ")
        if len(parts) == 1:
            return (None, self._name(raw)), raw
        uri, local = self._name(parts[0]), self._name(parts[1])
        if len(parts) == 3:
            return (uri, local), "%s:%s" % (parts[2], local)
        return (uri, local), local

    # The element's own qualified name is not passed on (qname is None):
    # the reader does not offer feature_namespace_prefixes. Attributes do
    # carry theirs, for getQNames() and the lookups by qualified name.
    def _on_start_ns(self, raw, attrs):
        values = {}
        qnames = {}
        for raw_attr, value in attrs.items():
            pair, written = self._split(raw_attr)
            values[pair] = value
            qnames[pair] = written
        self._content_sink.startElementNS(self._split(raw)[0], None,
                                          xmlreader.AttributesNSImpl(values, qnames))

    def _on_end_ns(self, raw):
        self._content_sink.endElementNS(self._split(raw)[0], None)

    def _on_start_mapping(self, prefix, uri):
        self._content_sink.startPrefixMapping(prefix, uri)

    def _on_end_mapping(self, prefix):
        self._content_sink.endPrefixMapping(prefix)

    def _on_text(self, data):
        self._content_sink.characters(data)

    def _on_pi(self, target, data):
        self._content_sink.processingInstruction(target, data)

    def _on_skipped(self, name, is_parameter_entity):
        self._content_sink.skippedEntity("%" + name if is_parameter_entity else name)

    def _on_notation(self, name, base, system_id, public_id):
        self._dtd_sink.notationDecl(name, public_id, system_id)

    def _on_unparsed_entity(self, name, base, system_id, public_id, notation):
        self._dtd_sink.unparsedEntityDecl(name, public_id, system_id, notation)

    # Lexical events go to whatever lexical handler is set when they occur;
    # with none set they are dropped.

    def _on_comment(self, text):
        if self._lexical is not None:
            self._lexical.comment(text)

    def _on_doctype_start(self, name, system_id, public_id, has_internal_subset):
        if self._lexical is not None:
            self._lexical.startDTD(name, public_id, system_id)

    def _on_doctype_end(self):
        if self._lexical is not None:
            self._lexical.endDTD()

    def _on_cdata_start(self):
        if self._lexical is not None:
            self._lexical.startCDATA()

    def _on_cdata_end(self):
        if self._lexical is not None:
            self._lexical.endCDATA()


def create_parser(*args, **kwargs):
    """Return a new ExpatParser; the arguments go to its constructor."""
    return ExpatParser(*args, **kwargs)
