"""The message object model: Message (the compat32 API), and
EmailMessage / MIMEPart (the content-manager API)."""

# State of a message, besides the public policy, preamble, epilogue and
# defects:
#   _fields   a _FieldList: the header fields as (name, stored value) pairs
#             in their order, plus the Unix "From " envelope line.  Names
#             match case-insensitively; the policy's hooks decide what is
#             stored and what a program fetches.
#   _content  a _Content record: the payload (None, a str whose non-ASCII
#             bytes from a binary source are surrogate escapes, or a list of
#             sub-messages) and the Charset given to set_charset.
# A message without a Content-Type header reports the type in _untyped (a
# class default, overridden per message by set_default_type).
#
# Parameter headers: _split_params cuts a header value into (name, raw
# value) pairs, _read_params decodes and unquotes them, _param_text renders
# one pair; the writing methods rebuild the header text and store it with
# _store_header.
#
# MIMEPart lists the parts that may serve as the body in document order
# (_body_candidates) and get_body takes the first that fits the highest
# preference; make_* moves the Content-* fields and the payload into a new
# first part (_nest_content).

import binascii
import re
from io import BytesIO, StringIO

from email import errors
from email import utils
from email._policy_core import compat32, carries_raw_bytes
from email.charset import Charset

__all__ = ["Message", "EmailMessage", "MIMEPart"]

# Characters that force a parameter value into a quoted string: the ones
# RFC 2045 reserves for its own syntax, and the space.
_MUST_QUOTE = frozenset(' ()<>@,;:\\"/[]?=')

# Content-Transfer-Encodings whose text is the payload itself.
_IDENTITY_ENCODINGS = frozenset({"7bit", "8bit", "binary"})


def _split_params(value):
    """[(first, ''), (name, raw value), ...] of a header such as
    'text/plain; charset="utf-8"'; raw values keep their quotes."""
    pieces = []
    cur = []
    quoted = False
    escaped = False
    for ch in value:
        if escaped:
            escaped = False
        elif ch == "\\" and quoted:
            escaped = True
        elif ch == '"':
            quoted = not quoted
        elif ch == ";" and not quoted:
            pieces.append("".join(cur))
            cur = []
            continue
        cur.append(ch)
    pieces.append("".join(cur))
    result = [(pieces[0].strip(), "")]
    for piece in pieces[1:]:
        piece = piece.strip()
        if not piece:
            continue
        name, eq, raw = piece.partition("=")
        if eq:
            result.append((name.strip().lower(), raw.strip()))
        else:
            result.append((name.strip().lower(), ""))
    return result


def _read_params(text, unquote):
    """The parameters of a header value with RFC 2231 pieces joined; with
    *unquote*, each value (the text of a triple) loses its quoting."""
    pairs = utils.decode_params(_split_params(text))
    if not unquote:
        return pairs
    plain = []
    for name, value in pairs:
        if isinstance(value, tuple):
            value = value[:2] + (utils.unquote(value[2]),)
        else:
            value = utils.unquote(value)
        plain.append((name, value))
    return plain


def _assign(name, text, quoted):
    return '%s="%s"' % (name, text) if quoted else "%s=%s" % (name, text)


def _param_text(name, value, quote=True):
    """One parameter as written in a header.  A (charset, language, text)
    triple is written in RFC 2231 form, quoted on request; other
    non-ASCII text is written that way as UTF-8; ASCII text is quoted on
    request and whenever it holds a _MUST_QUOTE character; a None or empty
    value leaves only the name."""
    if isinstance(value, tuple):
        charset, language, text = value
        return _assign(name + "*", utils.encode_rfc2231(text, charset,
                                                        language), quote)
    if value is None or value == "":
        return name
    if not value.isascii():
        return _assign(name + "*", utils.encode_rfc2231(value, "utf-8", ""),
                       False)
    wrap = quote or not _MUST_QUOTE.isdisjoint(value)
    return _assign(name, utils.quote(value) if wrap else value, wrap)


