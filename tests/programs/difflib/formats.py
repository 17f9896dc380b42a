# unified_diff, context_diff and diff_bytes: headers with dates, several
# hunks, empty ranges, lineterm, and the type checks.
import difflib
import sys

a = ['one\n', 'two\n', 'three\n', 'four\n', 'five\n', 'six\n', 'seven\n',
     'eight\n']
b = ['one\n', 'TWO\n', 'three\n', 'four\n', 'five\n', 'six\n', 'seven\n',
     'eight\n', 'nine\n']


def show(lines):
    for line in lines:
        sys.stdout.write(line.replace('\t', '<TAB>'))


dates = dict(fromfile='a.txt', tofile='b.txt', fromfiledate='2024-01-01',
             tofiledate='2024-01-02', n=1)
show(difflib.unified_diff(a, b, **dates))
show(difflib.context_diff(a, b, **dates))

# Empty ranges name the line before them.
show(difflib.unified_diff([], ['x\n'], 'e', 'f'))
show(difflib.unified_diff(['x\n', 'y\n'], [], 'e', 'f'))
show(difflib.context_diff([], ['x\n'], 'e', 'f'))
show(difflib.context_diff(['x\n', 'y\n'], ['y\n'], 'e', 'f'))
show(difflib.unified_diff(['a\n', 'b\n', 'c\n'], ['a\n', 'B\n', 'c\n'], 'e', 'f',
                          n=0))
print(list(difflib.unified_diff(a, a)), list(difflib.context_diff(a, a)))
print(list(difflib.unified_diff(['a', 'b'], ['a', 'c'], lineterm='')))
print(list(difflib.context_diff(['a'], ['b'], lineterm='')))

# Every line is checked, not only the first: a later one fails too, even
# when no hunk would show it (equal inputs).
for args, kwargs in [(([b'a'], ['b']), {}), ((['a'], [3]), {}),
                     ((['x', 2], ['y', 2]), {}),
                     ((['a', 'b', 5], ['a', 'b', 5]), {}),
                     ((['a'], ['b']), {'fromfile': b'x'}),
                     ((['a'], ['b']), {'lineterm': None})]:
    for fn in (difflib.unified_diff, difflib.context_diff):
        try:
            list(fn(*args, **kwargs))
        except TypeError as e:
            print(fn.__name__, e)

old = [b'caf\xe9\n', b'x\n']
new = [b'caf\xc3\xa9\n', b'x\n']
print(list(difflib.diff_bytes(difflib.unified_diff, old, new, b'old', b'new')))
print(list(difflib.diff_bytes(difflib.context_diff, old, new, b'old', b'new',
                              b'1', b'2', n=0, lineterm=b'\r\n')))
try:
    list(difflib.diff_bytes(difflib.unified_diff, ['str'], [b'x']))
except TypeError as e:
    print(e)
# bytearray lines are bytes too; a str file name is refused like a str line.
print(list(difflib.diff_bytes(difflib.unified_diff, [bytearray(b'a\n')],
                              [b'b\n'])))
try:
    list(difflib.diff_bytes(difflib.unified_diff, [b'a\n'], [b'b\n'], 'x'))
except TypeError as e:
    print(e)
