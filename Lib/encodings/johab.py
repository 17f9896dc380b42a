"""The johab codec (Korean, Johab), over _codecs_kr."""

import _codecs_kr
from encodings import _multibyte

_native = _codecs_kr.getcodec("johab")
_multibyte.define(globals(), _native, "johab")
