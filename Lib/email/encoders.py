"""Functions that give a message's payload a Content-Transfer-Encoding."""

# encode_base64 and encode_quopri replace the payload with its encoded
# text, encode_7or8bit only looks at it; each then adds the header.  None
# of them applies to a multipart message, whose parts are encoded one by
# one: they raise TypeError for one.

import binascii

from email import _wordcodec as _wc

__all__ = ["encode_7or8bit", "encode_base64", "encode_noop", "encode_quopri"]


def _octets_of(msg):
    """The payload as bytes (empty when there is none)."""
    if msg.is_multipart():
        raise TypeError("a multipart message has no payload of its own to"
                        " encode; encode its parts")
    data = msg.get_payload(decode=True)
    return data or b""


def _label(msg, cte, text=None):
    if text is not None:
        msg.set_payload(text)
    msg["Content-Transfer-Encoding"] = cte


def encode_base64(msg):
    """Replace the payload with its base64 text (lines of 76 characters,
    each ending in a newline) and set Content-Transfer-Encoding."""
    _label(msg, "base64", _wc.base64_body(_octets_of(msg)))


def encode_quopri(msg):
    """Quoted-printable-encode the payload, every blank included, and set
    Content-Transfer-Encoding."""
    data = _octets_of(msg)
    _label(msg, "quoted-printable",
           binascii.b2a_qp(data, quotetabs=True).decode("ascii"))


def encode_7or8bit(msg):
    """Set Content-Transfer-Encoding to 7bit or 8bit as the payload is
    ASCII or not; the payload stays as it is."""
    _label(msg, "7bit" if _octets_of(msg).isascii() else "8bit")


def encode_noop(msg):
    """Leave the payload and headers as they are."""
