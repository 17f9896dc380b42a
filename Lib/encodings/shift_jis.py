"""The shift_jis codec (Japanese, Shift_JIS), over _codecs_jp."""

import _codecs_jp
from encodings import _multibyte

_native = _codecs_jp.getcodec("shift_jis")
_multibyte.define(globals(), _native, "shift_jis")
