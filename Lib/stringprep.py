"""The character tables of RFC 3454 (stringprep), over Unicode 3.2.

Each function takes one character (a str of length 1). The in_table_*
functions answer whether the character is in the named table; the
map_table_* functions return its mapping as a str.

Tables that follow a Unicode property (unassigned code points, private use,
the bidirectional classes, case folding) are computed from the Unicode 3.2
view of unicodedata; the small fixed tables are listed here.
"""

from unicodedata import ucd_3_2_0 as _ucd

__all__ = [
    "in_table_a1", "in_table_b1", "map_table_b2", "map_table_b3",
    "in_table_c11", "in_table_c12", "in_table_c11_c12", "in_table_c21",
    "in_table_c22", "in_table_c21_c22", "in_table_c3", "in_table_c4",
    "in_table_c5", "in_table_c6", "in_table_c7", "in_table_c8",
    "in_table_c9", "in_table_d1", "in_table_d2",
]


def _is_noncharacter(cp):
    return 0xFDD0 <= cp <= 0xFDEF or (cp & 0xFFFE) == 0xFFFE


# A.1: code points with no assignment in Unicode 3.2. The noncharacters
# are not part of this table (they are C.4).
def in_table_a1(code):
    if _ucd.category(code) != "Cn":
        return False
    return not _is_noncharacter(ord(code))


# B.1: characters that are dropped from the string.
_dropped = frozenset(
    [0x00AD, 0x034F, 0x1806, 0x180B, 0x180C, 0x180D, 0x200B, 0x200C,
     0x200D, 0x2060, 0xFEFF] + list(range(0xFE00, 0xFE10)))


def in_table_b1(code):
    return ord(code) in _dropped


def _assigned_in_32(text):
    for ch in text:
        if _ucd.category(ch) == "Cn":
            return False
    return True


# B.3: case folding without normalisation. The folding is Unicode's full
# case folding limited to what Unicode 3.2 could express: a character
# unassigned in 3.2, or one whose folding needs characters added later,
# keeps itself.
def map_table_b3(code):
    if _ucd.category(code) == "Cn":
        return code
    folded = code.casefold()
    if folded == code or not _assigned_in_32(folded):
        return code
    return folded


def _fold_text(text):
    return "".join([map_table_b3(ch) for ch in text])


# B.2: case folding for use before NFKC. Compatibility forms may expand to
# letters that fold again (U+2103 DEGREE CELSIUS becomes "\u00b0c"), so
# the mapping is folding, NFKC and folding again, whenever the second
# folding changes the normalised text.
def map_table_b2(code):
    once = map_table_b3(code)
    normal = _ucd.normalize("NFKC", once)
    again = _ucd.normalize("NFKC", _fold_text(normal))
    if again != normal:
        return again
    return once


# C.1: spaces.
def in_table_c11(code):
    return code == " "


_wide_spaces = frozenset(
    [0x00A0, 0x1680, 0x202F, 0x205F, 0x3000] + list(range(0x2000, 0x200C)))


def in_table_c12(code):
    return ord(code) in _wide_spaces


def in_table_c11_c12(code):
    return code == " " or ord(code) in _wide_spaces


# C.2: control characters.
def in_table_c21(code):
    cp = ord(code)
    return cp < 0x20 or cp == 0x7F


_wide_controls = frozenset(
    [0x06DD, 0x070F, 0x180E, 0x200C, 0x200D, 0x2028, 0x2029, 0x2060,
     0x2061, 0x2062, 0x2063, 0xFEFF]
    + list(range(0x0080, 0x00A0)) + list(range(0x206A, 0x2070))
    + list(range(0xFFF9, 0xFFFD)) + list(range(0x1D173, 0x1D17B)))


def in_table_c22(code):
    return ord(code) in _wide_controls


def in_table_c21_c22(code):
    return in_table_c21(code) or ord(code) in _wide_controls


# C.3: private use.
def in_table_c3(code):
    cp = ord(code)
    return (0xE000 <= cp <= 0xF8FF or 0xF0000 <= cp <= 0xFFFFD
            or 0x100000 <= cp <= 0x10FFFD)


# C.4: noncharacters.
def in_table_c4(code):
    return _is_noncharacter(ord(code))


# C.5: surrogate code points.
def in_table_c5(code):
    return 0xD800 <= ord(code) <= 0xDFFF


# C.6: inappropriate for plain text.
def in_table_c6(code):
    return 0xFFF9 <= ord(code) <= 0xFFFD


# C.7: inappropriate for canonical representation (ideographic
# description characters).
def in_table_c7(code):
    return 0x2FF0 <= ord(code) <= 0x2FFB


# C.8: characters that change display properties or are deprecated.
_display_changers = frozenset(
    [0x0340, 0x0341, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D,
     0x202E, 0x206A, 0x206B, 0x206C, 0x206D, 0x206E, 0x206F])


def in_table_c8(code):
    return ord(code) in _display_changers


# C.9: tagging characters.
def in_table_c9(code):
    cp = ord(code)
    return cp == 0xE0001 or 0xE0020 <= cp <= 0xE007F


# D.1 and D.2: right-to-left and left-to-right characters.
def in_table_d1(code):
    return _ucd.bidirectional(code) in ("R", "AL")


def in_table_d2(code):
    return _ucd.bidirectional(code) == "L"
