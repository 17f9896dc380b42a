"""The cp950 codec (traditional Chinese, Windows code page 950), over _codecs_tw."""

import _codecs_tw
from encodings import _multibyte

_native = _codecs_tw.getcodec("cp950")
_multibyte.define(globals(), _native, "cp950")
