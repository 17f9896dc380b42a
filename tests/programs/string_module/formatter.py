import _string

cases = ['a{b!r:>3}c', '{}', 'x', 'a{{b', '', 'a}}b{0}', '{0:{1}}', '{a.b[c]!s}', '{:}']
for c in cases:
    print(repr(c), _string.formatter_parser(c))

for bad in ['{', '}', 'a{b']:
    try:
        _string.formatter_parser(bad)
    except ValueError as e:
        print(repr(bad), "ValueError:", e)

for name in ['0.name[1][key]', '', 'abc', 'x[0].y', '12']:
    print(repr(name), _string.formatter_field_name_split(name))

for bad in ['a.', 'a[0]x', 'a..b']:
    try:
        _string.formatter_field_name_split(bad)
    except ValueError as e:
        print(repr(bad), "ValueError:", e)

for call in [lambda: _string.formatter_parser(5), lambda: _string.formatter_field_name_split(b'x'),
             lambda: _string.formatter_parser()]:
    try:
        call()
    except TypeError as e:
        print("TypeError")
print(type(_string.formatter_parser('a')) is list)
