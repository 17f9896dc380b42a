"""Header objects for the modern policies: str subclasses that carry the
parsed meaning of a header (addresses, dates, parameters...)."""

# A header object is a str holding the decoded value, made by a class the
# registry builds from one of the kind classes below and the base class.
# Making one runs the kind's parse(value, kw) classmethod, which fills kw
# with "decoded" (the str value), "defects" and the kind's own fields;
# init() then stores them.  fold() writes the header for the wire through
# _wire_fold: words of plain ASCII are kept, runs of non-ASCII words
# become encoded words, and lines are filled up to the policy's length.
#
# Layout: folding helpers, BaseHeader, the kinds (each kind's own helpers
# next to it), the kinds limited to one header per message, the registry
# and its standard name table, and last the Address and Group values the
# address headers hold.

import re

from email import errors
from email import utils
from email import _wordcodec as _wc
from email._policy_core import carries_raw_bytes

__all__ = [
    "Address", "AddressHeader", "BaseHeader", "ContentDispositionHeader",
    "ContentTransferEncodingHeader", "ContentTypeHeader", "DateHeader",
    "Group", "HeaderRegistry", "MIMEVersionHeader", "MessageIDHeader",
    "ParameterizedMIMEHeader", "SingleAddressHeader", "UniqueAddressHeader",
    "UniqueDateHeader", "UniqueSingleAddressHeader",
    "UniqueUnstructuredHeader", "UnstructuredHeader"]

# RFC 5322 specials: a display name holding one of them is written quoted.
_SPECIALS = "()<>[]:;@\\,.\""
_PHRASE_NEEDS_QUOTES = re.compile("[" + re.escape(_SPECIALS) + "]")
_ATEXT = r"[A-Za-z0-9!#$%&'*+\-/=?^_`{|}~]+"
_DOT_ATOM = re.compile(_ATEXT + r"(?:\." + _ATEXT + r")*\Z")
_CR_OR_LF = re.compile("[\r\n]")


def _quote_if_needed(text, pattern=_PHRASE_NEEDS_QUOTES):
    if pattern.search(text):
        return '"%s"' % utils.quote(text)
    return text


def _group_text(label, members):
    """"label: a, b;" for a group, "label:;" when it has no members."""
    return label + ":" + ",".join(" " + m for m in members) + ";"

# ---- folding -----------------------------------------------------------------

def _encoded_word(text):
    """One UTF-8 encoded word.  Q keeps mostly-ASCII text legible, so it
    is used while no more than half of the bytes need escaping; base64
    for the rest."""
    data = text.encode("utf-8", "surrogateescape")
    escaped = (_wc.q_length(data) - len(data)) // 2
    if 2 * escaped <= len(data):
        return "=?utf-8?q?%s?=" % _wc.q_text(data)
    return "=?utf-8?b?%s?=" % _wc.b_text(data)



def _split_encoded(text, room):
    """Encoded words for *text*, each at most *room* characters when
    possible."""
    return _wc.fit_words(text, _encoded_word, _repeat(room))


def _repeat(value):
    while True:
        yield value


def _rooms(first, rest):
    yield first
    yield from _repeat(rest)


def _wire_fold(name, value, policy):
    """'name: value' + linesep, folded at spaces to the policy's line
    length; non-ASCII words become encoded words unless policy.utf8."""
    width = policy.max_line_length or 0
    if not width:
        width = 10 ** 9
    nl = policy.linesep
    words = value.split(" ") if value else []
    # Join runs of words that need encoding so they share encoded words.
    tokens = []
    for word in words:
        needs = not policy.utf8 and not word.isascii()
        if needs and tokens and tokens[-1][1]:
            tokens[-1] = (tokens[-1][0] + " " + word, True)
        else:
            tokens.append((word, needs))
    lines = [name + ":"]
    for text, needs in tokens:
        if needs:
            # The first encoded word fills what is left of the current
            # line when that is worth it; the rest get whole lines.
            left = width - len(lines[-1]) - 1
            first = left if left >= 20 else width - 1
            pieces = _wc.fit_words(text, _encoded_word,
                                   _rooms(first, width - 1))
        else:
            pieces = [text]
        for piece in pieces:
            cur = lines[-1]
            if len(cur) + 1 + len(piece) > width and cur.strip() and \
                    cur != name + ":":
                lines.append(" " + piece)
            else:
                lines[-1] = cur + " " + piece
    return nl.join(lines) + nl

# ---- decoding and the base class ---------------------------------------------

