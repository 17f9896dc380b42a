"""The utf-7 codec."""

import _codecs
from ._unicode import final_flag_codec, _export

_export(globals(), final_flag_codec("utf-7", _codecs.utf_7_encode,
                                    _codecs.utf_7_decode))
