# The reader's state machine: line seams, quotes, escapes, strict errors,
# quoting modes on input, line_num and the field size limit.
import csv


def show(lines, **kw):
    try:
        print(list(csv.reader(lines, **kw)))
    except Exception as e:
        print(type(e).__name__ + ":", e)


show(["a,b\r\n", "c,d\n"])
show(["a,b"])
show(["", "\n", "x"])
show(['a,"b', 'c",d'])
show(['a,"b\n', 'c",d'])
show(['"a""b"'])
show(['"a""b"'], doublequote=False)
show(['"a"b'])
show(['"a"b'], strict=True)
show(['a\rb'])
show(['a\r\n'])
show(['"abc'], strict=True)
show(['"abc'])
show(['a\\,b'], escapechar='\\')
show(['a\\', 'b'], escapechar='\\')
show(['a, b,  "c"'], skipinitialspace=True)
show(['a, b'])
show(['a;"b;c"'], delimiter=';')
show(["'a,b',c"], quotechar="'")
show(['"a,b",c'], quoting=csv.QUOTE_NONE)
show(['1,"2",,x'], quoting=csv.QUOTE_NONNUMERIC)
show(['1,"2",'], quoting=csv.QUOTE_NONNUMERIC)
show(['1,"2",'], quoting=csv.QUOTE_STRINGS)
show(['1,"2",'], quoting=csv.QUOTE_NOTNULL)
show([b"a"])
# A dialect character above U+007F matches that character, not a byte of it.
show(['a\u00e9b'], delimiter='\u00e9')
show(['x\u00e9y,z'])
show(['\u00e0a\u00e0,b'], quotechar='\u00e0')

r = csv.reader(['a,"b\n', 'c\n', 'd"\n', 'e\n'])
print(next(r), r.line_num)
print(next(r), r.line_num)
r = csv.reader([b"a"])
try:
    next(r)
except csv.Error:
    print("line_num", r.line_num)
print(r.dialect is r.dialect, r.dialect.delimiter)

old = csv.field_size_limit(3)
print(old)
show(['abc'])
show(['abcd'])
show(['"ab,c"'])
show(['\u00e9\u00e9\u00e9'])
csv.field_size_limit(-1)
show(['a'])
show([','])
csv.field_size_limit(old)
show(['abcd'])

# Dialect characters are whole code points: U+00C3 shares its first UTF-8
# byte with U+00E9 and still separates nothing inside it.
show(['\u00e9\u00c3x'], delimiter='\u00c3')
# An escape at the end of a line inside quotes, and an escaped line break.
show(['"a\\', 'b"'], escapechar='\\')
show(['a\\\nb'], escapechar='\\')
show(5)
try:
    list(csv.reader(['x,a\udc80b']))
except UnicodeDecodeError as e:
    print(e.encoding, e.reason, e.start, e.object[:1])

# Strict errors report the line reached; the reader goes on with the next
# line as a new record, and asks the iterator again after its end.
r = csv.reader(['a,b\r\n', '"c"d,e\r\n', 'f,"g\r\n', 'h"\r\n', '"i'], strict=True)
for _ in range(5):
    try:
        print(next(r), r.line_num)
    except csv.Error as e:
        print("Error:", e, r.line_num)
    except StopIteration:
        print("end", r.line_num)


# The iterator itself takes a row from the reader while the reader waits
# for a line: the line the outer fetch gets is dropped.
class Sneaky:
    def __init__(self):
        self.lines = iter(['a\n', 'b\n', 'c\n'])
        self.inner = None

    def __iter__(self):
        return self

    def __next__(self):
        if self.inner is not None:
            r2, self.inner = self.inner, None
            print("inner", next(r2))
        return next(self.lines)


s = Sneaky()
r = csv.reader(s)
s.inner = r
try:
    next(r)
except csv.Error as e:
    print("Error:", e)
print(next(r), r.line_num)
