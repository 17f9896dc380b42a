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
