"""The hex codec: each byte as two lower-case hexadecimal digits, and back
(either case accepted)."""

import binascii
from ._bytes_codec import define

define(globals(), "hex", binascii.b2a_hex, binascii.a2b_hex)
