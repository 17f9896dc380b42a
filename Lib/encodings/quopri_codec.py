"""The quopri codec: MIME quoted-printable, with spaces and tabs always
quoted, and back."""

import binascii
from ._bytes_codec import define


def _to_quoted(data):
    return binascii.b2a_qp(data, quotetabs=True)


define(globals(), "quopri", _to_quoted, binascii.a2b_qp)
