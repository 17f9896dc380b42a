"""The utf-16-le codec."""

import _codecs
from ._unicode import final_flag_codec, _export

_export(globals(), final_flag_codec("utf-16-le", _codecs.utf_16_le_encode,
                                    _codecs.utf_16_le_decode))
