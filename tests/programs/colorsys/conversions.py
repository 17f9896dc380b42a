# Each conversion on primaries, greys and mixed colours, worked by hand;
# results are printed to three decimals.
import colorsys


def show(name, args):
    result = getattr(colorsys, name)(*args)
    print(name, args, "->", " ".join("%.3f" % v for v in result))


cases = [
    ("rgb_to_hsv", (1.0, 0.0, 0.0)),
    ("rgb_to_hsv", (0.0, 1.0, 0.0)),
    ("rgb_to_hsv", (0.0, 0.0, 1.0)),
    ("rgb_to_hsv", (0.5, 0.5, 0.5)),
    ("rgb_to_hsv", (0.2, 0.4, 0.4)),
    ("rgb_to_hsv", (1.0, 0.0, 0.5)),     # negative hue wraps round
    ("hsv_to_rgb", (0.0, 1.0, 1.0)),
    ("hsv_to_rgb", (0.5, 0.5, 0.4)),
    ("hsv_to_rgb", (0.25, 1.0, 1.0)),
    ("hsv_to_rgb", (0.7, 0.0, 0.3)),     # no saturation: grey
    ("hsv_to_rgb", (1.0, 1.0, 1.0)),     # hue 1 is hue 0
    ("rgb_to_hls", (1.0, 0.0, 0.0)),
    ("rgb_to_hls", (0.5, 0.5, 0.5)),
    ("rgb_to_hls", (1.0, 1.0, 0.5)),     # lightness above one half
    ("rgb_to_hls", (0.2, 0.1, 0.1)),
    ("hls_to_rgb", (0.0, 0.5, 1.0)),
    ("hls_to_rgb", (1 / 6, 0.75, 1.0)),
    ("hls_to_rgb", (0.5, 0.25, 0.5)),
    ("hls_to_rgb", (0.3, 0.4, 0.0)),
    ("rgb_to_yiq", (0.0, 0.0, 0.0)),
    ("rgb_to_yiq", (1.0, 0.0, 0.0)),
    ("rgb_to_yiq", (0.0, 1.0, 0.0)),
    ("rgb_to_yiq", (0.0, 0.0, 1.0)),
    ("yiq_to_rgb", (1.0, 1.0, 1.0)),     # r and b clamped to 1
    ("yiq_to_rgb", (0.0, -1.0, 0.0)),    # r clamped to 0, b to 1
]
for name, args in cases:
    show(name, args)

# Round trips come back to the starting colour.
for rgb in [(0.25, 0.5, 0.75), (0.9, 0.1, 0.3), (0.0, 0.6, 0.2)]:
    back = [
        colorsys.hsv_to_rgb(*colorsys.rgb_to_hsv(*rgb)),
        colorsys.hls_to_rgb(*colorsys.rgb_to_hls(*rgb)),
        colorsys.yiq_to_rgb(*colorsys.rgb_to_yiq(*rgb)),
    ]
    print(rgb, all(abs(x - y) < 1e-9 for t in back for x, y in zip(t, rgb)))
print(sorted(colorsys.__all__))
