"""Content managers: the handlers behind EmailMessage.get_content and
set_content."""

# A ContentManager holds two tables.  Readers are keyed by
# "maintype/subtype", then "maintype", then "" (the catch-all); writers
# by the class of the object being stored (the class itself or its
# dotted, qualified or plain name), searched along the class's MRO.
# raw_data_manager fills them with the handlers defined below, which
# share _finish (disposition, filename, Content-ID, extra parameters).

import binascii

from email import _wordcodec as _wc

__all__ = ["ContentManager", "raw_data_manager"]


class ContentManager:
    """Dispatches get_content and set_content calls to handlers."""

    def __init__(self):
        self.get_handlers = {}
        self.set_handlers = {}

    def add_get_handler(self, key, handler):
        """Use *handler* for get_content on parts whose type is *key*
        ("maintype/subtype" or "maintype")."""
        self.get_handlers[key] = handler

    def get_content(self, msg, *args, **kw):
        ctype = msg.get_content_type()
        for key in (ctype, msg.get_content_maintype(), ""):
            handler = self.get_handlers.get(key)
            if handler is not None:
                return handler(msg, *args, **kw)
        raise KeyError(ctype)

    def add_set_handler(self, typekey, handler):
        """Use *handler* for set_content with objects of *typekey* (a
        class or a class name)."""
        self.set_handlers[typekey] = handler

    def set_content(self, msg, obj, *args, **kw):
        if msg.get_content_maintype() == "multipart":
            raise TypeError("set_content not valid on multipart")
        handler = self._writer_for(obj)
        msg.clear_content()
        handler(msg, obj, *args, **kw)

    def _writer_for(self, obj):
        table = self.set_handlers
        for cls in type(obj).__mro__:
            for key in (cls, cls.__module__ + "." + cls.__qualname__,
                        cls.__qualname__, cls.__name__):
                if key in table:
                    return table[key]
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


raw_data_manager.add_get_handler("text", _read_text)
for _main in ("audio", "image", "video", "application", "message"):
    raw_data_manager.add_get_handler(_main, _read_bytes)
raw_data_manager.add_get_handler("message/rfc822", _read_message)

# ---- writers -----------------------------------------------------------------

def _start(msg, maintype, subtype, headers):
    msg["Content-Type"] = "/".join((maintype, subtype))
    for header in headers or ():
        if not hasattr(header, "name"):
            name, sep, value = header.partition(":")
            if not sep:
                raise ValueError("Invalid header: {}".format(header))
            header = msg.policy.header_factory(name.strip(), value.strip())
            for flaw in header.defects:
                msg.policy.handle_defect(msg, flaw)
        msg[header.name] = header


def _finish(msg, disposition, filename, cid, params):
    if disposition is None and filename is not None:
        disposition = "attachment"
    if disposition is not None:
        msg["Content-Disposition"] = disposition
    if filename is not None:
        msg.set_param("filename", filename, header="Content-Disposition",
                      replace=True)
    if cid is not None:
        msg["Content-ID"] = cid
    for key, value in (params or {}).items():
        msg.set_param(key, value, replace=True)


def _choose_text_cte(lines, policy):
    """7bit or 8bit when the lines fit, else the shorter of
    quoted-printable and base64."""
    longest = max((len(x) for x in lines), default=0)
    data = b"".join(lines)
    if longest <= policy.max_line_length if policy.max_line_length else True:
        if data.isascii():
            return "7bit"
        if policy.cte_type == "8bit":
            return "8bit"
    qp = _wc.qp_body(data)
    b64 = _wc.base64_body(data)
    return "base64" if len(b64) < len(qp) else "quoted-printable"


def _set_text(msg, string, subtype="plain", charset="utf-8", cte=None,
              disposition=None, filename=None, cid=None, params=None,
              headers=None):
    from email.charset import Charset
    _start(msg, "text", subtype, headers)
    charset = Charset(charset).get_output_charset()
    msg.set_param("charset", charset, replace=True)
    codec = "utf-8" if charset in ("us-ascii", "utf-8") else charset
    lines = [(x + "\n").encode(codec, "surrogateescape")
             for x in string.splitlines()]
    if cte is None:
        cte = _choose_text_cte([x[:-1] for x in lines], msg.policy)
    data = b"".join(lines)
    if cte == "7bit":
        payload = data.decode("ascii")
    elif cte in ("8bit", "binary"):
        payload = data.decode("ascii", "surrogateescape")
    elif cte == "quoted-printable":
        payload = _wc.qp_body(data)
    elif cte == "base64":
        payload = _wc.base64_body(data)
    else:
        raise ValueError("Unknown content transfer encoding {}".format(cte))
    msg.set_payload(payload)
    msg["Content-Transfer-Encoding"] = cte
    _finish(msg, disposition, filename, cid, params)


def _set_bytes(msg, data, maintype, subtype, cte="base64", disposition=None,
               filename=None, cid=None, params=None, headers=None):
    _start(msg, maintype, subtype, headers)
    data = bytes(data)
    if cte == "base64":
        payload = _wc.base64_body(data)
    elif cte == "quoted-printable":
        payload = binascii.b2a_qp(data, istext=False).decode("ascii")
    elif cte == "7bit":
        payload = data.decode("ascii")
    elif cte in ("8bit", "binary"):
        payload = data.decode("ascii", "surrogateescape")
    else:
        raise ValueError("Unknown content transfer encoding {}".format(cte))
    msg.set_payload(payload)
    msg["Content-Transfer-Encoding"] = cte
    _finish(msg, disposition, filename, cid, params)


def _set_message(msg, message, subtype="rfc822", cte=None, disposition=None,
                 filename=None, cid=None, params=None, headers=None):
    if subtype == "partial":
        raise ValueError("message/partial is not supported for Message "
                         "objects")
    if subtype == "rfc822":
        if cte not in (None, "7bit", "8bit", "binary"):
            raise ValueError("message/rfc822 parts do not support cte={}"
                             .format(cte))
        if cte is None:
            cte = "8bit"
    elif subtype == "external-body":
        if cte not in (None, "7bit"):
            raise ValueError("message/external-body parts do not support "
                             "cte={}".format(cte))
        if cte is None:
            cte = "7bit"
    _start(msg, "message", subtype, headers)
    msg.set_payload([message])
    if cte is not None:
        msg["Content-Transfer-Encoding"] = cte
    _finish(msg, disposition, filename, cid, params)


raw_data_manager.add_set_handler(str, _set_text)
for _kind in (bytes, bytearray, memoryview):
    raw_data_manager.add_set_handler(_kind, _set_bytes)
raw_data_manager.add_set_handler("email.message.Message", _set_message)
