# DictReader and DictWriter over awkward field name lists, subscripting the
# classes, and when a Dialect subclass is checked.
import csv
import io

# Names from a generator are read once and kept as a list; a short row fills
# in restval for every name past its end, duplicates included.
r = csv.DictReader(["1,2", "7"], fieldnames=(n for n in "aba"), restval="?")
print(list(r), r.fieldnames, r.line_num)
r = csv.DictReader(["h1,h2", "", "", "x,y,z,w"])
print(next(r), r.line_num)
print(list(csv.DictReader(["k", "v"], restkey="more")), list(csv.DictReader(["k"])))

out = io.StringIO()
w = csv.DictWriter(out, (n for n in ["p", "q"]), restval=0, lineterminator="\n")
w.writeheader()
print(w.writerows([{"q": 1}, {"p": "a,b"}]), w.fieldnames)
keys = {"m": 1, "n": 2}.keys()
w2 = csv.DictWriter(out, keys, lineterminator="\n")
print(w2.fieldnames is keys, w2.writeheader())
w2.writerow({"n": 5})
print(repr(out.getvalue()))
# The mode is validated and applied without regard to case.
w3 = csv.DictWriter(io.StringIO(), ["a"], extrasaction="Ignore")
w3.writerow({"a": 1, "zz": 2})
print("ignored")
try:
    csv.DictWriter(io.StringIO(), ["a"], extrasaction="RAISE").writerow({"a": 1, "zz": 2})
except ValueError as e:
    print("ValueError:", e)

print(csv.DictReader[str], csv.DictWriter[dict], csv.DictReader[str].__origin__ is csv.DictReader)


class Later(csv.Dialect):
    delimiter = 5


class Clash(csv.excel):
    quotechar = ","


class Semi(csv.excel):
    delimiter = ";"


print("defined")
for make in (Later, Clash, lambda: csv.reader([], Later)):
    try:
        make()
        print("no error")
    except Exception as e:
        print(type(e).__name__, isinstance(e, csv.Error))
print(isinstance(Semi(), csv.Dialect), list(csv.reader(["a;b"], Semi)), list(csv.reader(["a;b"], Semi())))
