# printf-style formatting of numbers and texts, large widths and precisions
# written in one piece, and results too large for a str.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, *e.args)

print('%5d|%-5d|%05d|%+d|% d' % (42, 42, 42, 42, 42))
print(repr('%-05d' % 42), '%.3d' % 7, '%#x|%#X|%#o' % (255, 255, 8), '%x' % -255, '%d' % 3.9)
print(repr('%*d' % (5, 1)), repr('%*d' % (-5, 1)), '%.*f' % (2, 3.14159))
print('%010.3d' % -5, repr('%-8.3x|' % 10), '%+.2e' % 12345.678, '%i|%u' % (-3, 4))
print('%c%c' % (65, 'é'), repr('%.2s' % 'abcdef'), repr('%.s' % 'abc'), repr('%5s' % 'é'))
print('%f' % float('nan'), '%+f' % float('nan'), '%05f' % float('inf'), '%f' % -0.0)
print('%#.0f' % 2.0, '%g' % 1e-5, '%G' % 1e20, '%.0e' % 12345, '%#o' % 0, '%r' % 'x')
print('%(a)s-%(b)05.1f' % {'a': 'k', 'b': 2.25}, '%s%%' % 50, '%-6s|' % True)

def count(s, ch):
    n = 0
    for c in s:
        if c == ch:
            n += 1
    return n

s = '%0100000d' % 5
print(len(s), s[:3], s[-3:], count(s, '0'))
s = '%-100000s|' % 'x'
print(len(s), repr(s[:2]), repr(s[-2:]))
s = '%.100000d' % -12
print(len(s), s[:3], s[-3:])
s = '%100000.3f' % 1.5
print(len(s), repr(s[-6:]), count(s, ' '))

show(lambda: '%s%2147483647d' % ('ab', 5))
show(lambda: 'ab%2147483647s' % 'x')
