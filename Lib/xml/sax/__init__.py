"""SAX 2: event-driven XML parsing.

A reader (made by make_parser) reads a document and calls the methods of
the handlers it was given: a ContentHandler for the document's content, an
ErrorHandler for problems. parse() and parseString() do the whole round in
one call. The handler interfaces and the feature and property names are in
xml.sax.handler, the reader interfaces in xml.sax.xmlreader, and helpers
such as XMLGenerator in xml.sax.saxutils."""

# make_parser tries reader modules by name, the caller's first; a module
# qualifies by having create_parser(). Only the expat reader ships here.

import io

from ._exceptions import (SAXException, SAXNotRecognizedException, SAXNotSupportedException,
                          SAXParseException, SAXReaderNotAvailable)
from .handler import ContentHandler, ErrorHandler
from .xmlreader import InputSource

__all__ = ['ContentHandler', 'ErrorHandler', 'InputSource', 'SAXException',
           'SAXNotRecognizedException', 'SAXNotSupportedException', 'SAXParseException',
           'SAXReaderNotAvailable', 'default_parser_list', 'make_parser', 'parse',
           'parseString']

default_parser_list = ["xml.sax.expatreader"]


def make_parser(parser_list=[]):
    """Return a new SAX reader from the first module that can make one:
    those named in `parser_list` (an iterable of module names) are tried
    before default_parser_list. A module that cannot be imported, or whose
    create_parser() raises SAXReaderNotAvailable, is passed over."""
    import importlib
    for name in [*parser_list, *default_parser_list]:
        try:
            module = importlib.import_module(name)
        except ImportError:
            continue
        try:
            return module.create_parser()
        except SAXReaderNotAvailable:
            continue
    raise SAXReaderNotAvailable("No parsers found", None)


def parse(filename_or_stream, handler, error_handler=ErrorHandler()):
    """Parse the document in a file (given by name, path or file object),
    reporting it to `handler` and its problems to `error_handler`."""
    _read_with(filename_or_stream, handler, error_handler)


def parseString(string, handler, error_handler=ErrorHandler()):
    """Like parse(), for a document held in a str or a bytes-like object."""
    source = InputSource()
    if isinstance(string, str):
        source.setCharacterStream(io.StringIO(string))
    else:
        source.setByteStream(io.BytesIO(string))
    _read_with(source, handler, error_handler)


def _read_with(source, content, errors):
    reader = make_parser()
    reader.setContentHandler(content)
    reader.setErrorHandler(errors)
    reader.parse(source)
