# locale.format_string with grouping: numbers set in their field (the '-'
# and '0' flags, a '*' width, a field too narrow), grouping lists that stop
# or repeat, and a locale whose separator is '.' and decimal point ','.
import locale

CHAR_MAX = locale.CHAR_MAX
real = locale.localeconv
conv = {}
locale.localeconv = lambda: dict(real(), **conv)

cases = [
    ([3, 0], ",", ".", "%-10d", 1234567),
    ([3, 0], ",", ".", "%*d", (8, 1234)),
    ([3, 0], ",", ".", "%*d", (-8, 1234)),
    ([3, 0], ",", ".", "%08d", 1234),
    ([3, 0], ",", ".", "%6d", 1234567),
    ([3, 0], ",", ".", "%-12.1f|", -1234.5),
    ([3, CHAR_MAX], ",", ".", "%d", 1234567),
    ([3], ",", ".", "%d", 1234567),
    ([1, 2, 0], ",", ".", "%d", 1234567),
    ([3, 0], ".", ",", "%.2f", 1234567.5),
    ([3, 0], ".", ",", "%12.1f", -1234.25),
]
for grouping, sep, point, f, val in cases:
    conv.update(grouping=grouping, thousands_sep=sep, decimal_point=point)
    print(repr(locale.format_string(f, val, grouping=True)))
locale.localeconv = real
