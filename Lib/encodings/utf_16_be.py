"""The utf-16-be codec."""

import _codecs
from ._unicode import final_flag_codec, _export

_export(globals(), final_flag_codec("utf-16-be", _codecs.utf_16_be_encode,
                                    _codecs.utf_16_be_decode))
