# RegexFlag and case-insensitive matching.
import re
import enum

print(issubclass(re.RegexFlag, enum.IntFlag), re.I is re.IGNORECASE)
for f in [re.I, re.I | re.M, re.NOFLAG, re.A, re.X | re.S, re.DEBUG, re.I | 1024]:
    print(repr(f), int(f))
print(str(re.M), format(re.M), re.M | 0)
print([re.A, re.I, re.L, re.U, re.M, re.S, re.X] == [256, 2, 4, 32, 8, 16, 64])
print(re.RegexFlag(10) == re.I | re.M)

# The flags a pattern records: UNICODE is added to str patterns that do
# not ask for ASCII; inline flags join the given ones.
print(re.compile('a').flags == re.U, re.compile(b'a').flags)
print(re.compile('(?im)a', re.S).flags == re.I | re.M | re.S | re.U)
print(re.compile('a', re.A | re.I).flags == re.A | re.I)

# Case folding beyond simple lowercase.
CASES = [
    ('s', 'sSſ'),
    ('ſ', 'sSſ'),
    ('k', 'kK\u212a'),
    ('\u212a', 'kK\u212a'),
    ('µ', 'µμΜ'),
    ('Μ', 'µμΜ'),
    ('σ', 'σΣς'),
    ('i', 'iIıİ'),
    ('ß', 'ßẞ'),
    ('[a-z]', 'ſK'),
    ('[r-t]', 'rsStſ'),
    ('[^s]', 'sSſx'),
    ('[µ]', 'μΜ'),
    ('é', 'éÉ'),
    ('[à-ÿ]+', 'ÀÉÞ'),
    ('(?a)é', 'éÉ'),
    ('(?a)[a-z]', 'AKſ'),
    ('(?a)s', 'sSſ'),
]
for pattern, subject in CASES:
    print(pattern, re.findall(pattern, subject, re.I))
print(re.findall(b'[a-c]', b'ABCabc\xc0', re.I), re.findall(b'A', b'aA\xe0', re.I))
print(re.match('(?i)(ſ)\\1', 'ſS'), re.fullmatch('STRASSE', 'straße', re.I))
print(re.findall(b'[A-Z]', b'aZ', re.L | re.I))

# MULTILINE, DOTALL, VERBOSE.
print(re.findall('^\\w', 'ab\ncd'), re.findall('^\\w', 'ab\ncd', re.M))
print(re.findall('\\w$', 'ab\ncd\n'), re.findall('\\w$', 'ab\ncd', re.M))
print(re.findall('a.', 'a\nab'), re.findall('a.', 'a\nab', re.S))
a = re.compile(r"""\d +  # the integral part
                   \.    # the decimal point
                   \d *  # some fractional digits""", re.X)
b = re.compile(r"\d+\.\d*")
print(a.match('3.14').group(), b.match('3.14').group())

# Case-insensitive searches find every character that folds to the
# pattern's first character (the search skips ahead on that set).
print(re.findall('(?i)k', 'kK\u212a'), re.findall('(?i)agggtaaa|tttaccct', 'xAGGGTAAAxtttACCCT'))
print(re.findall('(?i)ǆ', 'ǄǅǆX'), re.findall('(?i)ω', 'ωΩ\u2126'), re.findall('(?i)å', 'åÅ\u212b'))
print(re.search('(?i)θ+', 'xΘϴθϑ'))
