"""The iso2022_jp_ext codec (Japanese, ISO-2022-JP with JIS X 0201 Katakana), over _codecs_iso2022."""

import _codecs_iso2022
from encodings import _multibyte

_native = _codecs_iso2022.getcodec("iso2022_jp_ext")
_multibyte.define(globals(), _native, "iso2022_jp_ext")
