# string.Template: substitution, class attributes and error reporting.
from string import Template
import re

s = Template('$who likes $what')
print(s.substitute(who='tim', what='kung pao'))
d = dict(who='tim')
try:
    Template('Give $who $100').substitute(d)
except ValueError as e:
    print('ValueError', e)
try:
    Template('$who likes $what').substitute(d)
except KeyError as e:
    print('KeyError', e)
print(Template('$who likes $what').safe_substitute(d))
print(Template('${noun}ification $$ $$$x').substitute(noun='ident', x=1))
print(Template('$a ${b}c $').safe_substitute(a=1))
print(Template('line\n  $ok\n x $ bad').safe_substitute(ok='fine'))
try:
    Template('line\n  $ok\n x $ bad').substitute(ok='fine')
except ValueError as e:
    print('ValueError', e)
print(Template('$x $y').substitute({'x': 1, 'y': 2}, y=3))
print(Template('$ı $K $k').safe_substitute(k='ascii only'))
print(Template('$Name').substitute(Name='ignorecase'))

# is_valid and get_identifiers.
for t in ['$a ${b} $a $$', '$a $', '${a', 'none']:
    tt = Template(t)
    print(repr(t), tt.is_valid(), tt.get_identifiers() if tt.is_valid() else '-')

# Every class attribute is honoured.
class MyTemplate(Template):
    delimiter = '%'
    idpattern = '[a-z]+_[a-z]+'

t = MyTemplate('%% %with_underscore %notunderscored')
print(t.safe_substitute(with_underscore='replaced', notunderscored='not replaced'))

class Braced(Template):
    braceidpattern = r'[^}]+'

print(Braced('${a b} $c').substitute({'a b': 1, 'c': 2}))

class Cased(Template):
    flags = 0

print(Cased('$abc $ABC').safe_substitute(abc=1, ABC=2))

class Own(Template):
    pattern = r'''
    \[(?:
       (?P<escaped>\[) |
       (?P<named>[a-z]+)\] |
       (?P<braced>\d+)\] |
       (?P<invalid>)
    )
    '''

print(Own('[[ [name] [42] x').safe_substitute(name='N', **{'42': 'F'}))
print(Own('[x]').get_identifiers(), Own('[').is_valid())
print(isinstance(Own.pattern, re.Pattern), Own.pattern.flags & re.VERBOSE != 0)

class Broken(Template):
    pattern = r'\$(?:(?P<escaped>\$)|(?P<named>\w+)|{(?P<braced>\w+)}|(?P<invalid>))|(?P<other>@)'

try:
    Broken('@').substitute()
except ValueError as e:
    print('ValueError', e.args[0])
print(Template.pattern.flags & re.IGNORECASE != 0, Template.delimiter, Template.braceidpattern)
