"""The Policy base class and the Compat32 policy.  They live apart from
email.policy so that the message classes and the parser can use compat32
without importing the header registry."""

# A policy is an immutable bag of settings: the class holds the defaults as
# class attributes and an instance holds the settings it was made with as
# instance attributes (so reading one costs a plain attribute lookup).
# _own_defaults names the settings each instance gets a fresh default for.
# _explicit() lists the instance settings; clone() builds a new instance
# of the same class from them plus the changes, and "+" clones the left
# side with the right side's explicit settings.  The header hooks turn
# source lines into stored (name, value) pairs, stored values into what a
# program fetches, and values into folded wire text.

import re

__all__ = ["Policy", "Compat32", "compat32"]

_LINE_BREAK = re.compile(r"\r\n|\r|\n")

# A message read from bytes keeps the bytes it could not decode inside its
# str values as lone surrogates U+DC80..U+DCFF (the surrogateescape error
# handler), so they can be written back unchanged.
_ESCAPED_BYTE = re.compile("[\udc80-\udcff]")


def carries_raw_bytes(text):
    """True when *text* holds undecoded bytes in surrogateescape form."""
    return not text.isascii() and _ESCAPED_BYTE.search(text) is not None


class Policy:
    """Settings that control how messages are parsed and written."""

    max_line_length = 78
    linesep = "\n"
    cte_type = "8bit"
    raise_on_defect = False
    mangle_from_ = False
    message_factory = None
    verify_generated_headers = True

    # Settings whose default must not be shared between instances: a
    # subclass maps each name to a callable making a new default value.
    # An instance built without that setting gets its own (clones pass
    # theirs on, so a policy and its clones share it).
    _own_defaults = {}

    def __init__(self, **kw):
        for name in kw:
            if not hasattr(self, name):
                raise TypeError("{!r} is an invalid keyword argument for {}"
                                .format(name, type(self).__name__))
        made = {name: make() for name, make in self._own_defaults.items()
                if name not in kw}
        for name, value in (made | kw).items():
            object.__setattr__(self, name, value)
        # Defaults made here are not settings the caller chose: repr leaves
        # them out, and clones carry them on as made defaults too.
        object.__setattr__(self, "_made_defaults", frozenset(made))

    def __repr__(self):
        shown = ["{}={!r}".format(k, v) for k, v in self._chosen().items()]
        return "{}({})".format(type(self).__name__, ", ".join(shown))

    def clone(self, **kw):
        """A copy of this policy with the given settings changed."""
        twin = type(self)(**(self._explicit() | kw))
        object.__setattr__(twin, "_made_defaults", self._made_defaults - kw.keys())
        return twin

    def _explicit(self):
        """The settings this instance holds itself, by name."""
        return {k: v for k, v in vars(self).items() if not k.startswith("_")}

    def _chosen(self):
        """The settings given to this instance or its originals."""
        return {k: v for k, v in self._explicit().items() if k not in self._made_defaults}

    def __setattr__(self, name, value):
        owner = type(self).__name__
        if not hasattr(self, name):
            raise AttributeError(f"{owner!r} object has no attribute {name!r}")
        raise AttributeError(f"{owner!r} object attribute {name!r} is read-only")

    def __add__(self, other):
        """This policy with *other*'s non-default settings applied."""
        return self.clone(**other._chosen())

    def handle_defect(self, obj, defect):
        """Raise *defect* when raise_on_defect is set, else record it."""
        if self.raise_on_defect:
            raise defect
        self.register_defect(obj, defect)

    def register_defect(self, obj, defect):
        obj.defects.append(defect)

    def header_max_count(self, name):
        """How many headers called *name* a message may hold (None: any)."""
        return None

    def header_source_parse(self, sourcelines):
        raise NotImplementedError

    def header_store_parse(self, name, value):
        raise NotImplementedError

    def header_fetch_parse(self, name, value):
        raise NotImplementedError

    def fold(self, name, value):
        raise NotImplementedError

    def fold_binary(self, name, value):
        raise NotImplementedError


def _source_split(sourcelines):
    """(name, value) from the raw lines of one header: the value loses the
    blank after the colon and its final line ending."""
    name, _, first = sourcelines[0].partition(":")
    value = first.lstrip(" \t") + "".join(sourcelines[1:])
    return name, value.rstrip("\r\n")


class Compat32(Policy):
    """The behaviour of the email package before policies existed: header
    values are plain strings kept as they arrived."""

    mangle_from_ = True

    def header_source_parse(self, sourcelines):
        return _source_split(sourcelines)

    def header_store_parse(self, name, value):
        return (name, value)

    def header_fetch_parse(self, name, value):
        if isinstance(value, str) and carries_raw_bytes(value):
            from email.header import Header
            return Header(value, charset="unknown-8bit", header_name=name)
        return value

    def fold(self, name, value):
        """Name and value as header text.  Plain ASCII text whose lines
        fit is written as it is; other text goes through email.header
        (undecoded bytes as unknown-8bit, other non-ASCII as UTF-8)."""
        from email.header import Header
        nl = self.linesep
        if isinstance(value, str):
            if carries_raw_bytes(value):
                value = Header(value, charset="unknown-8bit",
                               header_name=name)
            elif not value.isascii():
                value = Header(value, charset="utf-8", header_name=name)
            else:
                lines = _LINE_BREAK.split(value)
                lines[0] = name + ": " + lines[0]
                limit = self.max_line_length
                if not limit or max(map(len, lines)) <= limit:
                    return nl.join(lines) + nl
                value = Header(value, header_name=name)
        text = value.encode(linesep=nl, maxlinelen=self.max_line_length or 0)
        return "%s: %s%s" % (name, text, nl)

    def fold_binary(self, name, value):
        """fold() as bytes; unless cte_type is 7bit, text holding
        undecoded bytes is written with those bytes as they came."""
        if isinstance(value, str) and self.cte_type != "7bit" and \
                carries_raw_bytes(value):
            nl = self.linesep
            text = "%s: %s%s" % (name, nl.join(_LINE_BREAK.split(value)), nl)
        else:
            text = self.fold(name, value)
        return text.encode("ascii", "surrogateescape")


compat32 = Compat32()