def _header_text(main, params, quote):
    """A header value from its main value and (name, value) parameters."""
    return "; ".join([main] + [_param_text(k, v, quote) for k, v in params])


def _as_text(raw, charset):
    """The text bytes *raw* stand for in *charset*, bytes that do not fit
    it read as U+FFFD.  Undeclared or unknown charsets are read as UTF-8,
    which covers ASCII and is what undeclared 8-bit mail is mostly in."""
    if charset:
        try:
            return raw.decode(charset, "replace")
        except LookupError:
            pass
    return raw.decode("utf-8", "replace")


def _payload_octets(data):
    """The bytes a str payload stands for.  Surrogate escapes turn back into
    the bytes they were read from; other text a program set without a
    charset is taken as UTF-8, the encoding BytesGenerator writes it in."""
    if not isinstance(data, str):
        return data
    if carries_raw_bytes(data):
        return data.encode("ascii", "surrogateescape")
    return data.encode("utf-8")


def _octets_as_payload(data):
    """Bytes stored the way a str payload keeps them (surrogate escapes)."""
    if isinstance(data, bytes):
        return data.decode("ascii", "surrogateescape")
    return data


# ---- undoing a Content-Transfer-Encoding.  get_payload(decode=True)
# undoes quoted-printable and base64; under any other encoding the
# payload's bytes come back as they are.

def _unbase64(msg, data):
    """The octets of base64 *data*.  Flaws are reported to the message;
    stray characters and bad padding are decoded past, but text with a
    dangling last character is handed back still encoded, as the length
    defect documents."""
    from email import _wordcodec
    octets, flaws = _wordcodec.b_bytes(data.decode("ascii", "replace"))
    for flaw in flaws:
        msg.policy.handle_defect(msg, getattr(errors, flaw)())
    if "InvalidBase64LengthDefect" in flaws:
        return data
    return octets


def _undo_transfer_encoding(msg, cte, data):
    if cte == "base64":
        return _unbase64(msg, data)
    if cte == "quoted-printable":
        return binascii.a2b_qp(data)
    return data


class _FieldList:
    """The header fields of one message: (name, stored value) pairs in
    order, and the Unix "From " envelope line.  Iterating gives the
    pairs."""

    def __init__(self, pairs=()):
        self.pairs = list(pairs)
        self.envelope = None

    def __iter__(self):
        return iter(self.pairs)

    def __len__(self):
        return len(self.pairs)

    def spots(self, name):
        """Positions of the fields called *name*."""
        key = name.lower()
        return [i for i, (k, _) in enumerate(self.pairs) if k.lower() == key]

    def named(self, name):
        """The pairs of the fields called *name*."""
        return [self.pairs[i] for i in self.spots(name)]

    def take(self, wanted):
        """Remove the fields whose name satisfies *wanted*, and return them
        as a new list."""
        taken = _FieldList(p for p in self.pairs if wanted(p[0]))
        self.pairs = [p for p in self.pairs if not wanted(p[0])]
        return taken

    def copy(self):
        twin = _FieldList(self.pairs)
        twin.envelope = self.envelope
        return twin


class _Content:
    """A payload and the Charset given for it."""

    def __init__(self, data=None):
        self.data = data
        self.charset = None

    def copy(self):
        twin = _Content(self.data)
        twin.charset = self.charset
        return twin


