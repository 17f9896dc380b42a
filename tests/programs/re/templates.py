# Replacement templates: group references, escapes and their errors.
import re

p = re.compile(r'(?P<first>\w+) (?P<second>\w+)')
for repl in [r'\2 \1', r'\g<second> \g<first>', r'\g<2>-\g<0>', r'[\g<1>]\n',
             r'\t|\\|\a\b\f\v|\0|\041|\0101', r'\-\%\]', r'\g<1>0']:
    print(repr(p.sub(repl, 'ab cd')))
print(re.sub('(a)?b', r'[\1]', 'b'), re.sub(b'(a)', rb'\1\1', b'xa'))
print(re.match('(a)(b)', 'ab').expand(r'\2\1\g<0>!'))
print(re.match(b'(a)(b)', b'ab').expand(rb'\2\1'))
print(re.sub('(x)', lambda m: m.group(1).upper(), 'axbx'))

for repl in [r'\3', r'\10', r'\g<3>', r'\g<x>', r'\g<', r'\g<1', r'\g<>', r'\g<1a>',
             r'\q', '\\', r'\400', r'\g<-1>']:
    try:
        re.sub('(a)(b)', repl, 'ab')
    except re.error as e:
        print(repr(repl), 'error', e, e.pattern == repl)
    except IndexError as e:
        print(repr(repl), 'IndexError', e)
for repl in [rb'\u0041', rb'\N{X}']:
    try:
        re.sub(b'a', repl, b'a')
    except re.error as e:
        print(repl, 'error', e)
print(re.sub('a', r'\u0041', 'a') if False else 'skip')

# re._compile_template gives the _sre template the matcher expands.
import _sre
t = re._compile_template(re.compile('(a)(?P<n>b)'), r'x\1\g<n>')
print(type(t) is type(_sre.template(None, ['x'])))
