"""The hz codec (simplified Chinese, HZ), over _codecs_cn."""

import _codecs_cn
from encodings import _multibyte

_native = _codecs_cn.getcodec("hz")
_multibyte.define(globals(), _native, "hz")