class Message:
    """A message: an ordered list of headers and a payload."""

    # The type reported without a Content-Type header; set_default_type
    # overrides it for one message.
    _untyped = "text/plain"

    def __init__(self, policy=compat32):
        self.policy = policy
        self.defects = []
        self.preamble = None
        self.epilogue = None
        self._fields = _FieldList()
        self._content = _Content()

    def __copy__(self):
        # A shallow copy has header fields of its own, so that deleting or
        # adding one leaves the original alone; sub-parts stay shared.
        twin = self.__class__.__new__(self.__class__)
        twin.__dict__.update(self.__dict__)
        twin._fields = self._fields.copy()
        twin._content = self._content.copy()
        return twin

    # ---- headers ------------------------------------------------------------

    def __len__(self):
        return len(self._fields)

    def __contains__(self, name):
        return bool(self._fields.spots(name))

    def __iter__(self):
        return iter(self.keys())

    def keys(self):
        return [name for name, _ in self._fields]

    def values(self):
        return [value for _, value in self.items()]

    def items(self):
        fetch = self.policy.header_fetch_parse
        return [(name, fetch(name, value)) for name, value in self._fields]

    def __getitem__(self, name):
        return self.get(name)

    def get(self, name, failobj=None):
        """The first header called *name*, or *failobj*."""
        found = self._fields.named(name)
        if not found:
            return failobj
        return self.policy.header_fetch_parse(*found[0])

    def get_all(self, name, failobj=None):
        """Every header called *name*, in order, or *failobj*."""
        fetch = self.policy.header_fetch_parse
        return [fetch(k, v) for k, v in self._fields.named(name)] or failobj

    def __setitem__(self, name, val):
        limit = self.policy.header_max_count(name)
        if limit and len(self._fields.spots(name)) >= limit:
            raise ValueError("There may be at most {} {} headers "
                             "in a message".format(limit, name))
        self._fields.pairs.append(self.policy.header_store_parse(name, val))

    def __delitem__(self, name):
        self._fields.take(lambda k: k.lower() == name.lower())

    def add_header(self, _name, _value, **_params):
        """Append a header with parameters: keyword underscores become
        dashes, a None value writes the bare name, a triple or non-ASCII
        text is written in RFC 2231 form."""
        pieces = [] if _value is None else [_value]
        pieces += [_param_text(k.replace("_", "-"), v)
                   for k, v in _params.items()]
        self[_name] = "; ".join(pieces)

    def replace_header(self, _name, _value):
        """Replace the first header called *_name*, keeping its place;
        KeyError when there is none."""
        spots = self._fields.spots(_name)
        if not spots:
            raise KeyError(_name)
        pairs = self._fields.pairs
        pairs[spots[0]] = self.policy.header_store_parse(pairs[spots[0]][0],
                                                         _value)

    def set_raw(self, name, value):
        """Append a header without passing it through the policy."""
        self._fields.pairs.append((name, value))

    def raw_items(self):
        """The (name, stored value) pairs, as the policy hooks see them."""
        return iter(list(self._fields))

    def set_unixfrom(self, unixfrom):
        self._fields.envelope = unixfrom

    def get_unixfrom(self):
        return self._fields.envelope

    def _store_header(self, header, text, in_place):
        """Give *header* the value *text*: in its place when asked (and
        present), else as the last header."""
        if in_place and header in self:
            self.replace_header(header, text)
        else:
            del self[header]
            self[header] = text

    # ---- content type and parameters ----------------------------------------

    def get_content_type(self):
        """The lower-cased maintype/subtype; the default type without a
        Content-Type header, text/plain when the header is malformed."""
        value = self.get("content-type")
        if value is None:
            return self.get_default_type()
        ctype = _split_params(str(value))[0][0].lower()
        _, slash, subtype = ctype.partition("/")
        return ctype if slash and "/" not in subtype else "text/plain"

    def get_content_maintype(self):
        return self.get_content_type().partition("/")[0]

    def get_content_subtype(self):
        return self.get_content_type().partition("/")[2]

    def get_default_type(self):
        return self._untyped

    def set_default_type(self, ctype):
        """Set the type reported when there is no Content-Type header."""
        self._untyped = ctype

    def get_params(self, failobj=None, header="content-type", unquote=True):
        """The header's parameters as (name, value) pairs, the first being
        the main value with ''; *failobj* without the header."""
        value = self.get(header)
        if value is None:
            return failobj
        return _read_params(str(value), unquote)

    def get_param(self, param, failobj=None, header="content-type",
                  unquote=True):
        """The value of parameter *param* of *header*: a str, or a
        (charset, language, value) triple for RFC 2231 values."""
        key = param.lower()
        for name, value in (self.get_params(None, header, unquote) or ())[1:]:
            if name.lower() == key:
                return value
        return failobj

    def set_param(self, param, value, header="Content-Type", requote=True,
                  charset=None, language="", replace=False):
        """Set parameter *param* of *header*, replacing its value when
        present and appending it otherwise (to text/plain for a missing
        Content-Type); *replace* keeps the header in its place."""
        if charset and not isinstance(value, tuple):
            value = (charset, language, value)
        key = param.lower()
        params = self.get_params(None, header, requote)
        if params and any(k.lower() == key for k, _ in params[1:]):
            rest = [(param, value) if k.lower() == key else (k, v)
                    for k, v in params[1:]]
            text = _header_text(params[0][0], rest, requote)
        else:
            # Absent: the parameter goes after the header's text as it is.
            current = self.get(header)
            if current is None and header.lower() == "content-type":
                current = "text/plain"
            added = _param_text(param, value, requote)
            text = "%s; %s" % (current, added) if current else added
        self._store_header(header, text, replace)

    def del_param(self, param, header="content-type", requote=True):
        """Remove parameter *param* from *header*, rewriting the header in
        its place."""
        params = self.get_params(None, header, requote)
        if params is None:
            return
        key = param.lower()
        kept = [(k, v) for k, v in params[1:] if k.lower() != key]
        self._store_header(header, _header_text(params[0][0], kept, requote),
                           True)

    def set_type(self, type, header="Content-Type", requote=True):
        """Set the main value of *header* (a maintype/subtype), keeping its
        parameters; the header moves to the end, and a Content-Type is
        preceded by a MIME-Version: 1.0 header when there was none."""
        if type.count("/") != 1:
            raise ValueError("%r is not a maintype/subtype" % (type,))
        params = self.get_params([(None, "")], header, requote)[1:]
        del self[header]
        if header.lower() == "content-type" and "MIME-Version" not in self:
            self["MIME-Version"] = "1.0"
        self[header] = _header_text(type, params, requote)

    def _collapsed_param(self, *places):
        """The first (header, parameter) of *places* that is present, as
        plain text; None when none is."""
        for header, param in places:
            value = self.get_param(param, None, header)
            if value is not None:
                return utils.collapse_rfc2231_value(value)
        return None

    def get_filename(self, failobj=None):
        """The filename parameter of Content-Disposition, else the name
        parameter of Content-Type, else *failobj*."""
        name = self._collapsed_param(("content-disposition", "filename"),
                                     ("content-type", "name"))
        return failobj if name is None else name

    def get_boundary(self, failobj=None):
        """The boundary parameter of Content-Type, or *failobj*."""
        boundary = self._collapsed_param(("content-type", "boundary"))
        return failobj if boundary is None else boundary.rstrip()

    def set_boundary(self, boundary):
        """Set the boundary parameter of the first Content-Type header,
        which keeps its place (its folding is lost); HeaderParseError
        without a Content-Type header."""
        value = self.get("content-type")
        if value is None:
            raise errors.HeaderParseError("No Content-Type header found")
        pairs = _split_params(str(value))
        fresh = _param_text("boundary", boundary)
        pieces = [pairs[0][0]]
        for name, raw in pairs[1:]:
            if name != "boundary":
                pieces.append(name + "=" + raw if raw else name)
            elif fresh:
                # The first boundary is replaced where it stands; any
                # repeat of it is dropped.
                pieces.append(fresh)
                fresh = None
        if fresh:
            pieces.append(fresh)
        self.replace_header("content-type", "; ".join(pieces))

    def get_content_charset(self, failobj=None):
        """The lower-cased charset parameter of Content-Type, or *failobj*
        (also when the name is not ASCII)."""
        charset = self.get_param("charset")
        if charset is None:
            return failobj
        name = charset if isinstance(charset, str) else \
            utils.collapse_rfc2231_value(charset)
        return name.lower() if name.isascii() else failobj

    def get_content_disposition(self):
        """"inline", "attachment" or another lower-cased disposition, or
        None without the header."""
        value = self.get("content-disposition")
        if value is None:
            return None
        return _split_params(str(value))[0][0].lower()

    # ---- payload ------------------------------------------------------------

    def get_payload(self, i=None, decode=False):
        """The payload, or its *i*-th sub-message; with *decode*, a
        non-multipart payload as bytes with its transfer encoding undone
        (None for a multipart)."""
        data = self._content.data
        if isinstance(data, list):
            if decode:
                return None
            return data if i is None else data[i]
        if i is not None:
            raise TypeError("Expected list, got %s" % type(data))
        if not decode:
            if isinstance(data, str) and carries_raw_bytes(data):
                # Bytes from a binary source, shown in their charset.
                return _as_text(data.encode("ascii", "surrogateescape"),
                                self.get_content_charset())
            return data
        octets = _payload_octets(data)
        if octets is None:
            return None
        cte = str(self.get("content-transfer-encoding", "")).strip().lower()
        return _undo_transfer_encoding(self, cte, octets)

    def set_payload(self, payload, charset=None):
        """Replace the payload; with *charset*, also set the charset."""
        if isinstance(payload, bytearray):
            payload = bytes(payload)
        self._content.data = _octets_as_payload(payload)
        if charset is not None:
            self.set_charset(charset)

    def attach(self, payload):
        """Add *payload* to the list of sub-messages."""
        data = self._content.data
        if data is None:
            self._content.data = [payload]
        elif isinstance(data, list):
            data.append(payload)
        else:
            raise TypeError("Attach is not valid on a message with a "
                            "non-multipart payload")

    def set_charset(self, charset):
        """Set the payload's charset: None removes the charset parameter;
        otherwise MIME-Version and Content-Type are added as needed, the
        charset parameter set, and the payload encoded in the charset (and
        in its transfer encoding, unless a Content-Transfer-Encoding header
        says the payload already is)."""
        if charset is None:
            self.del_param("charset")
            self._content.charset = None
            return
        if not isinstance(charset, Charset):
            charset = Charset(charset)
        self._content.charset = charset
        if "MIME-Version" not in self:
            self.add_header("MIME-Version", "1.0")
        name = charset.get_output_charset()
        if "Content-Type" in self:
            self.set_param("charset", name, replace=True)
        else:
            self.add_header("Content-Type", "text/plain", charset=name)
        self._encode_payload(charset)

    def _encode_payload(self, charset):
        data = self._content.data
        if isinstance(data, str) and not carries_raw_bytes(data):
            octets = data.encode(charset.output_codec or "us-ascii")
        else:
            octets = _payload_octets(data)
        cte = self.get("content-transfer-encoding")
        if cte is not None:
            # Already in that transfer encoding; only an identity encoding
            # takes the re-encoded octets.
            if data is None or str(cte).lower() in _IDENTITY_ENCODINGS:
                self._content.data = _octets_as_payload(octets)
            return
        how = charset.get_body_encoding()
        if callable(how):
            self._content.data = _octets_as_payload(octets)
            how(self)
            return
        if isinstance(octets, bytes) and octets:
            self._content.data = charset.body_encode(octets)
        self.add_header("Content-Transfer-Encoding", how)

    def get_charset(self):
        return self._content.charset

    # MIMEMultipart starts its payload as an empty list through this name.
    @property
    def _body(self):
        return self._content.data

    @_body.setter
    def _body(self, data):
        self._content.data = data

    # ---- structure ----------------------------------------------------------

    def is_multipart(self):
        return isinstance(self._content.data, list)

    def walk(self):
        """This message and every part below it, depth first."""
        yield self
        if self.is_multipart():
            for part in self.get_payload():
                yield from part.walk()

    def get_charsets(self, failobj=None):
        """The content charset of this message and each sub-part."""
        return [part.get_content_charset(failobj) for part in self.walk()]

    # ---- whole-message text -------------------------------------------------

    def as_string(self, unixfrom=False, maxheaderlen=0, policy=None):
        """The flattened message as a str."""
        from email.generator import Generator
        policy = self.policy if policy is None else policy
        out = StringIO()
        Generator(out, mangle_from_=False, maxheaderlen=maxheaderlen,
                  policy=policy).flatten(self, unixfrom=unixfrom)
        return out.getvalue()

    def __str__(self):
        return self.as_string()

    def as_bytes(self, unixfrom=False, policy=None):
        """The flattened message as bytes."""
        from email.generator import BytesGenerator
        policy = self.policy if policy is None else policy
        out = BytesIO()
        BytesGenerator(out, mangle_from_=False, policy=policy).flatten(
            self, unixfrom=unixfrom)
        return out.getvalue()

    def __bytes__(self):
        return self.as_bytes()


