"""The iso2022_kr codec (Korean, ISO-2022-KR), over _codecs_iso2022."""

import _codecs_iso2022
from encodings import _multibyte

_native = _codecs_iso2022.getcodec("iso2022_kr")
_multibyte.define(globals(), _native, "iso2022_kr")
