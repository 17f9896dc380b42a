# Which way each Python 2 rename goes: some are read only (several old names
# share one new home), some are written only, and the exception names are
# reflected in full.
import _compat_pickle as c
import pickle

print(len(c.IMPORT_MAPPING), len(c.REVERSE_IMPORT_MAPPING),
      len(c.NAME_MAPPING), len(c.REVERSE_NAME_MAPPING))
print(next(iter(c.IMPORT_MAPPING)), list(c.IMPORT_MAPPING)[-1],
      next(iter(c.REVERSE_NAME_MAPPING)), list(c.REVERSE_NAME_MAPPING)[-1])

print("modules read only:")
for old in ['cPickle', '_elementtree', 'StringIO', 'CGIHTTPServer', 'whichdb']:
    new = c.IMPORT_MAPPING[old]
    print(" ", old, '->', new, '| written as', c.REVERSE_IMPORT_MAPPING.get(new))
print("modules written only:")
for new in ['_bz2', '_pickle', '_functools']:
    old = c.REVERSE_IMPORT_MAPPING[new]
    print(" ", new, '->', old, '| read as', c.IMPORT_MAPPING.get(old))

print("names read only:")
for key in [('socket', '_socketobject'), ('exceptions', 'StandardError'), ('UserDict', 'UserDict')]:
    new = c.NAME_MAPPING[key]
    print(" ", key, '->', new, '| written as', c.REVERSE_NAME_MAPPING.get(new))
print("names written only:")
for key in [('_socket', 'socket'), ('_functools', 'reduce'), ('http.server', 'CGIHTTPRequestHandler')]:
    old = c.REVERSE_NAME_MAPPING[key]
    print(" ", key, '->', old, '| read as', c.NAME_MAPPING.get(old))

print("exceptions:")
print(" ", len(c.PYTHON2_EXCEPTIONS), all(
    c.NAME_MAPPING[('exceptions', n)] == ('builtins', n)
    and c.REVERSE_NAME_MAPPING[('builtins', n)] == ('exceptions', n)
    for n in c.PYTHON2_EXCEPTIONS))
print(" ", all(c.REVERSE_NAME_MAPPING[('builtins', n)] == ('exceptions', 'OSError')
               and ('exceptions', n) not in c.NAME_MAPPING
               for n in c.PYTHON3_OSERROR_EXCEPTIONS), c.PYTHON3_IMPORTERROR_EXCEPTIONS)
print("moved within Python 3:")
for n in ["AuthenticationError", "BufferTooShort", "ProcessError", "TimeoutError"]:
    print(" ", n, c.NAME_MAPPING[("multiprocessing", n)],
          c.REVERSE_NAME_MAPPING[("multiprocessing.context", n)])

# Through a protocol 2 pickle: the new-only exception comes back as the
# Python 2 class it was written as; a renamed builtin comes back as itself.
print(pickle.dumps(FileNotFoundError, 2), pickle.loads(pickle.dumps(FileNotFoundError, 2)))
print(pickle.dumps(range, 2), pickle.loads(pickle.dumps(range, 2)) is range)
