"""The gb18030 codec (Chinese, GB 18030), over _codecs_cn."""

import _codecs_cn
from encodings import _multibyte

_native = _codecs_cn.getcodec("gb18030")
_multibyte.define(globals(), _native, "gb18030")
