# Character names both ways: name(), lookup() with loose matching,
# algorithmic names, aliases and named sequences; the 3.2.0 view.
import unicodedata as u
old = u.ucd_3_2_0

def show(fn, *args):
    try:
        r = fn(*args)
        print(" ".join("%04X" % ord(c) for c in r) if isinstance(r, str) and fn.__name__ == "lookup" else r)
    except Exception as e:
        print(type(e).__name__, e.args[0])

for ch in ["a", "\uac00", "\U00020000", "\U00018d00", "\U00017000", "\u1180", "\U0001F600"]:
    show(u.name, ch)
show(u.name, "\x00")
show(u.name, "\x00", "no name")
show(u.name, "\ud800", None)
show(old.name, "\U0001F600", None)
show(old.name, "a")
for n in ["LATIN SMALL LETTER A", "latin small letter a", "latin_small_letter_a", "LatinSmallLetterA",
          "HANGUL JUNGSEONG O-E", "HANGUL JUNGSEONG OE", "HANGUL SYLLABLE GAG", "hangul syllable ga",
          "CJK UNIFIED IDEOGRAPH-4E00", "cjk unified ideograph-4e00", "CJK UNIFIED IDEOGRAPH-33479",
          "TANGUT IDEOGRAPH-17000", "LINE FEED", "line feed", "GRINNING FACE",
          "LATIN CAPITAL LETTER A WITH MACRON AND GRAVE",
          "xyz", "LINE_FEED", "CJK UNIFIED IDEOGRAPH-4DC0", "TANGUT IDEOGRAPH-017000",
          "LATIN SMALL LETTER A, TOO", "caf\u00e9"]:
    show(u.lookup, n)
for n in ["LATIN SMALL LETTER A", "CJK UNIFIED IDEOGRAPH-33479", "LINE FEED", "GRINNING FACE",
          "LATIN CAPITAL LETTER A WITH MACRON AND GRAVE", "HANGUL SYLLABLE GAG"]:
    show(old.lookup, n)
try:
    u.lookup("a\udc80")
except KeyError as e:
    print("KeyError", ascii(e.args[0]))
