"""The message object model: Message (the compat32 API), and
EmailMessage / MIMEPart (the content-manager API)."""

# A message holds:
#   _fields      list of (name, stored value) in order; lookups compare
#                names case-insensitively.  What is stored and what a
#                program fetches is decided by the policy's hooks.
#   _body        the payload: None, a str (non-ASCII bytes from a binary
#                source are kept as surrogate escapes), or a list of
#                sub-messages for multipart and message/* parts.
#   _body_charset the Charset given to set_charset, if any.
#   _envelope    the Unix "From " line, if any.
#   _fallback_type the type get_content_type reports without a header.
# Parameter headers are read by _split_params into (name, raw value) pairs
# and written back by _store_params, each pair through _param_text.
# MIMEPart finds body candidates by ranking parts against the preference
# list (_body_candidates) and converts itself to a multipart by moving its
# Content-* headers and payload into a new first part (_become_multipart).

import binascii
import re
from io import BytesIO, StringIO

from email import errors
from email import utils
from email._policy_core import compat32, carries_raw_bytes
from email.charset import Charset

__all__ = ["Message", "EmailMessage", "MIMEPart"]

_PARAM_NEEDS_QUOTES = re.compile(r'[ \(\)<>@,;:\\"/\[\]\?=]')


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


def _param_text(name, value, quote=True):
    """'name=value' for a parameter: a (charset, language, text) triple
    or non-ASCII text takes the RFC 2231 form; quoted when asked or when
    the value holds special characters."""
    if value is None or (isinstance(value, str) and not value):
        return name
    if isinstance(value, tuple):
        name += "*"
        value = utils.encode_rfc2231(value[2], value[0], value[1])
        return '%s="%s"' % (name, value) if quote else "%s=%s" % (name, value)
    if not value.isascii():
        return "%s*=%s" % (name, utils.encode_rfc2231(value, "utf-8", ""))
    if quote or _PARAM_NEEDS_QUOTES.search(value):
        return '%s="%s"' % (name, utils.quote(value))
    return "%s=%s" % (name, value)


def _unquote_param(value):
    if isinstance(value, tuple):
        return (value[0], value[1], utils.unquote(value[2]))
    return utils.unquote(value)


def _uu_decode(text):
    out = bytearray()
    started = False
    for line in text.splitlines():
        if not started:
            if line.startswith("begin"):
                started = True
            continue
        if line.strip() == "end":
            break
        if not line.strip():
            continue
        try:
            out += binascii.a2b_uu(line)
        except binascii.Error:
            n = ((ord(line[0]) - 32) & 63) * 4 // 3
            out += binascii.a2b_uu(line[:n])
    return bytes(out)


