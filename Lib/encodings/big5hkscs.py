"""The big5hkscs codec (traditional Chinese, Big5 with HKSCS), over _codecs_hk."""

import _codecs_hk
from encodings import _multibyte

_native = _codecs_hk.getcodec("big5hkscs")
_multibyte.define(globals(), _native, "big5hkscs")
