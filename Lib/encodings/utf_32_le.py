"""The utf-32-le codec."""

import _codecs
from ._unicode import final_flag_codec, _export

_export(globals(), final_flag_codec("utf-32-le", _codecs.utf_32_le_encode,
                                    _codecs.utf_32_le_decode))
