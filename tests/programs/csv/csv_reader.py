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