def _decode_words(value, flaws=None):
    """Unstructured text with RFC 2047 encoded words decoded.  Bytes of a
    word that its charset cannot decode read as U+FFFD, and an
    UndecodableBytesDefect goes on the list *flaws* when one is given."""
    if "=?" not in value:
        return value
    from email.header import _WORD_PATTERN, _runs
    if not _WORD_PATTERN.search(value):
        return value
    try:
        runs = _runs(value)
    except errors.HeaderParseError:
        return value
    out = []
    for data, cs in runs:
        if cs is None:
            out.append(data)
            continue
        try:
            out.append(data.decode(cs))
        except LookupError:
            out.append(data.decode("ascii", "surrogateescape"))
        except UnicodeDecodeError:
            out.append(data.decode(cs, "replace"))
            if flaws is not None:
                flaws.append(errors.UndecodableBytesDefect(
                    "%s text replaced where its bytes were not valid"
                    % cs))
    return "".join(out)


def _raw_bytes_read(value, flaws):
    """*value*, which holds bytes a binary source left undecoded (as
    surrogate escapes), with those bytes read.  Inside an encoded word
    they belong to its payload, which the word's own charset decodes
    later, so each is kept as the character of the same number (the
    payload decoder takes such a character back as its byte).  Elsewhere
    they are read as UTF-8, U+FFFD where they are not UTF-8, which is
    recorded as an UndecodableBytesDefect."""
    from email.header import _WORD_PATTERN
    out = []
    done = 0
    undecodable = False
    for word in _WORD_PATTERN.finditer(value):
        out.append(value[done:word.start()])
        raw = word.group().encode("utf-8", "surrogateescape")
        out.append(raw.decode("latin-1"))
        done = word.end()
    out.append(value[done:])
    for at in range(0, len(out), 2):
        raw = out[at].encode("utf-8", "surrogateescape")
        try:
            out[at] = raw.decode("utf-8")
        except UnicodeDecodeError:
            out[at] = raw.decode("utf-8", "replace")
            undecodable = True
    if undecodable:
        flaws.append(errors.UndecodableBytesDefect())
    return "".join(out)


class BaseHeader(str):
    """The base of header objects: a str with name, defects and fold()."""

    def __new__(cls, name, value):
        kw = {"defects": []}
        if isinstance(value, str) and carries_raw_bytes(value):
            value = _raw_bytes_read(value, kw["defects"])
        cls.parse(value, kw)
        header = str.__new__(cls, kw.pop("decoded"))
        header.init(name, **kw)
        return header

    def init(self, name, *, defects, **_ignored):
        self._name = name
        self._defects = tuple(defects)

    @property
    def name(self):
        return self._name

    @property
    def defects(self):
        return self._defects

    def __reduce__(self):
        kind, base = type(self).__bases__
        return (_rebuild, (kind, base, self._name, str(self)))

    def fold(self, *, policy):
        """The header as folded wire text, ending with policy.linesep."""
        return _wire_fold(self.name, str(self), policy)


def _rebuild(kind, base, name, value):
    return type(kind.__name__, (kind, base), {})(name, value)


# ---- header kinds ------------------------------------------------------------

class UnstructuredHeader:
    max_count = None

    @classmethod
    def parse(cls, value, kw):
        kw["decoded"] = _decode_words(str(value), kw["defects"])


class DateHeader:
    """A date header; .datetime is the parsed value (None if invalid)."""

    max_count = None

    @classmethod
    def parse(cls, value, kw):
        if value and not isinstance(value, str):
            # A datetime: the header text is its RFC 5322 form.
            kw.update(datetime=value, decoded=utils.format_datetime(value))
            return
        text = value or ""
        stamp = None
        if not text:
            kw["defects"].append(errors.HeaderMissingRequiredValue())
        else:
            try:
                stamp = utils.parsedate_to_datetime(text)
            except ValueError:
                kw["defects"].append(errors.InvalidDateDefect(
                    "invalid date value"))
        kw.update(datetime=stamp, decoded=text)

    def init(self, *args, **kw):
        self._datetime = kw.pop("datetime")
        super().init(*args, **kw)

    @property
    def datetime(self):
        return self._datetime


