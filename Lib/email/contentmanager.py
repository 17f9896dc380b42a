"""Content managers: the handlers behind EmailMessage.get_content and
set_content."""

# A ContentManager keeps one table of handlers keyed by (direction, key):
# ("read", "maintype/subtype" or "maintype" or "") for get_content, tried
# from the most to the least precise, and ("write", class or class name)
# for set_content, where the name may be dotted, qualified or plain and
# the classes of the object's MRO are tried in order.
#
# The writers of raw_data_manager each turn their object into a _Body
# (payload, transfer encoding, Content-Type value and parameters) and
# hand it to _write_part, which lays the part out in one fixed header
# order: Content-Type, extra headers, Content-Transfer-Encoding,
# Content-Disposition, Content-ID.

import binascii

from email import _wordcodec as _wc

__all__ = ["ContentManager", "raw_data_manager"]


class ContentManager:
    """Dispatches get_content and set_content calls to handlers."""

    def __init__(self):
        self._handlers = {}

    def add_get_handler(self, key, handler):
        """Use *handler* for get_content on parts whose type is *key*
        ("maintype/subtype" or "maintype")."""
        self._handlers["read", key] = handler

    def get_content(self, msg, *args, **kw):
        ctype = msg.get_content_type()
        for key in (ctype, msg.get_content_maintype(), ""):
            handler = self._handlers.get(("read", key))
            if handler is not None:
                return handler(msg, *args, **kw)
        raise KeyError(ctype)

    def add_set_handler(self, typekey, handler):
        """Use *handler* for set_content with objects of *typekey* (a
        class or a class name)."""
        self._handlers["write", typekey] = handler

    def set_content(self, msg, obj, *args, **kw):
        if msg.get_content_maintype() == "multipart":
            raise TypeError("set_content not valid on multipart")
        handler = self._writer_for(obj)
        msg.clear_content()
        handler(msg, obj, *args, **kw)

    def _writer_for(self, obj):
        for cls in type(obj).__mro__:
            dotted = cls.__module__ + "." + cls.__qualname__
            for key in (cls, dotted, cls.__qualname__, cls.__name__):
                handler = self._handlers.get(("write", key))
                if handler is not None:
                    return handler
        # Last, a handler for any object at all, if one was given.
        handler = self._handlers.get(("write", None))
        if handler is not None:
            return handler
        cls = type(obj)
        raise KeyError(cls.__module__ + "." + cls.__qualname__)


raw_data_manager = ContentManager()

# ---- readers -----------------------------------------------------------------

def _read_text(msg, errors="replace"):
    data = msg.get_payload(decode=True)
    charset = msg.get_param("charset", "ascii")
    if not isinstance(charset, str):
        charset = "ascii"
    try:
        return data.decode(charset, errors)
    except LookupError:
        return data.decode("utf-8", errors)


def _read_bytes(msg):
    return msg.get_payload(decode=True)


def _read_message(msg):
    return msg.get_payload(0)


for _key, _reader in (("text", _read_text), ("message/rfc822", _read_message),
                      ("audio", _read_bytes), ("image", _read_bytes),
                      ("video", _read_bytes), ("application", _read_bytes),
                      ("message", _read_bytes)):
    raw_data_manager.add_get_handler(_key, _reader)

# ---- writers -----------------------------------------------------------------

# How a body of bytes is written under each transfer encoding: function of
# (data, is_text) giving the payload str.  Text keeps its line breaks as
# line breaks under quoted-printable; other data has every byte, CR and
# LF included, encoded.
_BODY_FORMS = {
    "7bit": lambda data, is_text: data.decode("ascii"),
    "8bit": lambda data, is_text: data.decode("ascii", "surrogateescape"),
    "binary": lambda data, is_text: data.decode("ascii", "surrogateescape"),
    "base64": lambda data, is_text: _wc.base64_body(data),
    "quoted-printable": lambda data, is_text: (
        _wc.qp_body(data) if is_text else
        binascii.b2a_qp(data, quotetabs=False, istext=False).decode("ascii")),
}


def _encoded(data, cte, is_text):
    form = _BODY_FORMS.get(cte)
    if form is None:
        raise ValueError("Unknown content transfer encoding {}".format(cte))
    return form(data, is_text)