def _is_content_field(name):
    return name.lower().startswith("content-")


def _related_root(part):
    """The root of a multipart/related: the sub-part whose Content-ID is
    the start parameter, else the first; None when there are none."""
    children = part.get_payload()
    start = part.get_param("start")
    if start:
        for child in children:
            if child.get("content-id") == start:
                return child
    return children[0] if children else None


def _body_candidates(part):
    """The parts at and below *part* that could serve as its body, in
    document order: text parts and multipart/related parts that are not
    attachments.  Only the root of a multipart/related is looked into."""
    if part.is_attachment():
        return
    ctype = part.get_content_type()
    if ctype.startswith("text/"):
        yield part
        return
    if not ctype.startswith("multipart/") or not part.is_multipart():
        return
    if ctype == "multipart/related":
        yield part
        root = _related_root(part)
        below = [] if root is None else [root]
    else:
        below = part.get_payload()
    for child in below:
        yield from _body_candidates(child)


def _body_kind(part):
    """The preference name *part* answers to ("plain", "html", "related",
    or another text subtype)."""
    main, _, sub = part.get_content_type().partition("/")
    return "related" if main == "multipart" else sub


def _not_body_parts(parts):
    """*parts* without the first part of each body type (text/plain,
    text/html, multipart/related, multipart/alternative) that is not
    marked as an attachment."""
    unfilled = {"text/plain", "text/html", "multipart/related",
                "multipart/alternative"}
    rest = []
    for part in parts:
        ctype = part.get_content_type()
        if ctype in unfilled and not part.is_attachment():
            unfilled.discard(ctype)
        else:
            rest.append(part)
    return rest


