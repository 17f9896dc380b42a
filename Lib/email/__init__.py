"""Parsing, building and writing email messages."""

# The package namespace holds only the four message_from_* shortcuts.
# email.parser is imported by the first call rather than here, so that a
# program using just, say, email.utils never loads the parsing machinery.

__all__ = ["charset", "encoders", "errors", "feedparser", "generator",
           "header", "iterators", "message", "message_from_binary_file",
           "message_from_bytes", "message_from_file", "message_from_string",
           "mime", "parser", "policy", "utils"]


def _parser(binary, args, kwargs):
    """A Parser (or BytesParser) built from the shortcut's extra
    arguments: _class and policy."""
    from email import parser
    make = parser.BytesParser if binary else parser.Parser
    return make(*args, **kwargs)


def message_from_bytes(s, *args, **kwargs):
    """Parse the bytes *s* into a message object."""
    return _parser(True, args, kwargs).parsebytes(s)


def message_from_binary_file(fp, *args, **kwargs):
    """Parse the binary file *fp* into a message object."""
    return _parser(True, args, kwargs).parse(fp)


def message_from_string(s, *args, **kwargs):
    """Parse the str *s* into a message object."""
    return _parser(False, args, kwargs).parsestr(s)


def message_from_file(fp, *args, **kwargs):
    """Parse the text file *fp* into a message object."""
    return _parser(False, args, kwargs).parse(fp)