class AddressHeader:
    """A header holding a list of addresses and groups."""

    max_count = None

    @classmethod
    def parse(cls, value, kw):
        if isinstance(value, str):
            groups, flaws = _address_groups(value)
            kw["defects"].extend(flaws)
        else:
            # An Address, a Group, or a sequence of them; a lone address
            # stands in a group of its own without a name.
            items = [value] if isinstance(value, (Address, Group)) else value
            groups = [item if isinstance(item, Group) else Group(None, [item])
                      for item in items]
        kw["groups"] = tuple(groups)
        kw["addresses"] = tuple(a for g in groups for a in g.addresses)
        kw["decoded"] = ", ".join(str(g) for g in groups)

    def init(self, *args, **kw):
        self._groups = kw.pop("groups")
        self._addresses = kw.pop("addresses")
        super().init(*args, **kw)

    @property
    def groups(self):
        return self._groups

    @property
    def addresses(self):
        return self._addresses

    def fold(self, *, policy):
        text = str(self)
        if policy.utf8 or text.isascii():
            return _wire_fold(self.name, text, policy)
        # Display names that are not ASCII become encoded words, written
        # without quotes (an encoded word may not sit inside a quoted
        # string).
        out = []
        for group in self._groups:
            members = [_address_wire(a) for a in group.addresses]
            if group.display_name is None:
                out.append(", ".join(members))
            else:
                out.append(_group_text(_phrase_wire(group.display_name),
                                       members))
        return _wire_fold(self.name, ", ".join(out), policy)


def _phrase_wire(text):
    if text.isascii():
        return _quote_if_needed(text)
    return " ".join(_split_encoded(text, 75))


def _address_wire(addr):
    if not addr.display_name:
        return addr.addr_spec
    target = addr.addr_spec
    return "{} <{}>".format(_phrase_wire(addr.display_name),
                            "" if target == "<>" else target)


class SingleAddressHeader(AddressHeader):
    """An address header that must name exactly one address."""

    @property
    def address(self):
        if len(self.addresses) != 1:
            raise ValueError(f"value of single address header {self.name} "
                             "is not a single address")
        return self.addresses[0]


def _address_groups(text):
    """Groups (named, or unnamed holding one address) for the address
    list *text*, and the defects found."""
    flaws = []
    groups = []
    try:
        toks = utils._lex(text)
    except utils._Unbalanced:
        return [], [errors.InvalidHeaderDefect("unbalanced quoting")]
    piece = []
    group_name = None
    members = None
    angle = False

    def close_piece():
        if not piece:
            return
        got = utils._one_address(piece)
        piece.clear()
        if got is None or not got[1]:
            flaws.append(errors.InvalidHeaderDefect("invalid address"))
            return
        name, target = got
        name = _decode_words(name, flaws)
        local, at, dom = target.rpartition("@")
        if not at:
            local, dom = target, ""
            flaws.append(errors.InvalidHeaderDefect(
                "address without a domain"))
        if local.startswith('"') and local.endswith('"'):
            local = utils.unquote(local)
        addr = Address(name, local, dom)
        if members is not None:
            members.append(addr)
        else:
            groups.append(Group(None, [addr]))

    for tok in toks:
        kind = tok[0]
        if kind == "<":
            angle = True
        elif kind == ">":
            angle = False
        if angle or kind == ">":
            piece.append(tok)
        elif kind == ",":
            close_piece()
        elif kind == ":" and members is None:
            group_name = _decode_words(utils._phrase(piece), flaws)
            piece.clear()
            members = []
        elif kind == ";" and members is not None:
            close_piece()
            groups.append(Group(group_name, members))
            members = None
        else:
            piece.append(tok)
    close_piece()
    if members is not None:
        groups.append(Group(group_name, members))
    return groups, flaws


class MIMEVersionHeader:
    max_count = 1

    @classmethod
    def parse(cls, value, kw):
        text = str(value).strip()
        kw["decoded"] = text
        m = re.match(r"^(\d+)\s*\.\s*(\d+)", re.sub(r"\([^)]*\)", "", text))
        if m:
            major, minor = int(m.group(1)), int(m.group(2))
            kw.update(major=major, minor=minor, version="%d.%d" % (major, minor))
        else:
            kw["major"] = kw["minor"] = kw["version"] = None
            if text:
                kw["defects"].append(errors.InvalidHeaderDefect(
                    "invalid MIME version"))
            else:
                kw["defects"].append(errors.HeaderMissingRequiredValue())

    def init(self, *args, **kw):
        self._major, self._minor, self._version = (
            kw.pop(key) for key in ("major", "minor", "version"))
        super().init(*args, **kw)

    @property
    def version(self):
        return self._version

    @property
    def major(self):
        return self._major

    @property
    def minor(self):
        return self._minor


