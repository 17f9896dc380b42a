"""The utf-32 codec: a byte order mark first, then the machine's order,
when encoding; the order of the mark read (little-endian without one) when
decoding."""

from ._unicode import bom_codec, _export

_export(globals(), bom_codec(32))
