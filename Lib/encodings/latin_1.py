"""The iso8859-1 (Latin-1) codec: each byte is the code point of the same
value."""

import _codecs
from ._unicode import stateless_codec, _export

_export(globals(), stateless_codec("iso8859-1", _codecs.latin_1_encode,
                                   _codecs.latin_1_decode))
