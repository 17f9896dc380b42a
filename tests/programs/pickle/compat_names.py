# Python 2 names through find_class (protocols below 3 with fix_imports),
# and the tables of _compat_pickle both ways.
import io
import _compat_pickle as compat
import _pickle


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label + ':', type(e).__name__ + ':', e)
    else:
        print(label + ':', r)


u = _pickle.Unpickler(io.BytesIO(b'\x80\x03N.'))
names = [
    ('__builtin__', 'unicode'), ('__builtin__', 'basestring'), ('__builtin__', 'xrange'),
    ('__builtin__', 'reduce'), ('__builtin__', 'set'), ('copy_reg', '_reconstructor'),
    ('exceptions', 'ValueError'), ('exceptions', 'StandardError'), ('UserDict', 'UserDict'),
    ('UserList', 'UserList'), ('itertools', 'izip'), ('Queue', 'Queue'),
]
for module, name in names:
    attempt(module + '.' + name, lambda: getattr(u.find_class(module, name), '__qualname__', 'not named'))

import string
print('string.letters:', u.find_class('string', 'letters') == string.ascii_letters)
u.load()
attempt('after PROTO 3', lambda: u.find_class('__builtin__', 'unicode'))
v = _pickle.Unpickler(io.BytesIO(b''), fix_imports=False)
attempt('fix_imports off', lambda: v.find_class('__builtin__', 'unicode'))
attempt('GLOBAL at protocol 2', lambda: _pickle.loads(b'\x80\x02c__builtin__\nset\n.'))
attempt('GLOBAL at protocol 3', lambda: _pickle.loads(b'\x80\x03c__builtin__\nset\n.'))
attempt('GLOBAL without fix_imports', lambda: _pickle.loads(b'c__builtin__\nset\n.', fix_imports=False))

# The tables are read afresh at each lookup, and their values are checked.
w = _pickle.Unpickler(io.BytesIO(b''))
compat.NAME_MAPPING[('m1', 'n1')] = ('builtins', 'len')
compat.NAME_MAPPING[('m2', 'n2')] = ('builtins',)
compat.NAME_MAPPING[('m3', 'n3')] = ('builtins', 1)
compat.IMPORT_MAPPING['m4'] = 5
attempt('added name', lambda: w.find_class('m1', 'n1'))
attempt('1-tuple', lambda: w.find_class('m2', 'n2'))
attempt('int in pair', lambda: w.find_class('m3', 'n3'))
attempt('int module', lambda: w.find_class('m4', 'x'))
del compat.NAME_MAPPING[('m1', 'n1')], compat.NAME_MAPPING[('m2', 'n2')]
del compat.NAME_MAPPING[('m3', 'n3')], compat.IMPORT_MAPPING['m4']

print(compat.REVERSE_IMPORT_MAPPING['builtins'], compat.REVERSE_IMPORT_MAPPING['copyreg'],
      compat.REVERSE_IMPORT_MAPPING['_pickle'], compat.IMPORT_MAPPING['cPickle'],
      compat.IMPORT_MAPPING['StringIO'])
for key in [('builtins', 'range'), ('builtins', 'str'), ('functools', 'reduce'),
            ('collections', 'UserDict'), ('builtins', 'ValueError'),
            ('builtins', 'FileNotFoundError'), ('builtins', 'ModuleNotFoundError')]:
    print(key, '->', compat.REVERSE_NAME_MAPPING[key])
print(('builtins', 'Exception') in compat.REVERSE_NAME_MAPPING,
      compat.REVERSE_NAME_MAPPING[('builtins', 'Exception')])
# Every one-to-one module rename reads back the way it was written.
print(all(compat.IMPORT_MAPPING[old] == new for new, old in compat.REVERSE_IMPORT_MAPPING.items()
          if not new.startswith('_')))
