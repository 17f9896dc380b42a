"""The utf-32-be codec."""

import _codecs
from ._unicode import final_flag_codec, _export

_export(globals(), final_flag_codec("utf-32-be", _codecs.utf_32_be_encode,
                                    _codecs.utf_32_be_decode))
