"""The big5 codec (traditional Chinese, Big5), over _codecs_tw."""

import _codecs_tw
from encodings import _multibyte

_native = _codecs_tw.getcodec("big5")
_multibyte.define(globals(), _native, "big5")
