"""The unicode-escape codec."""

import _codecs
from ._unicode import stateless_codec, _export

_export(globals(), stateless_codec("unicode-escape", _codecs.unicode_escape_encode,
                                   _codecs.unicode_escape_decode, escapes=True))
