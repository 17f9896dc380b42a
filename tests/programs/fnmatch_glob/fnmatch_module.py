# fnmatch: shell-style patterns over names.
import fnmatch

print(fnmatch.translate('*.txt'))
print(fnmatch.translate('[!a-c]?x'), fnmatch.translate('a*b*c'))
print(fnmatch.translate('[]'), fnmatch.translate('[!]'), fnmatch.translate('[z-a]'),
      fnmatch.translate('[!z-a]'), fnmatch.translate('[a-c-e]'))

CASES = [
    ('foo.txt', '*.txt'), ('foo.txt', '*.py'), ('.hidden', '*'), ('abc', 'a?c'),
    ('ac', 'a?c'), ('abc', '[ab]bc'), ('cbc', '[!ab]bc'), ('a]', '[]]'),
    ('a]', 'a]'), ('[x', '[x'), ('a-b', 'a[-]b'), ('a\nb', 'a*b'),
    ('a\\b', 'a\\b'), ('a.b', 'a.b'), ('axb', 'a.b'), ('abcXcd', '*c*d'),
    ('', '*'), ('', '?'), ('x^', 'x[\\^]'),
]
for name, pat in CASES:
    print(repr(name), repr(pat), fnmatch.fnmatch(name, pat), fnmatch.fnmatchcase(name, pat))
print(fnmatch.fnmatch('FOO.TXT', '*.txt'), fnmatch.fnmatchcase('FOO.TXT', '*.TXT'))
print(fnmatch.fnmatch(b'abc', b'a[a-c]c'), fnmatch.fnmatchcase(b'a\xe9', b'a?'))
names = ['a.py', 'b.c', 'setup.py', 'py', 'README']
print(fnmatch.filter(names, '*.py'), fnmatch.filterfalse(names, '*.py'))
print(fnmatch.filter(names, '[A-Z]*'), fnmatch.filter(iter(names), '?'))
# Many stars do not make matching slow.
print(fnmatch.fnmatchcase('a' * 40, '*a*a*a*a*a*a*a*a*a*a*b'))
