"""The gbk codec (simplified Chinese, GBK), over _codecs_cn."""

import _codecs_cn
from encodings import _multibyte

_native = _codecs_cn.getcodec("gbk")
_multibyte.define(globals(), _native, "gbk")
