"""The euc_jp codec (Japanese, EUC-JP), over _codecs_jp."""

import _codecs_jp
from encodings import _multibyte

_native = _codecs_jp.getcodec("euc_jp")
_multibyte.define(globals(), _native, "euc_jp")
