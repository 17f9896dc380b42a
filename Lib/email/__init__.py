"""Parsing, building and writing email messages."""

# The package itself only offers the four message_from_* shortcuts; each
# imports the parser on first use so that importing a submodule such as
# email.utils does not pull in the parser and message classes.

__all__ = ["charset", "encoders", "errors", "feedparser",
           "generator", "header", "iterators", "message",
           "message_from_file", "message_from_binary_file",
           "message_from_string", "message_from_bytes", "mime", "parser", "policy",
           "utils"]


def message_from_string(s, *args, **kws):
    """Parse the str *s* into a message object."""
    from email.parser import Parser
    return Parser(*args, **kws).parsestr(s)


def message_from_bytes(s, *args, **kws):
    """Parse the bytes *s* into a message object."""
    from email.parser import BytesParser
    return BytesParser(*args, **kws).parsebytes(s)


def message_from_file(fp, *args, **kws):
    """Parse the text file *fp* into a message object."""
    from email.parser import Parser
    return Parser(*args, **kws).parse(fp)


def message_from_binary_file(fp, *args, **kws):
    """Parse the binary file *fp* into a message object."""
    from email.parser import BytesParser
    return BytesParser(*args, **kws).parse(fp)
