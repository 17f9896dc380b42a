"""The cp949 codec (Korean, Unified Hangul Code), over _codecs_kr."""

import _codecs_kr
from encodings import _multibyte

_native = _codecs_kr.getcodec("cp949")
_multibyte.define(globals(), _native, "cp949")
