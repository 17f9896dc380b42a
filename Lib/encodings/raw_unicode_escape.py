"""The raw-unicode-escape codec."""

import _codecs
from ._unicode import stateless_codec, _export

_export(globals(), stateless_codec("raw-unicode-escape", _codecs.raw_unicode_escape_encode,
                                   _codecs.raw_unicode_escape_decode, escapes=True))