class _Body:
    """What a writer produced: the Content-Type value and its parameters
    (name, value pairs), the payload and its transfer encoding (None when
    the part gets no Content-Transfer-Encoding header)."""

    def __init__(self, ctype, payload, cte, type_params=()):
        self.ctype = ctype
        self.payload = payload
        self.cte = cte
        self.type_params = type_params


def _header_object(msg, line):
    """A header object for the "Name: value" string *line*; its defects
    go to the message's policy."""
    name, colon, value = line.partition(":")
    if not colon:
        raise ValueError("Invalid header: {}".format(line))
    header = msg.policy.header_factory(name.strip(), value.strip())
    for flaw in header.defects:
        msg.policy.handle_defect(msg, flaw)
    return header


def _write_part(msg, body, headers, disposition, filename, cid, params):
    msg["Content-Type"] = body.ctype
    for header in headers or ():
        if not hasattr(header, "name"):
            header = _header_object(msg, header)
        msg[header.name] = header
    for key, value in body.type_params:
        msg.set_param(key, value, replace=True)
    msg.set_payload(body.payload)
    if body.cte is not None:
        msg["Content-Transfer-Encoding"] = body.cte
    if filename is not None:
        # A file name makes the part an attachment unless told otherwise.
        from email.message import _param_text
        disposition = "{}; {}".format(disposition or "attachment",
                                      _param_text("filename", filename))
    if disposition is not None:
        msg["Content-Disposition"] = disposition
    if cid is not None:
        msg["Content-ID"] = cid
    for key, value in (params or {}).items():
        msg.set_param(key, value, replace=True)


def _text_cte(data, policy):
    """7bit or 8bit when every line of *data* fits the policy's line
    length and the policy allows it; otherwise whichever of base64 and
    quoted-printable comes out shorter (quoted-printable on a tie)."""
    limit = policy.max_line_length
    fits = not limit or all(len(line) <= limit
                            for line in data.split(b"\n"))
    if fits and data.isascii():
        return "7bit"
    if fits and policy.cte_type == "8bit":
        return "8bit"
    as_qp = _wc.qp_body(data)
    if len(_wc.base64_body(data)) < len(as_qp):
        return "base64"
    return "quoted-printable"


def _set_text(msg, string, subtype="plain", charset="utf-8", cte=None,
              disposition=None, filename=None, cid=None, params=None,
              headers=None):
    from email.charset import Charset
    charset = Charset(charset).get_output_charset()
    codec = "utf-8" if charset in ("us-ascii", "utf-8") else charset
    # Every line, the last one included, ends with a newline.
    data = "".join(line + "\n" for line in string.splitlines()).encode(
        codec, "surrogateescape")
    if cte is None:
        cte = _text_cte(data, msg.policy)
    body = _Body("text/" + subtype, _encoded(data, cte, True), cte,
                 [("charset", charset)])
    _write_part(msg, body, headers, disposition, filename, cid, params)


def _set_bytes(msg, data, maintype, subtype, cte="base64", disposition=None,
               filename=None, cid=None, params=None, headers=None):
    body = _Body(maintype + "/" + subtype, _encoded(bytes(data), cte, False),
                 cte)
    _write_part(msg, body, headers, disposition, filename, cid, params)


# For each message subtype: the transfer encodings it allows and the one
# it gets when none is asked for.  Other subtypes take any encoding and
# get no header unless one is asked for.
_MESSAGE_CTES = {
    "rfc822": (("7bit", "8bit", "binary"), "8bit"),
    "external-body": (("7bit",), "7bit"),
}


def _set_message(msg, message, subtype="rfc822", cte=None, disposition=None,
                 filename=None, cid=None, params=None, headers=None):
    if subtype == "partial":
        raise ValueError("message/partial is not supported for Message "
                         "objects")
    if subtype in _MESSAGE_CTES:
        allowed, usual = _MESSAGE_CTES[subtype]
        if cte is None:
            cte = usual
        elif cte not in allowed:
            raise ValueError("message/{} parts do not support cte={}"
                             .format(subtype, cte))
    body = _Body("message/" + subtype, [message], cte)
    _write_part(msg, body, headers, disposition, filename, cid, params)


# Message is given by name so that loading this module does not load
# email.message.
for _key, _writer in ((str, _set_text), (bytes, _set_bytes),
                      (bytearray, _set_bytes), (memoryview, _set_bytes),
                      ("email.message.Message", _set_message)):
    raw_data_manager.add_set_handler(_key, _writer)
