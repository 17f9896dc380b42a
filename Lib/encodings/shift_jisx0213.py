"""The shift_jisx0213 codec (Japanese, Shift_JIS with JIS X 0213:2000), over _codecs_jp."""

import _codecs_jp
from encodings import _multibyte

_native = _codecs_jp.getcodec("shift_jisx0213")
_multibyte.define(globals(), _native, "shift_jisx0213")
