# fnmatch bracket sets and star runs: the regex text translate() gives, and
# what the sets match.  A '*' inside a set is a member, not a wildcard.
import fnmatch

for pat in ['[*]x*', '[^a]', '[a-]', '[a&&b]', '[a-cz-bx]', '[!]a]', 'a**b', '*a*']:
    print(pat, fnmatch.translate(pat))

CASES = [('*', '[*]'), ('a', '[*]'), ('^', '[^a]'), ('b', '[^a]'), ('-', '[a-]'),
         ('b', '[a-cz-bx]'), ('y', '[a-cz-bx]'), ('x', '[a-cz-bx]'), (']', '[!]a]'),
         ('b', '[!]a]'), ('&', '[a&&b]'), ('a*x', '[*]*x'), ('*ax', '[*]*x')]
print([fnmatch.fnmatchcase(name, pat) for name, pat in CASES])
print(fnmatch.filterfalse([b'x.c', b'y.h'], b'*.c'), fnmatch.fnmatchcase(b'\xff', b'[\xf0-\xff]'))
try:
    fnmatch.fnmatchcase('a', b'a')
except TypeError:
    print('TypeError')
# Range ends that a regex set treats specially: a hyphen as the low end, a
# backslash as the low end, and a hyphen after a range's high end.
for pat in ['[--/]', '[!-a]', '[\\-a]', '[a-c-]']:
    print(pat, fnmatch.translate(pat))
print(fnmatch.fnmatchcase('.', '[--/]'), fnmatch.fnmatchcase(']', '[\\-a]'),
      fnmatch.fnmatchcase('-', '[!-a]'), fnmatch.fnmatchcase('-', '[a-c-]'))
