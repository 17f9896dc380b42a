# DictReader's line_num follows the wrapped reader; Sniffer's escape
# detection, its delimiter choice from line counts, and has_header on a
# sample whose later rows are ragged.
import csv
import io

r = csv.DictReader(io.StringIO('a,b\r\n"x\r\ny",2\r\n\r\n3,4\r\n', newline=""))
print(r.line_num, r.fieldnames, r.line_num)
for row in r:
    print(row, r.line_num)
print(r.line_num)

s = csv.Sniffer()
d = s.sniff('"a\\"b",c\n"d",e\n')
print(repr(d.delimiter), d.quotechar, d.doublequote, repr(d.escapechar))
print(list(csv.reader(io.StringIO('"a\\"b",c\n"d",e\n'), d)))
# No quotes: the character found equally often on each line wins, the
# preferred one among several; a cut-off last line is not counted.
d = s.sniff("a;b c;d\ne;f g;h\ni;j")
print(repr(d.delimiter), d.quotechar, d.doublequote, d.escapechar, d.skipinitialspace)
d = s.sniff("a; b\nc; d\n")
print(repr(d.delimiter), d.skipinitialspace)
print(s.has_header('"name","score"\n"ann",10\n"bob"\n"c",3,"extra"\n"dan",7\n'))
# Quoted fields give no evidence for a whitespace delimiter, so a tab comes
# from the line counts; a restricted choice holds for both kinds of evidence.
for sample, allowed in [('"a"\t"b"\n"c"\t"d"\n', None),
                        ('"a";"b",c\n"d";"e",f\n', None),
                        ('"a";"b",c\n"d";"e",f\n', ","),
                        ('"a";"b",c\n"d";"e",f\n', "|")]:
    try:
        d = s.sniff(sample, allowed)
        print(repr(d.delimiter), d.quotechar, d.skipinitialspace)
    except csv.Error as e:
        print("Error:", e)
