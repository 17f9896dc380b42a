# Case-insensitive classes: a character matches a range (and fails its
# negation) exactly when it is equal ignoring case to one of its members.
# Equal ignoring case: the same simple lowercase form, or forms that the
# equivalence table pairs (long s and s, micro sign and mu, ...).
import re, _sre
from re._casefix import EQUIVALENTS
def canon(c):
    if not _sre.unicode_iscased(c): return c
    low = _sre.unicode_tolower(c)
    return min((low,) + EQUIVALENTS.get(low, ()))
bad = 0
for lo, hi in [(0x2000, 0x2fff), (0x0, 0x500), (0x500, 0x1fff), (0x100, 0xffff), (0x2100, 0x2200), (0x41, 0x4b), (0x1c4, 0x1c6), (0x60, 0x7b), (0x370, 0x3ff), (0x1e00, 0x1fff)]:
    p = re.compile('[\\U%08x-\\U%08x]' % (lo, hi), re.I)
    n = re.compile('[^\\U%08x-\\U%08x]' % (lo, hi), re.I)
    members = set(canon(c) for c in range(lo, hi + 1) if not 0xd800 <= c <= 0xdfff)
    for c in list(range(0, 0x2200)) + list(range(0xa640, 0xa700)) + list(range(0xff00, 0xff60)) + [0x10400, 0x10428]:
        if 0xd800 <= c <= 0xdfff: continue
        want = canon(c) in members
        if (p.match(chr(c)) is not None) != want or (n.match(chr(c)) is not None) == want:
            bad += 1
            if bad < 8: print(hex(lo), hex(hi), hex(c), want)
print('bad', bad)
print(re.findall('(?i)[\u2000-\u2fff]', 'kKa\u212a'), re.findall('(?i)[\u0100-\uffff]+', 'sSſµx'))
