"""The uu codec: uuencoded data framed by a "begin 666 <data>" line and an
"end" line, and back (text before the begin line is skipped)."""

import binascii
from ._bytes_codec import define

# One uuencoded line carries at most 45 bytes.
_LINE_BYTES = 45


def _to_uu(data):
    view = memoryview(data).cast("B")
    lines = [b"begin 666 <data>\n"]
    for at in range(0, len(view), _LINE_BYTES):
        lines.append(binascii.b2a_uu(view[at:at + _LINE_BYTES]))
    lines.append(b" \nend\n")
    return b"".join(lines)


def _body_line(line):
    """The bytes of one encoded line. The first character gives the count,
    so anything an encoder put after the last group is left out."""
    if not line:
        return b""
    count = (line[0] - 32) & 63
    return binascii.a2b_uu(line[:1 + (count + 2) // 3 * 4])


def _from_uu(data):
    lines = bytes(data).splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith(b"begin")), None)
    if start is None:
        raise ValueError('Missing "begin" line in input data')
    out = []
    for line in lines[start + 1:]:
        if line.rstrip() == b"end":
            return b"".join(out)
        out.append(_body_line(line))
    raise ValueError("Truncated input data")


define(globals(), "uu", _to_uu, _from_uu)
