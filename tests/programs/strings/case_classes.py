# Case mapping and character classes of str.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

# case conversion, ASCII and beyond
print("hELLO wORLD".upper(), "hELLO wORLD".lower(), "hELLO".capitalize(), "hELLO wORLD".swapcase())
print("\u00df".upper(), "\u00df".capitalize(), "\ufb01x".upper(), "\u0130".lower() == "i\u0307")
print("\u01c6emal".capitalize() == "\u01c5emal", "\u0587".capitalize() == "\u0535\u0582")
print("Stra\u00dfe".casefold(), "ABC".casefold(), "\u0130".casefold() == "i\u0307", "I".casefold())
# final sigma
print("\u03a3".lower() == "\u03c3", "\u0391\u03a3".lower() == "\u03b1\u03c2", "\u0391\u03a3\u0391".lower() == "\u03b1\u03c3\u03b1")
print("\u0391.\u03a3".lower() == "\u03b1.\u03c2", "\u0391\u03a3\ud800".lower() == "\u03b1\u03c2\ud800")
print("\u0391\u03a3 \u03a3".lower() == "\u03b1\u03c2 \u03c3")
# swapcase and title
print("\u00df".swapcase(), "\u01c5".swapcase() == "\u01c5", "\u03b1\u03a3".swapcase() == "\u0391\u03c2", "\u00b5".swapcase() == "\u039c")
print("hello wORLD".title(), "they're bill's".title(), "\ufb01sh".title() == "Fish", "a\ud800b".title() == "A\ud800B")
print("\ud800abc".capitalize() == "\ud800abc", "ab\ud800CD".capitalize() == "Ab\ud800cd")
# lone surrogates are copied unchanged
s = "\ud800"
print(s.upper() == s, s.lower() == s, s.swapcase() == s)
print(type("abc".upper()).__name__, "".upper() == "", "".title() == "")
class S(str):
    pass
print(type(S("x").lower()).__name__)

# character classes
print("".isdecimal(), "".isdigit(), "".isnumeric(), "".isalnum(), "".isascii(), "".isalpha(), "".isspace())
print("\u00b2".isdecimal(), "\u00b2".isdigit(), "\u00b2".isnumeric(), "\u00b2".isalnum())
print("\u00bd".isdecimal(), "\u00bd".isdigit(), "\u00bd".isnumeric(), "\u00bd".isalnum())
print("\u0660".isdecimal(), "\u0660".isdigit(), "\u0660".isnumeric(), "\u0660".isalnum())
print(s.isdecimal(), s.isdigit(), s.isnumeric(), s.isalnum(), s.isalpha(), s.isspace(), s.isprintable())
print("abc".isascii(), "ab\u00e9".isascii(), "a1".isalnum(), "a 1".isalnum(), "12".isdigit())
print("\u01c5".isalpha(), "\u02b0".isalpha(), "1".isalpha(), "abc".isalpha())
print(" \t\n".isspace(), "\x1c\x1f".isspace(), "\x85\xa0\u3000".isspace(), "\u200b".isspace(), "a ".isspace())
print("".isprintable(), " ".isprintable(), "\xa0".isprintable(), "\u200b".isprintable(), "abc\n".isprintable(), "\u00e9".isprintable())
# identifiers
print("".isidentifier(), "_".isidentifier(), "1a".isidentifier(), "a1".isidentifier(), "a\ud800".isidentifier())
print("\u2118x".isidentifier(), "\u212e".isidentifier(), "\u309b".isidentifier(), "\u00b7".isidentifier(), "a\u00b7".isidentifier())
# isupper / islower / istitle
print("ABC1".isupper(), "123".isupper(), "A\u01c5".isupper(), "ab\u00aa".islower(), "abC".islower(), "\u00e9".islower())
print("Hello World".istitle(), "HeLLo".istitle(), "hello".istitle(), "AB".istitle(), "\u01c5a".istitle())
print("".istitle(), "1A".istitle(), "A1A".istitle(), "\u00c9t\u00e9".istitle())
# sizes
print("".__sizeof__(), "a".__sizeof__(), "\u00e9".__sizeof__())
show(lambda: "a".upper(1))
show(lambda: str.lower(5))
# a one-character result below U+0100 of swapcase and title is the shared
# one-character str; upper, lower, casefold and capitalize make a new one
print([f(c) is chr(ord(f(c))) for f in (str.swapcase, str.title) for c in ("a", "A", "1", "\u00e9", "\u00c9")])
print(["\u00e9".upper() is "\u00c9".upper(), "a".upper() is "a".upper()])
