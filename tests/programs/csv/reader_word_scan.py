# Lines a whole record fills, with fields and quoted fields of every length
# around machine-word sizes: the row must hold exactly the bytes between
# the delimiters, whatever sits next to them (control characters that are
# not line breaks, escape and quote characters, non-ASCII text, line ends).
import csv

ALPHA = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def check(name, line, want, **kw):
    try:
        got = next(csv.reader([line], **kw))
    except csv.Error as e:
        print(name, "Error:", e)
        return
    if got == want:
        print(name, "ok", len(got))
    else:
        print(name, "got", got, "want", want)


# Every field length from 0 to 40, each field in every position of a word.
fields = [ALPHA[:n] for n in range(41)]
check("lengths", ",".join(fields) + "\r\n", fields)
check("lengths shifted", "x," + ",".join(reversed(fields)), ["x"] + fields[::-1])
quoted = ['"%s"' % f for f in fields]
check("quoted lengths", ",".join(quoted) + "\n", fields)
doubled = ['"%s""%s"' % (ALPHA[:n], ALPHA[n:n + 3]) for n in range(20)]
check("doubled quotes", ",".join(doubled) + "\n", ['%s"%s' % (ALPHA[:n], ALPHA[n:n + 3]) for n in range(20)])

# Control characters below the line breaks stay in their fields.
ctrl = ["a\tb", "\x01", "x\x0by\x0cz", "\x00\x00", "long run\x0e\x1fof text here"]
check("controls", ",".join(ctrl) + "\n", ctrl)
check("tab delimiter", "a b\tc,d\t\x0b\tlast field here\n", ["a b", "c,d", "\x0b", "last field here"],
      delimiter="\t")

# Non-ASCII fields beside ASCII ones, across word edges.
wide = ["é", "plain", "ünïcödé text", "x€y", "😀😀😀😀", "", "ascii again, no"]
check("non-ascii", ",".join('"%s"' % w if "," in w else w for w in wide) + "\n", wide)
row = next(csv.reader(["abcdefg,é,hijklmnop\n"]))
print([(f, len(f), f.isascii()) for f in row])

# Line breaks and escapes inside a line go the long way, with its results.
check("cr inside", "abcdefghij\rklm,n\n", None)
check("lf inside", "abcdefghijkl\nmn\n", None)
check("escape", "abcdefghij\\,klmnop,q\n", ["abcdefghij,klmnop", "q"], escapechar="\\")
check("escape quoted", '"abcdefghij\\"klm",q\n', ['abcdefghij"klm', "q"], escapechar="\\")
check("open quote", '"abcdefghijklmnop\n', ["abcdefghijklmnop\n"])
check("after quote", '"abcdefgh"ijklmnop,q\n', ["abcdefghijklmnop", "q"])
check("after quote strict", '"abcdefgh"ijklmnop,q\n', None, strict=True)

# More fields than a row keeps in place.
many = [str(i) for i in range(100)]
check("many fields", ",".join(many) + "\n", many)
check("many empty", "," * 70 + "\n", [""] * 71)

# A value that fails to convert stops the row at that field.
try:
    next(csv.reader(["1,2.5,abcdefghijk,3\n"], quoting=csv.QUOTE_NONNUMERIC))
except ValueError as e:
    print("ValueError", e)
print(next(csv.reader(['1,"abcdefghij",2.5e3,-0\n'], quoting=csv.QUOTE_NONNUMERIC)))
