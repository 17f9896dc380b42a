# Rows of csv.reader over lines that a whole record fills and over lines
# that need the full parse: quoting, line ends, escapes, non-ASCII fields,
# the quoting modes, the field size limit and line numbers.
import csv
import io
import os
import tempfile


def show(lines, **kw):
    try:
        rows = list(csv.reader(lines, **kw))
    except (csv.Error, ValueError) as e:
        print(type(e).__name__ + ":", e)
        return
    print(rows)


cases = [
    (["a,b,c\r\n"], {}),
    (["a,b\n", "c,d\r", "e,f"], {}),
    (["a,,\n", ",\n"], {}),
    (["\n", "x\n", "\r\n"], {}),
    (['"a,b","c""d",e\r\n'], {}),
    (['"",x\n', 'x,""\n'], {}),
    (['"ab"c,d\n'], {}),
    (['"ab"c,d\n'], {"strict": True}),
    (['"x\n', 'y",z\n'], {}),
    (['"x\r', '\n"\n'], {}),
    (['"a\rb",c\n'], {}),
    (["a\nb\n"], {}),
    (["a\rb\n"], {}),
    (['a, b,  "c d", ,e\n'], {"skipinitialspace": True}),
    (['a, "b" ,c\n'], {"skipinitialspace": True}),
    (["a\\,b,c\\\n", "d\n"], {"escapechar": "\\"}),
    (['"a\\"b",c\n'], {"doublequote": False, "escapechar": "\\"}),
    (['"a"b",c\n'], {"doublequote": False}),
    (['a"b,"c"\n'], {"quoting": csv.QUOTE_NONE}),
    (['1,"2",3.5,\n'], {"quoting": csv.QUOTE_NONNUMERIC}),
    (["1,x\n"], {"quoting": csv.QUOTE_NONNUMERIC}),
    (['1,"a",,""\n'], {"quoting": csv.QUOTE_STRINGS}),
    (['1,"a",,""\n'], {"quoting": csv.QUOTE_NOTNULL}),
    (["a;b;'c;d'\n"], {"delimiter": ";", "quotechar": "'"}),
    (['"unclosed\n'], {}),
    (['"unclosed\n'], {"strict": True}),
    ([b"a,b\n"], {}),
]
for lines, kw in cases:
    show(lines, **kw)

# Non-ASCII fields keep their characters whole, next to ASCII ones.
for line in ['é,"ü""x",ß\n', "a,é\n", "plain,ascii\n", "a,😀b\n"]:
    row = next(csv.reader([line]))
    print(row, [len(f) for f in row], [f.isascii() for f in row], [f[-1:] for f in row])
row = next(csv.reader(["a§b§'c§d'\n"], delimiter="§", quotechar="'"))
print(row, [len(f) for f in row])

# The field size limit: a field of exactly the limit passes, one more fails,
# doubled quotes count once.
old = csv.field_size_limit(5)
show(["abcde,x\n"])
show(["abcdef\n"])
show(['"abcde",x\n'])
show(['"ab""cd"\n'])
show(['"ab""cde"\n'])
csv.field_size_limit(old)

# line_num counts the lines taken from the source.
r = csv.reader(["a\n", '"b\n', 'c"\n', "\n", "d\n"])
for row in r:
    print(row, r.line_num)

# From a file: with newline='' the reader sees the line ends as written;
# without it the text layer has already turned them into "\n".
data = 'a,b\r\n"x\r\ny",z\r\nc\rd\n"é\rü",ß\n'
fd, path = tempfile.mkstemp()
os.close(fd)
with open(path, "w", newline="", encoding="utf-8") as f:
    f.write(data)
for newline in ("", None):
    with open(path, newline=newline, encoding="utf-8") as f:
        print(repr(newline), list(csv.reader(f)))
os.remove(path)
print(list(csv.reader(io.StringIO(data, newline=""))))