# The multipart kinds make_* produce, innermost first: each may wrap a
# non-multipart or a multipart of a kind before it.
_NESTING = ("related", "alternative", "mixed")


class MIMEPart(Message):
    """A message part with the content-manager API; its policy defaults
    to email.policy.default."""

    def __init__(self, policy=None):
        if policy is None:
            from email.policy import default as policy
        super().__init__(policy)

    # ---- structure ----------------------------------------------------------

    def is_attachment(self):
        """True when Content-Disposition says "attachment"."""
        return self.get_content_disposition() == "attachment"

    def iter_parts(self):
        """The direct sub-parts (none for a non-multipart)."""
        return iter(self.get_payload() if self.is_multipart() else ())

    def get_body(self, preferencelist=("related", "html", "plain")):
        """The best "body" part: the first text/plain, text/html or
        multipart/related part by the order of *preferencelist*."""
        candidates = list(_body_candidates(self))
        for wanted in preferencelist:
            for part in candidates:
                if _body_kind(part) == wanted:
                    return part
        return None

    def iter_attachments(self):
        """The direct sub-parts that are not the body: all but the root of
        a multipart/related, none of a multipart/alternative or a
        non-multipart."""
        if self.get_content_maintype() != "multipart" or \
                not self.is_multipart():
            return iter(())
        kind = self.get_content_subtype()
        parts = list(self.get_payload())
        if kind == "alternative":
            return iter(())
        if kind == "related":
            root = _related_root(self)
            return iter([part for part in parts if part is not root])
        return iter(_not_body_parts(parts))

    # ---- content ------------------------------------------------------------

    def get_content(self, *args, content_manager=None, **kw):
        if content_manager is None:
            content_manager = self.policy.content_manager
        return content_manager.get_content(self, *args, **kw)

    def set_content(self, *args, content_manager=None, **kw):
        if content_manager is None:
            content_manager = self.policy.content_manager
        content_manager.set_content(self, *args, **kw)

    def clear(self):
        """Remove every header and the payload."""
        self._fields.take(lambda name: True)
        self._content = _Content()

    def clear_content(self):
        """Remove the Content-* headers and the payload."""
        self._fields.take(_is_content_field)
        self._content = _Content()

    # ---- turning into a multipart -------------------------------------------

    def make_related(self, boundary=None):
        """Turn a non-multipart into multipart/related."""
        self._nest_content("related", boundary)

    def make_alternative(self, boundary=None):
        """Turn a non-multipart or multipart/related into
        multipart/alternative."""
        self._nest_content("alternative", boundary)

    def make_mixed(self, boundary=None):
        """Turn a non-multipart, multipart/related or
        multipart/alternative into multipart/mixed."""
        self._nest_content("mixed", boundary)

    def add_related(self, *args, **kw):
        """Add a part made by set_content to a multipart/related (inline
        unless set_content gave it a disposition)."""
        part = self._add_new_part("related", args, kw)
        if "content-disposition" not in part:
            part["Content-Disposition"] = "inline"

    def add_alternative(self, *args, **kw):
        """Add a part made by set_content to a multipart/alternative."""
        self._add_new_part("alternative", args, kw)

    def add_attachment(self, *args, **kw):
        """Add an attachment part made by set_content to a
        multipart/mixed."""
        part = self._add_new_part("mixed", args, kw)
        if "content-disposition" not in part:
            part["Content-Disposition"] = "attachment"

    def _nest_content(self, kind, boundary):
        """Become a multipart/*kind* whose first part holds the Content-*
        fields and the payload this part had."""
        if self.get_content_maintype() == "multipart":
            now = self.get_content_subtype()
        else:
            now = ""
        if now and now not in _NESTING[:_NESTING.index(kind)]:
            raise ValueError("Cannot convert {} to {}".format(now, kind))
        moved = self._fields.take(_is_content_field)
        content, self._content = self._content, _Content([])
        if moved or content.data is not None:
            first = type(self)(self.policy)
            first._fields = moved
            first._content = content
            self._content.data.append(first)
        extra = {} if boundary is None else {"boundary": boundary}
        self.add_header("Content-Type", "multipart/" + kind, **extra)

    def _add_new_part(self, kind, args, kw):
        """Attach a new part filled by set_content, first making this part
        a multipart/*kind* if it is not one."""
        if self.get_content_type() != "multipart/" + kind:
            self._nest_content(kind, None)
        part = type(self)(self.policy)
        part.set_content(*args, **kw)
        self.attach(part)
        return part

    # ---- whole-message text -------------------------------------------------

    def as_string(self, unixfrom=False, maxheaderlen=None, policy=None):
        policy = self.policy if policy is None else policy
        if maxheaderlen is None:
            maxheaderlen = policy.max_line_length
        return super().as_string(unixfrom, maxheaderlen, policy)

    def __str__(self):
        return self.as_string(policy=self.policy.clone(utf8=True))


class EmailMessage(MIMEPart):
    """A whole message: set_content also adds MIME-Version."""

    def set_content(self, *args, **kw):
        super().set_content(*args, **kw)
        if "MIME-Version" not in self:
            self["MIME-Version"] = "1.0"