class Message:
    """A message: an ordered list of headers and a payload."""

    def __init__(self, policy=compat32):
        self.policy = policy
        self._fields = []
        self._envelope = None
        self._body = None
        self._body_charset = None
        self.preamble = self.epilogue = None
        self.defects = []
        self._fallback_type = "text/plain"

    # ---- whole-message text -----------------------------------------------

    def __str__(self):
        return self.as_string()

    def as_string(self, unixfrom=False, maxheaderlen=0, policy=None):
        """The flattened message as a str."""
        from email.generator import Generator
        policy = self.policy if policy is None else policy
        out = StringIO()
        Generator(out, mangle_from_=False, maxheaderlen=maxheaderlen,
                  policy=policy).flatten(self, unixfrom=unixfrom)
        return out.getvalue()

    def __bytes__(self):
        return self.as_bytes()

    def as_bytes(self, unixfrom=False, policy=None):
        """The flattened message as bytes."""
        from email.generator import BytesGenerator
        policy = self.policy if policy is None else policy
        out = BytesIO()
        BytesGenerator(out, mangle_from_=False, policy=policy).flatten(
            self, unixfrom=unixfrom)
        return out.getvalue()

    # ---- payload -------------------------------------------------------------

    def is_multipart(self):
        return isinstance(self._body, list)

    def set_unixfrom(self, unixfrom):
        self._envelope = unixfrom

    def get_unixfrom(self):
        return self._envelope

    def attach(self, payload):
        """Add *payload* to the list of sub-messages."""
        if self._body is None:
            self._body = [payload]
        else:
            try:
                self._body.append(payload)
            except AttributeError:
                raise TypeError("Attach is not valid on a message with"
                                " a non-multipart payload")

    def get_payload(self, i=None, decode=False):
        """The payload, or its *i*-th sub-message; with *decode*, a
        non-multipart payload as bytes with its transfer encoding undone."""
        body = self._body
        if self.is_multipart():
            if decode:
                return None
            if i is None:
                return body
            return body[i]
        if i is not None and not isinstance(body, list):
            raise TypeError("Expected list, got %s" % type(body))
        cte = str(self.get("content-transfer-encoding", "")).lower().strip()
        if isinstance(body, str):
            eight_bit = carries_raw_bytes(body)
            if not decode:
                if eight_bit:
                    raw = body.encode("ascii", "surrogateescape")
                    try:
                        return raw.decode(self.get_content_charset("ascii"),
                                          "replace")
                    except LookupError:
                        return raw.decode("ascii", "replace")
                return body
            if eight_bit:
                data = body.encode("ascii", "surrogateescape")
            else:
                try:
                    data = body.encode("ascii")
                except UnicodeError:
                    data = body.encode("raw-unicode-escape")
        elif not decode:
            return body
        else:
            data = body
        if data is None:
            return None
        if cte == "quoted-printable":
            return binascii.a2b_qp(data)
        if cte == "base64":
            from email import _wordcodec
            decoded, flaws = _wordcodec.b_bytes(
                data.decode("ascii", "replace"))
            for flaw in flaws:
                self.policy.handle_defect(self, getattr(errors, flaw)())
            if "InvalidBase64LengthDefect" in flaws:
                # Text that cannot be base64 is handed back undecoded.
                return data
            return decoded
        if cte in ("x-uuencode", "uuencode", "uue", "x-uue"):
            try:
                return _uu_decode(data.decode("ascii", "replace"))
            except binascii.Error:
                return data
        return data

    def set_payload(self, payload, charset=None):
        """Replace the payload; with *charset*, also set the charset."""
        if isinstance(payload, (bytes, bytearray)):
            payload = bytes(payload).decode("ascii", "surrogateescape")
        self._body = payload
        if charset is not None:
            self.set_charset(charset)

    def set_charset(self, charset):
        """Set the payload's charset, adding MIME-Version, Content-Type
        and Content-Transfer-Encoding headers as needed and encoding the
        payload."""
        if charset is None:
            self.del_param("charset")
            self._body_charset = None
            return
        if not isinstance(charset, Charset):
            charset = Charset(charset)
        self._body_charset = charset
        if "MIME-Version" not in self:
            self.add_header("MIME-Version", "1.0")
        if "Content-Type" not in self:
            self.add_header("Content-Type", "text/plain",
                            charset=charset.get_output_charset())
        else:
            self.set_param("charset", charset.get_output_charset())
        body = self._body
        if isinstance(body, str) and not carries_raw_bytes(body):
            data = body.encode(charset.output_codec or "us-ascii")
        elif isinstance(body, str):
            data = body.encode("ascii", "surrogateescape")
        else:
            data = body
        if "Content-Transfer-Encoding" in self:
            if str(self["Content-Transfer-Encoding"]).lower() not in \
                    ("7bit", "8bit", "binary") and body is not None:
                return
            if isinstance(data, bytes):
                self._body = data.decode("ascii", "surrogateescape")
            return
        how = charset.get_body_encoding()
        if callable(how):
            if isinstance(data, bytes):
                self._body = data.decode("ascii", "surrogateescape")
            how(self)
        else:
            if isinstance(data, bytes) and data:
                self._body = charset.body_encode(data)
            self.add_header("Content-Transfer-Encoding", how)

    def get_charset(self):
        return self._body_charset

    # ---- headers as a mapping -----------------------------------------------

    def __len__(self):
        return len(self._fields)

    def __getitem__(self, name):
        return self.get(name)

    def __setitem__(self, name, val):
        most = self.policy.header_max_count(name)
        if most:
            key = name.lower()
            have = sum(1 for k, _ in self._fields if k.lower() == key)
            if have >= most:
                raise ValueError("There may be at most {} {} headers "
                                 "in a message".format(most, name))
        self._fields.append(self.policy.header_store_parse(name, val))

    def __delitem__(self, name):
        key = name.lower()
        self._fields = [f for f in self._fields if f[0].lower() != key]

    def __contains__(self, name):
        key = name.lower()
        return any(k.lower() == key for k, _ in self._fields)

    def __iter__(self):
        for name, _ in self._fields:
            yield name

    def keys(self):
        return [k for k, _ in self._fields]

    def values(self):
        fetch = self.policy.header_fetch_parse
        return [fetch(k, v) for k, v in self._fields]

    def items(self):
        fetch = self.policy.header_fetch_parse
        return [(k, fetch(k, v)) for k, v in self._fields]

    def get(self, name, failobj=None):
        """The first header called *name*, or *failobj*."""
        key = name.lower()
        for k, v in self._fields:
            if k.lower() == key:
                return self.policy.header_fetch_parse(k, v)
        return failobj

    def set_raw(self, name, value):
        """Append a header without passing it through the policy."""
        self._fields.append((name, value))

    def raw_items(self):
        return iter(self._fields.copy())

    def get_all(self, name, failobj=None):
        """Every header called *name*, in order, or *failobj*."""
        key = name.lower()
        fetch = self.policy.header_fetch_parse
        found = [fetch(k, v) for k, v in self._fields if k.lower() == key]
        return found or failobj

    def add_header(self, _name, _value, **_params):
        """Append a header with parameters: keyword underscores become
        dashes, a None value writes the bare name, a triple or non-ASCII
        text is written in RFC 2231 form."""
        parts = [] if _value is None else [_value]
        for key, val in _params.items():
            parts.append(_param_text(key.replace("_", "-"), val))
        self._fields.append(self.policy.header_store_parse(
            _name, "; ".join(parts)))

    def replace_header(self, _name, _value):
        """Replace the first header called *_name*, keeping its place;
        KeyError when there is none."""
        key = _name.lower()
        for i, (k, _) in enumerate(self._fields):
            if k.lower() == key:
                self._fields[i] = self.policy.header_store_parse(k, _value)
                return
        raise KeyError(_name)

    # ---- content type and parameters ------------------------------------------

    def get_content_type(self):
        """The lower-cased maintype/subtype; the default type without a
        Content-Type header, text/plain when the header is malformed."""
        missing = object()
        value = self.get("content-type", missing)
        if value is missing:
            return self.get_default_type()
        ctype = _split_params(str(value))[0][0].lower()
        if ctype.count("/") != 1:
            return "text/plain"
        return ctype

    def get_content_maintype(self):
        return self.get_content_type().split("/")[0]

    def get_content_subtype(self):
        return self.get_content_type().split("/")[1]

    def get_default_type(self):
        return self._fallback_type

    def set_default_type(self, ctype):
        """Set the type reported when there is no Content-Type header."""
        self._fallback_type = ctype

    def _decoded_params(self, header):
        missing = object()
        value = self.get(header, missing)
        if value is missing:
            return None
        return utils.decode_params(_split_params(str(value)))

    def get_params(self, failobj=None, header="content-type", unquote=True):
        """The header's parameters as (name, value) pairs, the first being
        the main value with ''; *failobj* without the header."""
        params = self._decoded_params(header)
        if params is None:
            return failobj
        if unquote:
            return [(k, _unquote_param(v)) for k, v in params]
        return params

    def get_param(self, param, failobj=None, header="content-type",
                  unquote=True):
        """The value of parameter *param* of *header*: a str, or a
        (charset, language, value) triple for RFC 2231 values."""
        params = self._decoded_params(header)
        if params is None:
            return failobj
        key = param.lower()
        for k, v in params[1:]:
            if k.lower() == key:
                return _unquote_param(v) if unquote else v
        return failobj

    def _store_params(self, header, params, replace=False):
        text = "; ".join(_param_text(k, v, q) for k, v, q in params)
        if text == self.get(header):
            return
        if replace:
            self.replace_header(header, text)
        else:
            del self[header]
            self[header] = text

    def set_param(self, param, value, header="Content-Type", requote=True,
                  charset=None, language="", replace=False):
        """Set parameter *param* of *header* (added with text/plain as its
        value when it is a missing Content-Type)."""
        if not isinstance(value, tuple) and charset:
            value = (charset, language, value)
        if header not in self and header.lower() == "content-type":
            current = "text/plain"
        else:
            current = self.get(header)
        if self.get_param(param, header=header) is None:
            added = _param_text(param, value, requote)
            text = added if not current else "%s; %s" % (current, added)
            if text != self.get(header):
                if replace:
                    self.replace_header(header, text)
                else:
                    del self[header]
                    self[header] = text
            return
        key = param.lower()
        params = []
        for k, v in self.get_params(header=header, unquote=requote):
            if k.lower() == key:
                v, k = value, param
            params.append((k, v, requote))
        params[0] = (params[0][0], "", False)
        self._store_params(header, params, replace)

    def del_param(self, param, header="content-type", requote=True):
        """Remove parameter *param* from *header*."""
        if header not in self:
            return
        key = param.lower()
        params = [(k, v, requote) for k, v in
                  self.get_params(header=header, unquote=requote)
                  if k.lower() != key]
        params[0] = (params[0][0], "", False)
        self._store_params(header, params)

    def set_type(self, type, header="Content-Type", requote=True):
        """Set the main value of *header* (a maintype/subtype), keeping
        its parameters."""
        if type.count("/") != 1:
            raise ValueError
        if header.lower() == "content-type":
            del self["mime-version"]
            self["MIME-Version"] = "1.0"
        if header not in self:
            self[header] = type
            return
        params = self.get_params(header=header, unquote=requote)
        del self[header]
        self[header] = type
        for k, v in params[1:]:
            self.set_param(k, v, header, requote)

    def get_filename(self, failobj=None):
        """The filename parameter of Content-Disposition, else the name
        parameter of Content-Type, else *failobj*."""
        missing = object()
        name = self.get_param("filename", missing, "content-disposition")
        if name is missing:
            name = self.get_param("name", missing, "content-type")
        if name is missing:
            return failobj
        return utils.collapse_rfc2231_value(name).strip()

    def get_boundary(self, failobj=None):
        """The boundary parameter of Content-Type, or *failobj*."""
        missing = object()
        value = self.get_param("boundary", missing)
        if value is missing:
            return failobj
        return utils.collapse_rfc2231_value(value).rstrip()

    def set_boundary(self, boundary):
        """Set the boundary parameter, keeping the header in its place;
        HeaderParseError without a Content-Type header."""
        key = "content-type"
        places = [i for i, (k, _) in enumerate(self._fields)
                  if k.lower() == key]
        if not places:
            raise errors.HeaderParseError("No Content-Type header found")
        params = _split_params(str(self.get(key)))
        out = [params[0][0]]
        seen = False
        for k, raw in params[1:]:
            if k == "boundary":
                if not seen:
                    out.append('boundary="%s"' % utils.quote(boundary))
                    seen = True
            else:
                out.append("%s=%s" % (k, raw) if raw else k)
        if not seen:
            out.append('boundary="%s"' % utils.quote(boundary))
        text = "; ".join(out)
        for i in places:
            name = self._fields[i][0]
            self._fields[i] = self.policy.header_store_parse(name, text)

    def get_content_charset(self, failobj=None):
        """The lower-cased charset parameter of Content-Type, or
        *failobj*."""
        missing = object()
        charset = self.get_param("charset", missing)
        if charset is missing:
            return failobj
        if isinstance(charset, tuple):
            enc = charset[0] or "us-ascii"
            try:
                charset = utils.unquote(charset[2]).encode("latin-1").decode(
                    enc)
            except (LookupError, UnicodeError):
                charset = charset[2]
        try:
            charset.encode("us-ascii")
        except UnicodeError:
            return failobj
        return charset.lower()

    def get_charsets(self, failobj=None):
        """The content charset of this message and each sub-part."""
        return [part.get_content_charset(failobj) for part in self.walk()]

    def get_content_disposition(self):
        """"inline", "attachment" or another lower-cased disposition, or
        None without the header."""
        value = self.get("content-disposition")
        if value is None:
            return None
        return _split_params(str(value))[0][0].lower()

    def walk(self):
        """This message and every part below it, depth first."""
        yield self
        if self.is_multipart():
            for part in self.get_payload():
                yield from part.walk()