class ParameterizedMIMEHeader:
    """A header with a main value followed by ; name=value parameters."""

    max_count = 1

    @classmethod
    def parse(cls, value, kw):
        from email.message import _split_params
        text = _decode_words(str(value))
        kw["decoded"] = text
        pairs = utils.decode_params(_split_params(text))
        params = {}
        for name, val in pairs[1:]:
            params[name.lower()] = utils.collapse_rfc2231_value(
                val, fallback_charset="utf-8") if isinstance(val, tuple) \
                else utils.unquote(val)
        kw["params"] = params
        kw["main"] = pairs[0][0]

    def init(self, *args, **kw):
        self._params = kw.pop("params")
        kw.pop("main", None)
        super().init(*args, **kw)

    @property
    def params(self):
        from types import MappingProxyType
        return MappingProxyType(self._params)

    def fold(self, *, policy):
        # Parameters carrying non-ASCII text are written in RFC 2231 form
        # rather than as encoded words, which parameters may not hold.
        main, _, rest = str(self).partition(";")
        if rest and not rest.isascii() and not policy.utf8:
            from email.message import _param_text
            parts = [main.strip()]
            for k, v in self._params.items():
                parts.append(_param_text(k, v))
            return _wire_fold(self.name, "; ".join(parts), policy)
        return _wire_fold(self.name, str(self), policy)


class ContentTypeHeader(ParameterizedMIMEHeader):
    @classmethod
    def parse(cls, value, kw):
        super().parse(value, kw)
        ctype = kw["main"].lower()
        if ctype.count("/") != 1:
            kw["defects"].append(errors.InvalidHeaderDefect(
                "invalid content type"))
            ctype = "text/plain"
        kw["maintype"], _, kw["subtype"] = ctype.partition("/")

    def init(self, *args, **kw):
        self._maintype = kw.pop("maintype")
        self._subtype = kw.pop("subtype")
        super().init(*args, **kw)

    @property
    def maintype(self):
        return self._maintype

    @property
    def subtype(self):
        return self._subtype

    @property
    def content_type(self):
        return self.maintype + "/" + self.subtype


class ContentDispositionHeader(ParameterizedMIMEHeader):
    @classmethod
    def parse(cls, value, kw):
        super().parse(value, kw)
        main = kw["main"].strip().lower()
        kw["disposition"] = main or None

    def init(self, *args, **kw):
        self._content_disposition = kw.pop("disposition")
        super().init(*args, **kw)

    @property
    def content_disposition(self):
        return self._content_disposition


class ContentTransferEncodingHeader:
    max_count = 1

    @classmethod
    def parse(cls, value, kw):
        text = str(value).strip()
        kw["decoded"] = text
        kw["cte"] = text.lower()

    def init(self, *args, **kw):
        self._cte = kw.pop("cte")
        super().init(*args, **kw)

    @property
    def cte(self):
        return self._cte


class MessageIDHeader:
    max_count = 1

    @classmethod
    def parse(cls, value, kw):
        text = str(value).strip()
        kw["decoded"] = text
        if not re.match(r"^<[^<>@\s]+@[^<>@\s]+>$", text):
            kw["defects"].append(errors.InvalidHeaderDefect(
                "invalid msg-id"))

    def fold(self, *, policy):
        return _wire_fold(self.name, str(self), policy)


# ---- kinds allowed once per message ------------------------------------------

class UniqueUnstructuredHeader(UnstructuredHeader):
    max_count = 1


class UniqueDateHeader(DateHeader):
    max_count = 1


class UniqueAddressHeader(AddressHeader):
    max_count = 1


class UniqueSingleAddressHeader(SingleAddressHeader):
    max_count = 1

# ---- the registry ------------------------------------------------------------

# The kind used for each standard header name, grouped by kind.
_STANDARD_KINDS = {}
for _kind, _names in (
        (UniqueUnstructuredHeader, ("subject",)),
        (UniqueDateHeader, ("date", "orig-date")),
        (DateHeader, ("resent-date",)),
        (UniqueAddressHeader, ("from", "reply-to", "to", "cc", "bcc")),
        (AddressHeader, ("resent-from", "resent-to", "resent-cc",
                         "resent-bcc")),
        (UniqueSingleAddressHeader, ("sender",)),
        (SingleAddressHeader, ("resent-sender",)),
        (MIMEVersionHeader, ("mime-version",)),
        (ContentTypeHeader, ("content-type",)),
        (ContentDispositionHeader, ("content-disposition",)),
        (ContentTransferEncodingHeader, ("content-transfer-encoding",)),
        (MessageIDHeader, ("message-id",))):
    _STANDARD_KINDS.update(dict.fromkeys(_names, _kind))
