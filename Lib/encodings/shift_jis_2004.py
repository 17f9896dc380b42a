"""The shift_jis_2004 codec (Japanese, Shift_JIS with JIS X 0213:2004), over _codecs_jp."""

import _codecs_jp
from encodings import _multibyte

_native = _codecs_jp.getcodec("shift_jis_2004")
_multibyte.define(globals(), _native, "shift_jis_2004")
