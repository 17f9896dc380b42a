# Each row is written, then the text is read back with the same options:
# every row the writer accepts reads back as the fields it was given.
import csv
import io
import os


def row(values, **kw):
    f = io.StringIO()
    w = csv.writer(f, **kw)
    try:
        w.writerow(values)
    except Exception as e:
        print(type(e).__name__ + ":", e, repr(f.getvalue()))
        return
    text = f.getvalue()
    back = list(csv.reader(io.StringIO(text, newline=""), **kw))
    print(repr(text), back)


row(["a", "b,c", 'd"e', None, 1.5])
row([])
row([""])
row([None])
row(["a\nb", "c\rd"])
row([1, "x"], quoting=csv.QUOTE_ALL)
row(['a"b'], quoting=csv.QUOTE_ALL, doublequote=False)
row(['a"b'], quoting=csv.QUOTE_ALL, doublequote=False, escapechar="\\")
row(['a"b'], doublequote=False)
row([1, "2", "x", None, 2.5], quoting=csv.QUOTE_NONNUMERIC)
row([True, "nan"], quoting=csv.QUOTE_NONNUMERIC)
row([1.5, 2], quoting=csv.QUOTE_NONNUMERIC, delimiter=".")
row([1, "2", None], quoting=csv.QUOTE_STRINGS)
row([1, "2", None], quoting=csv.QUOTE_NOTNULL)
row([None], quoting=csv.QUOTE_NOTNULL)
row([None], quoting=csv.QUOTE_STRINGS)
row([""], quoting=csv.QUOTE_NONE)
row(["a,b"], quoting=csv.QUOTE_NONE, escapechar="\\")
row(["a,b"], quoting=csv.QUOTE_NONE)
row(['a"b', "c"], quoting=csv.QUOTE_NONE, escapechar="\\")
row(["a\\b"], escapechar="\\")
row(["a\\b,"], escapechar="\\")
row(["a!b", "c"], lineterminator="!\n")
row(["a,b"], quotechar=None)
row(["ab"], quotechar=None)
row([" a", "b"], skipinitialspace=True)
row(["\u00e9,x", "y"], delimiter="\u00e9")
row(5)


class Reenter:
    def __str__(self):
        w.writerow(["inner"])
        return "x"


f = io.StringIO()
w = csv.writer(f)
try:
    w.writerow([Reenter()])
except RuntimeError:
    print("RuntimeError")
w.writerow(["b"])
print(repr(f.getvalue()))

csv.writer(print, lineterminator="").writerow(["a", "b"])

f = io.StringIO()
try:
    csv.writer(f).writerows([["a"], 5, ["b"]])
except csv.Error as e:
    print("Error:", e, repr(f.getvalue()))
try:
    csv.writer(5)
except TypeError as e:
    print("TypeError:", e)

path = "/tmp/dz_csv_writer_%d.csv" % os.getpid()
rows = [["id", "text"], [1, 'say "hi"'], [2, "line\nbreak"], [3, ""], [4, None]]
with open(path, "w", newline="") as f:
    csv.writer(f).writerows(rows)
with open(path, "rb") as f:
    print(f.read())
with open(path, newline="") as f:
    print(list(csv.reader(f)))
os.remove(path)

# More quoting modes and dialect characters above U+007F, each row read back.
row([None], quoting=csv.QUOTE_ALL)
row([None], quoting=csv.QUOTE_NONNUMERIC)
row([], quoting=csv.QUOTE_NONNUMERIC)
row([" a", "b"], quoting=csv.QUOTE_NONE, escapechar="\\", skipinitialspace=True)
row([" a", "b"], quoting=csv.QUOTE_NONE, skipinitialspace=True)
row(["a\\b", "c"], quoting=csv.QUOTE_ALL, escapechar="\\")
row([1, -3, 2.5], quoting=csv.QUOTE_NONNUMERIC, delimiter="-")
row(["a\u00e9,b", "c"], quotechar="\u00e9")
row(["a,b", "\u00fc"], quoting=csv.QUOTE_NONE, escapechar="\u00fc")
row(["\u00e9", "x"], delimiter="\u00c3")
row(["a", "", "b"], delimiter=" ", skipinitialspace=True)

f = io.StringIO()
try:
    csv.writer(f).writerow(["ok", "a\udc80"])
except UnicodeDecodeError as e:
    print(e.encoding, e.reason, e.start, repr(f.getvalue()))


class Bad:
    def __str__(self):
        raise ValueError("no text")


f = io.StringIO()
w = csv.writer(f, quoting=csv.QUOTE_ALL)
try:
    w.writerow(["a", Bad()])
except ValueError as e:
    print("ValueError:", e)
print(w.writerow(["b"]), repr(f.getvalue()))

w = csv.writer(io.StringIO(), delimiter="\u00e9", quoting=csv.QUOTE_NOTNULL)
print(w.dialect.delimiter, w.dialect.quoting, w.dialect is w.dialect)
f = io.StringIO()
print(csv.writer(f).writerows([i, i * i] for i in range(3)), repr(f.getvalue()))
try:
    csv.writer(f).writerows(5)
except TypeError as e:
    print("TypeError:", e)


# A number whose text is not a number reads back only when quoted.
class Named(int):
    def __str__(self):
        return "one"


row([Named(1), 2, 1e308 * 10, -0.0], quoting=csv.QUOTE_NONNUMERIC)
row([Named(1), 2, None], quoting=csv.QUOTE_STRINGS)