del _kind, _names


class HeaderRegistry:
    """Maps header names to header classes and makes header objects."""

    def __init__(self, base_class=BaseHeader, default_class=UnstructuredHeader,
                 use_default_map=True):
        # Kinds by lower-case header name, the kind for any other name,
        # and the class built for each kind (the kind with the base class
        # mixed in), made on first use.
        self._kinds = dict(_STANDARD_KINDS) if use_default_map else {}
        self._fallback = default_class
        self._base = base_class
        self._built = {}

    def map_to_type(self, name, cls):
        """Use *cls* for headers called *name*."""
        self._kinds[name.lower()] = cls

    def __getitem__(self, name):
        kind = self._kinds.get(name.lower()) or self._fallback
        made = self._built.get(kind)
        if made is None:
            made = type(kind.__name__, (kind, self._base), {})
            self._built[kind] = made
        return made

    def __call__(self, name, value):
        """A header object for *name* with *value*."""
        return self[name](name, value)

# ---- the values address headers hold -----------------------------------------

def _local_part_text(local):
    """*local* as written before the "@": as it is when it is a dot-atom
    (or non-ASCII text with no spaces or punctuation that needs quoting),
    quoted otherwise."""
    if not local or _DOT_ATOM.match(local):
        return local
    if not local.isascii() and " " not in local and \
            not _PHRASE_NEEDS_QUOTES.search(local):
        return local
    return '"%s"' % utils.quote(local)


class Address:
    """One mailbox: display name, username and domain."""

    def __init__(self, display_name="", username="", domain="",
                 addr_spec=None):
        for part in (display_name, username, domain, addr_spec):
            if part and _CR_OR_LF.search(part):
                raise ValueError("invalid arguments; address parts cannot "
                                 "contain CR or LF")
        if addr_spec is not None:
            if username or domain:
                raise TypeError("addrspec specified when username and/or "
                                "domain also specified")
            username, domain = _split_bare_address(addr_spec)
        self._display_name = display_name
        self._username = username
        self._domain = domain

    @property
    def display_name(self):
        return self._display_name

    @property
    def username(self):
        return self._username

    @property
    def domain(self):
        return self._domain

    @property
    def addr_spec(self):
        """username@domain, the username quoted when it needs to be; "<>"
        when both are empty."""
        parts = [_local_part_text(self.username)]
        if self.domain:
            parts.append(self.domain)
        return "@".join(parts) or "<>"

    def __repr__(self):
        return "{}(display_name={!r}, username={!r}, domain={!r})".format(
            type(self).__name__, self.display_name, self.username,
            self.domain)

    def __str__(self):
        if not self.display_name:
            return self.addr_spec
        target = self.addr_spec
        return "{} <{}>".format(_quote_if_needed(self.display_name),
                                "" if target == "<>" else target)

    def __eq__(self, other):
        if not isinstance(other, Address):
            return NotImplemented
        return (self.display_name == other.display_name and
                self.username == other.username and
                self.domain == other.domain)

    def __hash__(self):
        return hash((self.display_name, self.username, self.domain))


def _split_bare_address(text):
    """(username, domain) of the lone address *text*; ValueError when it is
    not exactly one bare address."""
    pairs = utils._pairs(text, True)
    if len(pairs) != 1 or pairs[0] == ("", "") or "<" in text:
        raise ValueError("Invalid addr_spec; only '{}' could be "
                         "parsed from '{}'".format("", text))
    local, at, domain = pairs[0][1].rpartition("@")
    if not at:
        local, domain = domain, ""
    if local.startswith('"'):
        local = utils.unquote(local)
    return local, domain


class Group:
    """A named group of addresses (the name may be None for a bare list)."""

    def __init__(self, display_name=None, addresses=None):
        self._display_name = display_name
        self._addresses = tuple(addresses or ())

    @property
    def display_name(self):
        return self._display_name

    @property
    def addresses(self):
        return self._addresses

    def __repr__(self):
        return "{}(display_name={!r}, addresses={!r})".format(
            type(self).__name__, self.display_name, self.addresses)

    def __str__(self):
        name = self.display_name
        if name is None and len(self.addresses) == 1:
            return str(self.addresses[0])
        label = "None" if name is None else _quote_if_needed(name)
        return _group_text(label, [str(a) for a in self.addresses])

    def __eq__(self, other):
        if not isinstance(other, Group):
            return NotImplemented
        return (self.display_name == other.display_name and
                self.addresses == other.addresses)

    def __hash__(self):
        return hash((self.display_name, self.addresses))
