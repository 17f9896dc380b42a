"""The cp932 codec (Japanese, Windows code page 932), over _codecs_jp."""

import _codecs_jp
from encodings import _multibyte

_native = _codecs_jp.getcodec("cp932")
_multibyte.define(globals(), _native, "cp932")
