"""The expat parser: a fast, non-validating XML parser that reports what
it reads through handler attributes of its parser objects."""
import sys
import types

from pyexpat import *

# The error names of the linked expat, in the order of its error codes
# (code 0 is "no error" and has no entry).
_ERROR_NAMES = (
    "XML_ERROR_NO_MEMORY", "XML_ERROR_SYNTAX", "XML_ERROR_NO_ELEMENTS",
    "XML_ERROR_INVALID_TOKEN", "XML_ERROR_UNCLOSED_TOKEN", "XML_ERROR_PARTIAL_CHAR",
    "XML_ERROR_TAG_MISMATCH", "XML_ERROR_DUPLICATE_ATTRIBUTE",
    "XML_ERROR_JUNK_AFTER_DOC_ELEMENT", "XML_ERROR_PARAM_ENTITY_REF",
    "XML_ERROR_UNDEFINED_ENTITY", "XML_ERROR_RECURSIVE_ENTITY_REF",
    "XML_ERROR_ASYNC_ENTITY", "XML_ERROR_BAD_CHAR_REF", "XML_ERROR_BINARY_ENTITY_REF",
    "XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF", "XML_ERROR_MISPLACED_XML_PI",
    "XML_ERROR_UNKNOWN_ENCODING", "XML_ERROR_INCORRECT_ENCODING",
    "XML_ERROR_UNCLOSED_CDATA_SECTION", "XML_ERROR_EXTERNAL_ENTITY_HANDLING",
    "XML_ERROR_NOT_STANDALONE", "XML_ERROR_UNEXPECTED_STATE",
    "XML_ERROR_ENTITY_DECLARED_IN_PE", "XML_ERROR_FEATURE_REQUIRES_XML_DTD",
    "XML_ERROR_CANT_CHANGE_FEATURE_ONCE_PARSING", "XML_ERROR_UNBOUND_PREFIX",
    "XML_ERROR_UNDECLARING_PREFIX", "XML_ERROR_INCOMPLETE_PE", "XML_ERROR_XML_DECL",
    "XML_ERROR_TEXT_DECL", "XML_ERROR_PUBLICID", "XML_ERROR_SUSPENDED",
    "XML_ERROR_NOT_SUSPENDED", "XML_ERROR_ABORTED", "XML_ERROR_FINISHED",
    "XML_ERROR_SUSPEND_PE", "XML_ERROR_RESERVED_PREFIX_XML",
    "XML_ERROR_RESERVED_PREFIX_XMLNS", "XML_ERROR_RESERVED_NAMESPACE_URI",
    "XML_ERROR_INVALID_ARGUMENT", "XML_ERROR_NO_BUFFER",
    "XML_ERROR_AMPLIFICATION_LIMIT_BREACH",
)


def _make_errors():
    m = types.ModuleType("xml.parsers.expat.errors", "Constants used to describe error conditions.")
    m.codes = {}
    m.messages = {}
    for code, name in enumerate(_ERROR_NAMES, 1):
        message = ErrorString(code)
        setattr(m, name, message)
        m.codes[message] = code
        m.messages[code] = message
    return m


def _make_model():
    m = types.ModuleType("xml.parsers.expat.model", "Constants used to interpret content model information.")
    m.XML_CTYPE_EMPTY = 1
    m.XML_CTYPE_ANY = 2
    m.XML_CTYPE_MIXED = 3
    m.XML_CTYPE_NAME = 4
    m.XML_CTYPE_CHOICE = 5
    m.XML_CTYPE_SEQ = 6
    m.XML_CQUANT_NONE = 0
    m.XML_CQUANT_OPT = 1
    m.XML_CQUANT_REP = 2
    m.XML_CQUANT_PLUS = 3
    return m


# pyexpat's own submodules of these names are empty (and stay so); the
# tables live in two modules made here, which replace them in this
# namespace after the star import above.
errors = _make_errors()
model = _make_model()

# The two tables can also be imported by their full names,
# xml.parsers.expat.errors and xml.parsers.expat.model.
sys.modules['xml.parsers.expat.model'] = model
sys.modules['xml.parsers.expat.errors'] = errors
