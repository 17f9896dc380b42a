"""The base64 codec: bytes to MIME base64 lines (76 characters each, every
line ended by a newline) and back."""

import binascii
from ._bytes_codec import define

# 57 input bytes fill one 76-character output line.
_LINE_BYTES = 57


def _to_base64(data):
    view = memoryview(data).cast("B")
    return b"".join(binascii.b2a_base64(view[at:at + _LINE_BYTES])
                    for at in range(0, len(view), _LINE_BYTES))


def _from_base64(data):
    return binascii.a2b_base64(data)


define(globals(), "base64", _to_base64, _from_base64)
