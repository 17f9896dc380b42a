# The punycode and idna codecs and the stringprep tables, against vectors
# from RFC 3492 and well-known internationalised names.
import codecs
import encodings.idna as idna
import stringprep

puny = [
    ("b\u00fccher", b"bcher-kva"),
    ("M\u00fcnchen", b"Mnchen-3ya"),
    ("abc", b"abc-"),
    ("\u4ed6\u4eec\u4e3a\u4ec0\u4e48\u4e0d\u8bf4\u4e2d\u6587", b"ihqwcrb4cv8a8dqg056pqjye"),
    ("3\u5e74B\u7d44\u91d1\u516b\u5148\u751f", b"3B-ww4c5e180e575a65lsy2b"),
    ("\u5b89\u5ba4\u5948\u7f8e\u6075-with-SUPER-MONKEYS", b"-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"),
    ("\u0644\u064a\u0647\u0645\u0627\u0628\u062a\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064a\u061f", b"egbpdaj6bu4bxfgehfvwxn"),
]
for text, code in puny:
    enc = text.encode("punycode")
    dec = code.decode("punycode")
    print(enc == code, dec == text)
# Digits of the extended part are case-insensitive.
print(b"BCHER-KVA".decode("punycode") == "B\u00fcCHER")
try:
    b"bcher-kv!".decode("punycode")
except UnicodeDecodeError as e:
    print("bad punycode", e.encoding, e.start)

names = [
    ("b\u00fccher.example", b"xn--bcher-kva.example"),
    ("\u00c4\u00d6\u00dc", b"xn--4ca0bs"),
    ("fa\u00df.de", b"fass.de"),
    ("\u4f8b\u3048\u3002\u30c6\u30b9\u30c8", b"xn--r8jz45g.xn--zckzah"),
    ("\u043f\u0440\u0438\u043c\u0435\u0440.\u0438\u0441\u043f\u044b\u0442\u0430\u043d\u0438\u0435", b"xn--e1afmkfd.xn--80akhbyknj4f"),
    ("Example.COM.", b"Example.COM."),
    ("a\u00adb\u200b.org", b"ab.org"),
    ("", b""),
]
for text, code in names:
    print(text.encode("idna") == code)
print(b"xn--bcher-kva.example.".decode("idna") == "b\u00fccher.example.")
print(b"xn--r8jz45g.xn--zckzah".decode("idna") == "\u4f8b\u3048.\u30c6\u30b9\u30c8")
print(codecs.decode(b"plain.host", "idna"))

# Errors: empty or long labels, prohibited characters, the bidirectional
# rule, ACE labels that do not decode, and other error handlers.
bad_encode = ["a..b", ".", "x" * 64 + ".com", "a\u1680b.com", "\u05d0a\u05d1",
              "\u0627 1", "\ue000x"]
for text in bad_encode:
    try:
        text.encode("idna")
        print("encoded", ascii(text))
    except UnicodeEncodeError as e:
        print("UnicodeEncodeError", e.encoding, e.start, e.end)
print(("x" * 63 + ".") .encode("idna") == b"x" * 63 + b".")
print("\u05d0\u05d1.com".encode("idna"))
for data in [b"xn--zz!.com", b"a..b", b"xn--a.com"]:
    try:
        data.decode("idna")
        print("decoded", data)
    except UnicodeDecodeError as e:
        print("UnicodeDecodeError", e.encoding, e.start, e.end)
try:
    "a".encode("idna", "ignore")
except UnicodeError as e:
    print(type(e).__name__)

# The label functions.
print(idna.ToASCII("b\u00fccher"), idna.ToASCII("ABC"))
print(idna.ToUnicode(b"xn--bcher-kva") == "b\u00fccher", idna.ToUnicode("abc"))
print(idna.nameprep("Stra\u00dfe\u2103") == "strasse\u00b0c")
try:
    idna.ToASCII("xn--\u00fc")
except UnicodeError:
    print("ACE prefix refused")

# Incremental forms: a label is held back until its dot or the end.
enc = codecs.getincrementalencoder("idna")()
print(enc.encode("b\u00fcc"), enc.encode("her.exa"), enc.encode("mple", final=True))
enc = codecs.getincrementalencoder("idna")()
print(enc.encode("a.b."), enc.encode("", final=True))
dec = codecs.getincrementaldecoder("idna")()
parts = [dec.decode(b"xn--bch"), dec.decode(b"er-kva.ex"), dec.decode(b"ample", final=True)]
print(parts[0] == "", parts[1] == "b\u00fccher.", parts[2])
print(b"".join(codecs.iterencode(["\u00e4", ".", "b"], "idna")))

# stringprep tables.
S = stringprep
checks = [
    (S.in_table_a1, "\u0221", True), (S.in_table_a1, "a", False),
    (S.in_table_a1, "\ufdd0", False),
    (S.in_table_b1, "\u00ad", True), (S.in_table_b1, "\ufe0f", True), (S.in_table_b1, "a", False),
    (S.in_table_c11, " ", True), (S.in_table_c11, "\u00a0", False),
    (S.in_table_c12, "\u3000", True), (S.in_table_c12, " ", False),
    (S.in_table_c11_c12, "\u2000", True),
    (S.in_table_c21, "\x7f", True), (S.in_table_c21, "\x80", False),
    (S.in_table_c22, "\x85", True), (S.in_table_c22, "\U0001d173", True),
    (S.in_table_c21_c22, "\x00", True),
    (S.in_table_c3, "\ue000", True), (S.in_table_c3, "\U0010fffd", True), (S.in_table_c3, "\U0010ffff", False),
    (S.in_table_c4, "\uffff", True), (S.in_table_c4, "\U0002fffe", True), (S.in_table_c4, "\ufffd", False),
    (S.in_table_c5, "\ud800", True),
    (S.in_table_c6, "\ufffd", True), (S.in_table_c7, "\u2ff0", True), (S.in_table_c7, "\u2ffc", False),
    (S.in_table_c8, "\u200e", True), (S.in_table_c8, "\u0340", True),
    (S.in_table_c9, "\U000e0001", True), (S.in_table_c9, "\U000e0002", False),
    (S.in_table_d1, "\u05d0", True), (S.in_table_d1, "\u0627", True), (S.in_table_d1, "a", False),
    (S.in_table_d2, "a", True), (S.in_table_d2, "1", False),
]
print([f.__name__ for f, ch, want in checks if f(ch) != want])
maps = [
    (S.map_table_b3, "A", "a"), (S.map_table_b3, "\u00df", "ss"), (S.map_table_b3, "\u2103", "\u2103"),
    (S.map_table_b3, "\u0130", "i\u0307"), (S.map_table_b3, "\u10a0", "\u10a0"),
    (S.map_table_b2, "\u2103", "\u00b0c"), (S.map_table_b2, "\u037a", " \u03b9"),
    (S.map_table_b2, "\U0001d400", "a"), (S.map_table_b2, "\u3371", "hpa"),
    (S.map_table_b2, "\u00df", "ss"), (S.map_table_b2, "a", "a"),
]
print([ascii(ch) for f, ch, want in maps if f(ch) != want])
