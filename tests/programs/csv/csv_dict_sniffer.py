# DictWriter and DictReader over one text; Sniffer on a few samples.
import csv
import io

f = io.StringIO()
w = csv.DictWriter(f, ["a", "b", "c"], restval="-")
print(w.writeheader())
w.writerow({"a": 1, "b": "x,y"})
w.writerows([{"c": 3}, {"a": None, "b": "", "c": "q"}])
print(repr(f.getvalue()))
try:
    w.writerow({"a": 1, "zz": 2, "yy": 3})
except ValueError as e:
    print("ValueError:", e)
try:
    csv.DictWriter(f, ["a"], extrasaction="keep")
except ValueError as e:
    print("ValueError:", e)
g = io.StringIO()
csv.DictWriter(g, ["a"], extrasaction="ignore").writerow({"a": 1, "b": 2})
print(repr(g.getvalue()))

r = csv.DictReader(io.StringIO(f.getvalue() + "\r\n4,5,6,7\r\n5\r\n", newline=""),
                   restkey="rest", restval="?")
print(r.fieldnames)
for row in r:
    print(row, r.line_num)
print(list(csv.DictReader(["x;y", "1;2"], fieldnames=["p", "q"], delimiter=";")))
print(list(csv.DictReader([])), csv.DictReader([]).fieldnames)

s = csv.Sniffer()
sample = "name;age;city\r\nbob;30;Oslo\r\nann;4;Rome\r\n"
d = s.sniff(sample)
print(repr(d.delimiter), d.quotechar, d.doublequote, d.skipinitialspace,
      d.lineterminator == "\r\n", issubclass(d, csv.Dialect))
print(list(csv.reader(io.StringIO(sample, newline=""), d)))
print(s.has_header(sample))
print(s.has_header("1,2\r\n3,4\r\n5,6\r\n"))
sample = '"a", "b,c"\n"d", "e"\n'
d = s.sniff(sample)
print(repr(d.delimiter), d.quotechar, d.doublequote, d.skipinitialspace)
print(list(csv.reader(io.StringIO(sample), d)))
d = s.sniff("1.5|2.5|x\n3.5|4|y\n")
print(repr(d.delimiter))
print(repr(s.sniff("a:b,c\nd:e,f\n", delimiters=":").delimiter))
try:
    s.sniff("abc")
except csv.Error as e:
    print("Error:", e)
