# The module-level helpers at their edges: count/maxsplit/flags given both
# by position and by keyword (0 included), where the deprecation warning
# points, the exact set of characters escape() marks, and Scanner's stops.
import re
import warnings

with warnings.catch_warnings(record=True):
    warnings.simplefilter('always')
    for call in [lambda: re.sub('a', 'b', 'a', 0, count=0),
                 lambda: re.subn('a', 'b', 'a', 1, 0, flags=0),
                 lambda: re.split(',', 'a,b', 0, maxsplit=0)]:
        try:
            call()
        except TypeError as e:
            print('TypeError', e)


def positional_count():
    return re.sub('a', 'x', 'aAa', 1, flags=re.I)


with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter('always')
    print(positional_count(), re.sub('a', 'x', 'aAa', count=0, flags=re.I))
code = positional_count.__code__
for w in caught:
    print(w.category.__name__, w.message,
          (w.filename, w.lineno) == (code.co_filename, code.co_firstlineno + 1))

marked = ''.join(c for c in map(chr, range(256)) if re.escape(c) != c)
print(ascii(marked), all(re.escape(c) == '\\' + c for c in marked))
print(re.escape(bytes(range(256))) ==
      ''.join(re.escape(chr(b)) for b in range(256)).encode('latin1'))

# The first rule that matches decides, even when it takes no text.
scanner = re.Scanner([(r'a*', None), (r'b', 'B')])
print(scanner.scan('b'), scanner.scan('aab'))
# A callable's None is no token; .match is the last match an action saw.
scanner = re.Scanner([(r'\d', lambda sc, t: None if t == '0' else int(t)),
                      (r'-', '-')])
print(scanner.scan('10-2x'), scanner.match.group())
print(re.Scanner([('z', 'Z')]).scan('abc'), re.Scanner([('z', 'Z')]).scan(''),
      re.Scanner([('a', 'A')], re.I).scan('aA'))
