"""Policies: objects that say how messages are parsed and written."""

# EmailPolicy adds to the base Policy the header registry (header values
# become header objects on store and fetch), the content manager, utf8
# and refold_source.  An instance made directly gets a HeaderRegistry of
# its own; clones share their original's.  The module constants below are
# built by clone().

import re

from email._policy_core import (Policy, Compat32, compat32,
                                 carries_raw_bytes, _source_split)
from email.contentmanager import raw_data_manager
from email.headerregistry import HeaderRegistry
from email.message import EmailMessage

__all__ = ["Compat32", "compat32", "Policy", "EmailPolicy", "default",
           "strict", "SMTP", "HTTP", "SMTPUTF8"]

_LINE_BREAK = re.compile(r"\r\n|\r|\n")
_NO_CR_LF = {ord("\r"): None, ord("\n"): None}


class EmailPolicy(Policy):
    """The policy of the modern API: header objects, RFC-conformant
    folding, content managers."""

    message_factory = EmailMessage
    utf8 = False
    refold_source = "long"
    header_factory = None
    content_manager = raw_data_manager
    _own_defaults = {"header_factory": HeaderRegistry}

    def header_max_count(self, name):
        """The max_count of the header class the factory uses for *name*."""
        return self.header_factory[name].max_count

    def header_source_parse(self, sourcelines):
        return _source_split(sourcelines)

    def header_store_parse(self, name, value):
        """Keep a header object named *name* as it is; make one from any
        other value (which may not hold CR or LF)."""
        own_name = getattr(value, "name", None)
        if isinstance(own_name, str) and own_name.lower() == name.lower():
            return (name, value)
        if isinstance(value, str) and _LINE_BREAK.search(value):
            raise ValueError("Header values may not contain linefeed "
                             "or carriage return characters")
        return (name, self.header_factory(name, value))

    def header_fetch_parse(self, name, value):
        if hasattr(value, "name"):
            return value
        return self.header_factory(name, value.translate(_NO_CR_LF))

    # Writing headers.  A header object folds itself.  A source value (a
    # str as it was parsed) keeps its own line breaks unless refold_source
    # asks for new folding, or it must be re-encoded: then it goes through
    # header_factory with its line breaks removed and the header object
    # folds it.

    def _as_found(self, name, value):
        """*value*'s physical lines, the first one after "name: "."""
        lines = _LINE_BREAK.split(value)
        lines[0] = name + ": " + lines[0]
        return lines

    def _refold_wanted(self, lines):
        if self.refold_source == "all":
            return True
        limit = self.max_line_length
        return (self.refold_source == "long" and bool(limit) and
                max(map(len, lines)) > limit)

    def _refolded(self, name, value):
        return self.header_factory(name, value.translate(_NO_CR_LF)).fold(
            policy=self)

    def fold(self, name, value):
        """The header as folded text.  A source value holding undecoded
        bytes is always refolded, which encodes them as unknown-8bit."""
        if hasattr(value, "name"):
            return value.fold(policy=self)
        lines = self._as_found(name, value)
        if carries_raw_bytes(value) or self._refold_wanted(lines):
            return self._refolded(name, value)
        return self.linesep.join(lines) + self.linesep

    def fold_binary(self, name, value):
        """fold() as bytes.  Under cte_type 8bit a source value holding
        undecoded bytes is written back unfolded with those bytes as they
        were; under 7bit every non-ASCII source value is refolded."""
        if hasattr(value, "name"):
            text = value.fold(policy=self)
        elif self.cte_type == "7bit" and not value.isascii():
            text = self._refolded(name, value)
        elif self.cte_type != "7bit" and carries_raw_bytes(value):
            text = self.linesep.join(self._as_found(name, value)) + \
                self.linesep
        else:
            text = self.fold(name, value)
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
