"""Functions that give a message's payload a Content-Transfer-Encoding."""

# Each encoder reads the payload as bytes, replaces it with the encoded
# text and sets the header.

from email import _wordcodec as _wc
import binascii

__all__ = ["encode_7or8bit", "encode_base64", "encode_noop", "encode_quopri"]


def _payload_bytes(msg):
    data = msg.get_payload(decode=True)
    return b"" if data is None else data


def encode_base64(msg):
    """Base64-encode the payload and set Content-Transfer-Encoding."""
    data = _payload_bytes(msg)
    text = _wc.base64_body(data)
    if text and not data.endswith(b"\n"):
        text = text[:-1]
    msg.set_payload(text)
    msg["Content-Transfer-Encoding"] = "base64"


def encode_quopri(msg):
    """Quoted-printable-encode the payload and set the header."""
    data = _payload_bytes(msg)
    enc = binascii.b2a_qp(data, quotetabs=True).replace(b" ", b"=20")
    msg.set_payload(enc.decode("ascii"))
    msg["Content-Transfer-Encoding"] = "quoted-printable"


def encode_7or8bit(msg):
    """Set Content-Transfer-Encoding to 7bit or 8bit; the payload stays."""
    data = msg.get_payload(decode=True)
    if data is None:
        msg["Content-Transfer-Encoding"] = "7bit"
        return
    try:
        data.decode("ascii")
    except UnicodeError:
        msg["Content-Transfer-Encoding"] = "8bit"
    else:
        msg["Content-Transfer-Encoding"] = "7bit"
    if not isinstance(msg.get_payload(), str):
        msg.set_payload(data)


def encode_noop(msg):
    """Leave the payload and headers as they are."""
