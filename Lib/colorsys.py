"""Conversions between colour systems.

Coordinates are floats.  RGB, YIQ's Y, HLS and HSV values lie between
0 and 1; YIQ's I and Q may be negative.  The YIQ coefficients are those of
the NTSC standard; the inverse matrix is worked out here from them.
"""

__all__ = ["rgb_to_yiq", "yiq_to_rgb", "rgb_to_hls", "hls_to_rgb",
           "rgb_to_hsv", "hsv_to_rgb"]

ONE_THIRD = 1.0 / 3.0
ONE_SIXTH = 1.0 / 6.0
TWO_THIRD = 2.0 / 3.0

# Forward NTSC matrix: y from the weights, then i and q from the colour
# differences r - y and b - y.
_YR, _YG, _YB = 0.30, 0.59, 0.11
_IR, _IB = 0.74, -0.27
_QR, _QB = 0.48, 0.41
# Inverse of the 2x2 block taking (r - y, b - y) to (i, q).
_DET = _IR * _QB - _IB * _QR
_RI, _RQ = _QB / _DET, -_IB / _DET
_BI, _BQ = -_QR / _DET, _IR / _DET


def rgb_to_yiq(r, g, b):
    y = _YR * r + _YG * g + _YB * b
    i = _IR * (r - y) + _IB * (b - y)
    q = _QR * (r - y) + _QB * (b - y)
    return (y, i, q)


def _clamp(v):
    if v < 0.0:
        return 0.0
    if v > 1.0:
        return 1.0
    return v


def yiq_to_rgb(y, i, q):
    dr = _RI * i + _RQ * q
    db = _BI * i + _BQ * q
    r = y + dr
    b = y + db
    # y = 0.30 r + 0.59 g + 0.11 b, with the weights summing to one.
    g = y - (_YR * dr + _YB * db) / _YG
    return (_clamp(r), _clamp(g), _clamp(b))


def rgb_to_hls(r, g, b):
    hi = max(r, g, b)
    lo = min(r, g, b)
    total = hi + lo
    spread = hi - lo
    l = total / 2.0
    if spread == 0:
        return 0.0, l, 0.0
    if l <= 0.5:
        s = spread / total
    else:
        s = spread / (2.0 - total)
    return _hue(r, g, b, hi, spread), l, s


def _hue(r, g, b, hi, spread):
    # Position on the hexagon, in sixths of a turn, then scaled to [0, 1).
    if r == hi:
        h = (g - b) / spread
    elif g == hi:
        h = 2.0 + (b - r) / spread
    else:
        h = 4.0 + (r - g) / spread
    return (h / 6.0) % 1.0


def _channel(m1, m2, hue):
    hue = hue % 1.0
    if hue < ONE_SIXTH:
        return m1 + (m2 - m1) * hue * 6.0
    if hue < 0.5:
        return m2
    if hue < TWO_THIRD:
        return m1 + (m2 - m1) * (TWO_THIRD - hue) * 6.0
    return m1


def hls_to_rgb(h, l, s):
    if s == 0.0:
        return l, l, l
    if l <= 0.5:
        m2 = l * (1.0 + s)
    else:
        m2 = l + s - l * s
    m1 = 2.0 * l - m2
    return (_channel(m1, m2, h + ONE_THIRD), _channel(m1, m2, h),
            _channel(m1, m2, h - ONE_THIRD))


def rgb_to_hsv(r, g, b):
    hi = max(r, g, b)
    lo = min(r, g, b)
    v = hi
    if hi == lo:
        return 0.0, 0.0, v
    spread = hi - lo
    return _hue(r, g, b, hi, spread), spread / hi, v


def hsv_to_rgb(h, s, v):
    if s == 0.0:
        return v, v, v
    sector = int(h * 6.0)
    f = h * 6.0 - sector
    p = v * (1.0 - s)
    q = v * (1.0 - s * f)
    t = v * (1.0 - s * (1.0 - f))
    sector %= 6
    if sector == 0:
        return v, t, p
    if sector == 1:
        return q, v, p
    if sector == 2:
        return p, v, t
    if sector == 3:
        return p, q, v
    if sector == 4:
        return t, p, v
    return v, p, q
