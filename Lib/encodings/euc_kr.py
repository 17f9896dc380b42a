"""The euc_kr codec (Korean, EUC-KR), over _codecs_kr."""

import _codecs_kr
from encodings import _multibyte

_native = _codecs_kr.getcodec("euc_kr")
_multibyte.define(globals(), _native, "euc_kr")
