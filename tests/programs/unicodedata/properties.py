# unicodedata properties in the current data and in the Unicode 3.2.0 view.
import unicodedata as u
old = u.ucd_3_2_0

def attempt(fn):
    try:
        print(repr(fn()))
    except Exception as e:
        print(type(e).__name__, str(e))

print(u.unidata_version, old.unidata_version, type(old).__name__, type(old).__module__)
print(u.category("A"), u.category("\u0378"), u.category("\U0001F600"), u.category("\ud800"))
print(old.category("A"), old.category("\u0378"), old.category("\U0001F600"), old.category("\ud800"))
for ch in ["+", "\U0001F600", "\u0378", "\ud800", "\u2460", "\u05d0", "\u0590"]:
    print("%04X" % ord(ch), repr(u.bidirectional(ch)), repr(old.bidirectional(ch)))
print(u.mirrored("("), u.mirrored("a"), old.mirrored("("), u.mirrored("\ud800"))
print(u.combining("\u0301"), u.combining("a"), old.combining("\u0301"))
print(u.east_asian_width("\u3000"), u.east_asian_width("a"), u.east_asian_width("\u00e9"), u.east_asian_width("\ud800"))
for ch in ["\u00a0", "\u00bc", "\u212b", "\u00c5", "A", "\uac00", "\uac01", "\U0002F868", "\ud800"]:
    print("%04X" % ord(ch), repr(u.decomposition(ch)), repr(old.decomposition(ch)))
print(u.decimal("7"), u.digit("7"), u.numeric("7"))
print(u.decimal("\u00bd", -1), u.numeric("\u00bd"), u.digit("\u00b2"), u.numeric("\u0f33"), u.numeric("\u4eac"))
print(u.numeric("\u09f4"), old.numeric("\u09f4"), old.digit("\u19da"), u.decimal("\ua620"))
print(old.decimal("\u00b2"), u.numeric("a", None), u.digit("\u00bd", "x"))
attempt(lambda: u.decimal("\u00b2"))
attempt(lambda: old.decimal("\ua620"))
attempt(lambda: old.numeric("\ua620"))
attempt(lambda: u.digit("\u00bd"))
attempt(lambda: u.numeric("a"))
attempt(lambda: u.decimal("\ud800"))
print(u.east_asian_width("\u231a"), old.east_asian_width("\u231a"), old.east_asian_width("\u2653"), old.east_asian_width("\u3000"), old.east_asian_width("\U0001F600"))
