"""Exceptions raised by the email package, and the defect classes that
parsers record on messages instead of raising."""

# Two families: MessageError and its children are raised; MessageDefect and
# its children describe a flaw found while parsing and are normally only
# appended to a message's ``defects`` list (a policy with raise_on_defect
# raises them instead, which is why they are ValueErrors).
#
# Layout: the raised errors, the parse errors last; then the defects grouped
# by the stage of parsing that finds them (the header block, the multipart
# structure, base64 bodies), each group sorted by name; then the header
# value defects, also sorted by name.


# ---- raised ----------------------------------------------------------------

class MessageError(Exception):
    """Root of the exceptions the email package raises."""


class CharsetError(MessageError):
    """An unknown or unsupported character set."""


class HeaderWriteError(MessageError):
    """A header cannot be written without changing what it means."""


class MultipartConversionError(MessageError, TypeError):
    """A non-multipart payload was used as a multipart one, or the reverse."""


class MessageParseError(MessageError):
    """A message could not be parsed."""


class BoundaryError(MessageParseError):
    """A multipart boundary could not be found."""


class HeaderParseError(MessageParseError):
    """A header could not be parsed."""


# ---- recorded --------------------------------------------------------------

class MessageDefect(ValueError):
    """A flaw found in a message while parsing it; *line* is the text it
    was found in, when known (it is then also the exception argument)."""

    line = None

    def __init__(self, line=None):
        if line is None:
            super().__init__()
        else:
            super().__init__(line)
            self.line = line


# The header block.

class FirstHeaderLineIsContinuationDefect(MessageDefect):
    """The first header line starts with whitespace."""


class MisplacedEnvelopeHeaderDefect(MessageDefect):
    """A "From " line appeared in the middle of the headers."""


class MissingHeaderBodySeparatorDefect(MessageDefect):
    """A line that is not a header ended the headers without a blank line."""


class MalformedHeaderDefect(MissingHeaderBodySeparatorDefect):
    """A header line without a colon.  No parser records it any more; it
    stays for code that catches or compares it, and code that catches the
    separator defect catches this one too."""


class UndecodableBytesDefect(MessageDefect):
    """Bytes that could not be decoded in a header."""


# The multipart structure.

class CloseBoundaryNotFoundDefect(MessageDefect):
    """A start boundary was found but never the matching close boundary."""


class InvalidMultipartContentTransferEncodingDefect(MessageDefect):
    """A multipart part with a transfer encoding other than 7bit, 8bit or
    binary."""


class MultipartInvariantViolationDefect(MessageDefect):
    """A message says it is multipart but holds no subparts."""


class NoBoundaryInMultipartDefect(MessageDefect):
    """A multipart content type without a boundary parameter."""


class StartBoundaryNotFoundDefect(MessageDefect):
    """The boundary named in the header never starts a part."""


# Base64 bodies.

class InvalidBase64CharactersDefect(MessageDefect):
    """Base64 text holding characters outside the alphabet."""


class InvalidBase64LengthDefect(MessageDefect):
    """Base64 text with a number of characters that cannot be decoded."""


class InvalidBase64PaddingDefect(MessageDefect):
    """Base64 text whose padding is wrong."""


# Header values.

class HeaderDefect(MessageDefect):
    """A flaw found in a header value."""


class HeaderMissingRequiredValue(HeaderDefect):
    """An empty value in a header whose syntax has no empty form."""


class InvalidDateDefect(HeaderDefect):
    """A date header whose text cannot be read as a date."""


class InvalidHeaderDefect(HeaderDefect):
    """Header text that breaks the grammar of its field."""


class NonASCIILocalPartDefect(HeaderDefect):
    """Non-ASCII characters before the @ of an address, which only a
    policy with utf8 enabled allows."""


class NonPrintableDefect(HeaderDefect):
    """Control characters in a header value; *non_printables* holds them
    and is also the exception argument."""

    def __init__(self, non_printables):
        self.non_printables = non_printables
        MessageDefect.__init__(self, non_printables)

    def __str__(self):
        found = str(self.non_printables)
        return "the following ASCII non-printables found in header: " + found


class ObsoleteHeaderDefect(HeaderDefect):
    """Header text in a form RFC 5322 allows only for reading old mail."""