class MIMEPart(Message):
    """A message part with the content-manager API; its policy defaults
    to email.policy.default."""

    def __init__(self, policy=None):
        if policy is None:
            from email.policy import default
            policy = default
        super().__init__(policy)

    def as_string(self, unixfrom=False, maxheaderlen=None, policy=None):
        policy = self.policy if policy is None else policy
        if maxheaderlen is None:
            maxheaderlen = policy.max_line_length
        return super().as_string(unixfrom, maxheaderlen, policy)

    def __str__(self):
        return self.as_string(policy=self.policy.clone(utf8=True))

    def is_attachment(self):
        """True when Content-Disposition says "attachment"."""
        return self.get_content_disposition() == "attachment"

    def _body_candidates(self, prefs, out):
        if self.is_attachment():
            return
        main, sub = self.get_content_type().split("/")
        if main == "text":
            if sub in prefs:
                out.append((prefs.index(sub), self))
            return
        if main != "multipart" or not self.is_multipart():
            return
        if sub == "related":
            if "related" in prefs:
                out.append((prefs.index("related"), self))
            root = self._related_root()
            if root is not None:
                root._body_candidates(prefs, out)
            return
        for part in self.iter_parts():
            part._body_candidates(prefs, out)

    def _related_root(self):
        parts = self.get_payload()
        if not parts:
            return None
        start = self.get_param("start")
        if start:
            for part in parts:
                if part.get("content-id") == start:
                    return part
        return parts[0]

    def get_body(self, preferencelist=("related", "html", "plain")):
        """The best "body" part: the first text/plain, text/html or
        multipart/related part by the order of *preferencelist*."""
        found = []
        self._body_candidates(list(preferencelist), found)
        if not found:
            return None
        best = min(rank for rank, _ in found)
        for rank, part in found:
            if rank == best:
                return part

    _BODY_TYPES = {("text", "plain"), ("text", "html"),
                   ("multipart", "related"), ("multipart", "alternative")}

    def iter_attachments(self):
        """The direct sub-parts that are not the body."""
        main, sub = self.get_content_type().split("/")
        if main != "multipart" or sub == "alternative":
            return
        payload = self.get_payload()
        if not isinstance(payload, list):
            return
        parts = list(payload)
        if sub == "related":
            root = self._related_root()
            for part in parts:
                if part is not root:
                    yield part
            return
        seen = set()
        for part in parts:
            key = tuple(part.get_content_type().split("/"))
            if key in self._BODY_TYPES and not part.is_attachment() and \
                    key not in seen:
                seen.add(key)
                continue
            yield part

    def iter_parts(self):
        """The direct sub-parts (none for a non-multipart)."""
        if self.is_multipart():
            yield from self.get_payload()

    def get_content(self, *args, content_manager=None, **kw):
        if content_manager is None:
            content_manager = self.policy.content_manager
        return content_manager.get_content(self, *args, **kw)

    def set_content(self, *args, content_manager=None, **kw):
        if content_manager is None:
            content_manager = self.policy.content_manager
        content_manager.set_content(self, *args, **kw)

    _CONVERSIONS = {"related": ("",),
                    "alternative": ("", "related"),
                    "mixed": ("", "related", "alternative")}

    def _become_multipart(self, subtype, boundary):
        main = self.get_content_maintype()
        current = self.get_content_subtype() if main == "multipart" else ""
        if current not in self._CONVERSIONS[subtype]:
            raise ValueError("Cannot convert {} to {}".format(
                current or "non-multipart", subtype))
        kept = []
        moved = []
        for name, value in self._fields:
            if name.lower().startswith("content-"):
                moved.append((name, value))
            else:
                kept.append((name, value))
        if moved or self._body is not None:
            inner = type(self)(policy=self.policy)
            inner._fields = moved
            inner._body = self._body
            self._body = [inner]
        else:
            self._body = []
        self._fields = kept
        self["Content-Type"] = "multipart/" + subtype
        if boundary is not None:
            self.set_param("boundary", boundary)

    def make_related(self, boundary=None):
        """Turn a non-multipart into multipart/related."""
        self._become_multipart("related", boundary)

    def make_alternative(self, boundary=None):
        """Turn a non-multipart or multipart/related into
        multipart/alternative."""
        self._become_multipart("alternative", boundary)

    def make_mixed(self, boundary=None):
        """Turn a non-multipart, multipart/related or
        multipart/alternative into multipart/mixed."""
        self._become_multipart("mixed", boundary)

    def _add_part(self, subtype, disposition, args, kw):
        if self.get_content_maintype() != "multipart" or \
                self.get_content_subtype() != subtype:
            self._become_multipart(subtype, None)
        part = type(self)(policy=self.policy)
        part.set_content(*args, **kw)
        if disposition and "content-disposition" not in part:
            part["Content-Disposition"] = disposition
        self.attach(part)

    def add_related(self, *args, **kw):
        """Add a part made by set_content to a multipart/related."""
        self._add_part("related", "inline", args, kw)

    def add_alternative(self, *args, **kw):
        """Add a part made by set_content to a multipart/alternative."""
        self._add_part("alternative", None, args, kw)

    def add_attachment(self, *args, **kw):
        """Add an attachment part made by set_content to a
        multipart/mixed."""
        self._add_part("mixed", "attachment", args, kw)

    def clear(self):
        """Remove every header and the payload."""
        self._fields = []
        self._body = None

    def clear_content(self):
        """Remove the Content-* headers and the payload."""
        self._fields = [(n, v) for n, v in self._fields
                        if not n.lower().startswith("content-")]
        self._body = None


class EmailMessage(MIMEPart):
    """A whole message: set_content also adds MIME-Version."""

    def set_content(self, *args, **kw):
        super().set_content(*args, **kw)
        if "MIME-Version" not in self:
            self["MIME-Version"] = "1.0"
