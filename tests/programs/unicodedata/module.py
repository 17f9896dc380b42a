# The unicodedata module and its UCD class: attributes, argument checks,
# normalization.
import unicodedata as u

def attempt(fn):
    try:
        print(repr(fn()))
    except Exception as e:
        print(type(e).__name__, str(e))

print(u.__name__, u.__doc__.splitlines()[0])
print(sorted(n for n in dir(u) if not n.startswith("_")))
print(repr(u.UCD), type(u.ucd_3_2_0) is u.UCD, u.category.__self__ is not u.ucd_3_2_0)
attempt(lambda: u.UCD())
try:
    class Sub(u.UCD):
        pass
except TypeError as e:
    print("TypeError", e)
try:
    u.UCD.extra = 1
except TypeError as e:
    print("TypeError", e)
attempt(lambda: u.category(""))
attempt(lambda: u.category("ab"))
attempt(lambda: u.name("xy", None))
attempt(lambda: u.category(1))
attempt(lambda: u.category())
attempt(lambda: u.category("a", "b"))
attempt(lambda: u.lookup(5))
forms = ["NFC", "NFKC", "NFD", "NFKD"]
print([u.is_normalized(f, "") for f in forms])
print([u.normalize(f, "e\u0301") == "\u00e9" for f in forms])
print(u.normalize("NFD", "\u00e9") == "e\u0301", u.normalize("NFKC", "\ufb01"), u.normalize("NFKD", "\u00bd") == "1\u20442")
print(u.is_normalized("NFC", "e\u0301"), u.is_normalized("NFD", "e\u0301"), u.ucd_3_2_0.normalize("NFC", "e\u0301") == "\u00e9")
attempt(lambda: u.normalize("nfc", "a"))
attempt(lambda: u.normalize(1, "a"))
attempt(lambda: u.is_normalized("NFC", 1))
attempt(lambda: u.unidata_version.upper())
