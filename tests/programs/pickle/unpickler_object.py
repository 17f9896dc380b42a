# The Unpickler class: construction and its checks, re-initialisation,
# consecutive loads, the persistent_load and find_class hooks, and the
# audit event of find_class.
import io
import sys
import _pickle
from _pickle import Unpickler, UnpicklingError


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label + ':', type(e).__name__ + ':', e)
    else:
        print(label + ':', repr(r))


def kind(label, f):
    try:
        f()
    except Exception as e:
        print(label + ':', type(e).__name__)
    else:
        print(label + ': no error')


print(Unpickler.__module__, Unpickler.__name__)
attempt('BytesIO', lambda: Unpickler(io.BytesIO(b'K\x01.')).load())
attempt('file keyword', lambda: Unpickler(file=io.BytesIO(b'K\x02.')).load())


class ReadOnly:
    def read(self, n):
        return b''


class BadPeek(io.BytesIO):
    @property
    def peek(self):
        raise ValueError('no peeking')


attempt('no readline', lambda: Unpickler(ReadOnly()))
attempt('peek property raising', lambda: Unpickler(BadPeek(b'N.')))
attempt('bytes encoding', lambda: Unpickler(io.BytesIO(), encoding=b'ascii'))
attempt('surrogate encoding', lambda: Unpickler(io.BytesIO(), encoding='\udc80'))
attempt('int errors', lambda: Unpickler(io.BytesIO(), errors=1))
attempt('float fix_imports', lambda: Unpickler(io.BytesIO(), fix_imports=1.5))
attempt('buffers not iterable', lambda: Unpickler(io.BytesIO(), buffers=5))
attempt('None settings', lambda: Unpickler(io.BytesIO(b'U\x01a.'), encoding=None, errors=None,
                                           buffers=None).load())
kind('second positional', lambda: Unpickler(io.BytesIO(), 1))
kind('no file', lambda: Unpickler())
kind('unknown keyword', lambda: Unpickler(io.BytesIO(), protocol=2))
kind('class attribute', lambda: setattr(Unpickler, 'x', 1))

u = Unpickler.__new__(Unpickler)
attempt('load without __init__', u.load)


class Late(Unpickler):
    def __init__(self):
        pass


attempt('subclass without __init__', lambda: Late().load())

# Consecutive loads read consecutive pickles; the memo carries over.
u = Unpickler(io.BytesIO(b'K\x07q\x00.h\x00.'))
attempt('first load', u.load)
attempt('second load, memo kept', u.load)
attempt('third load', u.load)

# __init__ again resets the input and the memo; a failed __init__ changes
# nothing.
u = Unpickler(io.BytesIO(b'K\x07q\x00.K\x08.'))
u.load()
attempt('failed __init__', lambda: u.__init__(object()))
attempt('load after failed __init__', u.load)
u.__init__(io.BytesIO(b'h\x00.'))
attempt('memo after __init__', u.load)

# persistent_load: the default refuses, an instance attribute or a subclass
# method serves.
attempt('default persistent_load', lambda: Unpickler(io.BytesIO()).persistent_load(1))
attempt('PERSID without hook', lambda: Unpickler(io.BytesIO(b'Pabc\n.')).load())
u = Unpickler(io.BytesIO(b'Pabc\n.K\x05Q.'))
u.persistent_load = lambda pid: ('P', pid)
attempt('PERSID with instance hook', u.load)
attempt('BINPERSID with instance hook', u.load)


class Upper(Unpickler):
    def persistent_load(self, pid):
        return pid.upper()


class Plain(Unpickler):
    pass


attempt('subclass persistent_load', lambda: Upper(io.BytesIO(b'Pabc\n.')).load())
attempt('subclass default persistent_load', lambda: Plain(io.BytesIO(b'Pabc\n.')).load())

# A hook assigned while a load runs is not seen by that load.
u = Unpickler(io.BytesIO(b'cbuiltins\nlen\n0Pabc\n.'))


def late_find_class(module, name):
    u.persistent_load = lambda pid: pid
    return getattr(sys.modules[module], name)


u.find_class = late_find_class
attempt('hook set during the load', u.load)
u.__init__(io.BytesIO(b'Pabc\n.'))
attempt('hook seen by the next load', u.load)

# find_class.
events = []


def audit(event, args):
    if event == 'pickle.find_class':
        events.append(args)


sys.addaudithook(audit)
u = Unpickler(io.BytesIO(b'\x80\x04N.'))
attempt('find_class', lambda: u.find_class('builtins', 'len'))
attempt('non-str module', lambda: u.find_class(1, 'x'))
attempt('non-str name', lambda: u.find_class('builtins', 2))
print('audit events', events)
attempt('dotted name at protocol 0', lambda: u.find_class('builtins', 'str.maketrans'))
u.load()
attempt('dotted name at protocol 4', lambda: u.find_class('builtins', 'str.maketrans') == str.maketrans)
try:
    u.find_class('builtins', 'str.nosuch')
except AttributeError as e:
    print('unresolved path:', e, '|', type(e.__context__).__name__)
attempt('unknown module', lambda: u.find_class('nosuchmodule', 'x'))


class Restricted(Unpickler):
    def find_class(self, module, name):
        if module == 'builtins' and name in ('len', 'abs'):
            return super().find_class(module, name)
        raise UnpicklingError('global %s.%s is forbidden' % (module, name))


attempt('restricted allowed', lambda: Restricted(io.BytesIO(b'cbuiltins\nabs\n.')).load())
attempt('restricted refused', lambda: Restricted(io.BytesIO(b'cos\nsystem\n.')).load())
u = Unpickler(io.BytesIO(b'\x8c\x08builtins\x8c\x03len\x93.'))
u.find_class = lambda m, n: (m, n)
attempt('instance find_class', u.load)

print(u.memo is not u.memo, type(u.memo).__name__)
