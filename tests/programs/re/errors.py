# Invalid patterns raise re.PatternError (also named re.error) with the bare
# message, the pattern, the position and its line and column.
import re

print(re.error is re.PatternError, issubclass(re.PatternError, Exception))

CASES = [
    '*', 'a**', 'a+*', '(', '(a', 'a)', ')', '[a', '[z-a]', '[\\d-z]',
    '\\q', 'a\\', '(?<x)', '(?P<1a>x)', '(?P<>x)', '(?P<a>x)(?P<a>y)',
    '(?P=zz)', '\\2', '(a\\1)', '(?<=a+)b', '(?<!a|bc)d', '(a+)(?<=\\1)', 'x{3,2}',
    'a(?i)', '(?z)', '\\x4', '\\u12', '\\777', '(?(2)a)', '(?(1)a|b|c)',
    '(?#xx', '\\N{NOPE}', '\\N', '(?i-i:a)', '(?-a:a)', '(?au)', '(?L)',
    '(?P', '(?', '^*', 'ab\ncd\n(?<x)', '(?x)\n  a\n  )',
    # Octal escapes in a class have the same byte range as outside one.
    'a[b\\400]', '[\\377\\0]',
    # A named sequence is several characters, not one.
    '\\N{LATIN CAPITAL LETTER A WITH MACRON AND GRAVE}',
]
for p in CASES:
    try:
        re.compile(p)
    except re.error as e:
        print(repr(p), repr(e.msg), e.pos, e.lineno, e.colno)
        print('   ', e)
        assert e.pattern is p
    else:
        print(repr(p), 'compiled')

try:
    re.compile(b'(?u)a')
except re.error as e:
    print(e, e.pattern)
try:
    re.compile('x{99999999999}')
except OverflowError as e:
    print('OverflowError', e)

# Flag combinations that can never work are ValueErrors.
for p, f in [('a', re.L), (b'a', re.U), ('a', re.A | re.U), (b'a', re.A | re.L)]:
    try:
        re.compile(p, f)
    except ValueError as e:
        print('ValueError', e)

# Other argument errors.
for args in [(1, 'a'), (re.compile('a'), 'a', re.I)]:
    try:
        re.search(*args)
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)

# A PatternError made directly.
e = re.error('boom')
print(e, e.msg, e.pattern, e.pos, e.lineno, e.colno)
e = re.error('boom', b'ab\ncd', 4)
print(e, e.lineno, e.colno)

# Classes that a later version may read as nested sets or set operations
# compile with a FutureWarning naming the caller's line.
import warnings
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter('always')
    re.compile('[[a]')
    re.compile('(x[--a])')
    re.compile('[a&&b]')
    re.compile('[a~~b||c]')
for w in caught:
    print(w.category.__name__, w.message, w.lineno)
