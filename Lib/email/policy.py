"""Policies: objects that say how messages are parsed and written."""

# EmailPolicy adds to the base Policy the header registry (header values
# become header objects on store and fetch), the content manager, utf8
# and refold_source.  Its instances are module constants built by clone().

import re

from email._policy_core import Policy, Compat32, compat32, _has_surrogates
from email.contentmanager import raw_data_manager
from email.headerregistry import HeaderRegistry
from email.message import EmailMessage

__all__ = ["Compat32", "compat32", "Policy", "EmailPolicy", "default",
           "strict", "SMTP", "HTTP", "SMTPUTF8"]

_LINE_BREAK = re.compile(r"\r\n|\r|\n")


class EmailPolicy(Policy):
    """The policy of the modern API: header objects, RFC-conformant
    folding, content managers."""

    message_factory = EmailMessage
    utf8 = False
    refold_source = "long"
    header_factory = None
    content_manager = raw_data_manager

    def __init__(self, **kw):
        if "header_factory" not in kw:
            object.__setattr__(self, "header_factory", HeaderRegistry())
        super().__init__(**kw)

    def header_max_count(self, name):
        """The max_count of the header class the factory uses for *name*."""
        return self.header_factory[name].max_count

    def header_source_parse(self, sourcelines):
        name, _, first = sourcelines[0].partition(":")
        value = first.lstrip(" \t") + "".join(sourcelines[1:])
        return (name, value.rstrip("\r\n"))

    def header_store_parse(self, name, value):
        """Keep a header object named *name* as it is; make one from any
        other value (which may not hold line breaks)."""
        if hasattr(value, "name") and value.name.lower() == name.lower():
            return (name, value)
        if isinstance(value, str) and len(value.splitlines()) > 1:
            raise ValueError("Header values may not contain linefeed "
                             "or carriage return characters")
        return (name, self.header_factory(name, value))

    def header_fetch_parse(self, name, value):
        if hasattr(value, "name"):
            return value
        return self.header_factory(name, "".join(_LINE_BREAK.split(value)))

    def _as_text(self, name, value, binary):
        if hasattr(value, "name"):
            return value.fold(policy=self)
        lines = _LINE_BREAK.split(value)
        width = self.max_line_length or 0
        refold = (self.refold_source == "all" or
                  (self.refold_source == "long" and width and
                   (len(lines[0]) + len(name) + 2 > width or
                    any(len(x) > width for x in lines[1:]))))
        if binary and _has_surrogates(value) and self.cte_type != "7bit":
            refold = False
        if binary and self.cte_type == "7bit" and not value.isascii():
            refold = True
        if refold or (not binary and _has_surrogates(value)):
            header = self.header_factory(name, "".join(lines))
            return header.fold(policy=self)
        return name + ": " + self.linesep.join(lines) + self.linesep

    def fold(self, name, value):
        """The header as folded text; non-ASCII is encoded unless utf8."""
        return self._as_text(name, value, False)

    def fold_binary(self, name, value):
        text = self._as_text(name, value, True)
        if self.utf8:
            return text.encode("utf-8", "surrogateescape")
        if self.cte_type == "7bit":
            return text.encode("ascii")
        try:
            return text.encode("ascii", "surrogateescape")
        except UnicodeEncodeError:
            return text.encode("utf-8", "surrogateescape")


default = EmailPolicy()
strict = default.clone(raise_on_defect=True)
SMTP = default.clone(linesep="\r\n")
HTTP = default.clone(linesep="\r\n", max_line_length=None)
SMTPUTF8 = SMTP.clone(utf8=True)
