"""The gb2312 codec (simplified Chinese, EUC form of GB 2312), over _codecs_cn."""

import _codecs_cn
from encodings import _multibyte

_native = _codecs_cn.getcodec("gb2312")
_multibyte.define(globals(), _native, "gb2312")
