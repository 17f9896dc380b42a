# Opcodes that build objects by calling into Python: REDUCE, NEWOBJ,
# NEWOBJ_EX, BUILD, INST, OBJ, the append and add targets, and extension
# codes through copyreg.
import _pickle
import collections
import copyreg


def G(module, name):
    return b'c' + module + b'\n' + name + b'\n'


def show(label, data, fmt=repr, **kw):
    try:
        r = _pickle.loads(data, **kw)
    except Exception as e:
        print(label + ':', type(e).__name__ + ':', e)
    else:
        print(label + ':', fmt(r))


def kind(o):
    return type(o).__name__ + ' ' + repr(getattr(o, '__dict__', None))


class C:
    def __init__(self, *args):
        print('C.__init__', args)


class P:
    def __new__(cls, *args, **kw):
        print('P.__new__', cls.__name__, args, kw)
        return super().__new__(cls)


class WithState:
    def __setstate__(self, state):
        print('__setstate__', state)


class Plain:
    pass


class Slotted:
    __slots__ = ('x',)


class Meta(type):
    pass


class M(metaclass=Meta):
    def __init__(self, *a):
        print('M.__init__', a)


class InitArgs:
    def __getinitargs__(self):
        return ()

    def __init__(self):
        print('InitArgs.__init__')


class RaisingList(list):
    def append(self, v):
        raise RuntimeError('append override')


class RaisingSet(set):
    def add(self, v):
        raise RuntimeError('add override')


class OnlyAppend:
    def append(self, v):
        print('append', v)


class WithExtend(OnlyAppend):
    def extend(self, v):
        print('extend', v)


class Adder:
    def add(self, v):
        print('add', v)


MAIN = b'__main__'
INT = G(b'builtins', b'int')
show('REDUCE', INT + b'(X\x02\x00\x00\x0012tR.')
show('REDUCE without a tuple', INT + b'NR.')
show('REDUCE raising', INT + b'(X\x01\x00\x00\x00xtR.')
show('REDUCE underflow', b'(NR.')

show('NEWOBJ', b'\x80\x02' + G(MAIN, b'P') + b')\x81.', kind)
show('NEWOBJ with arguments', G(MAIN, b'P') + b'K\x01\x85\x81.', kind)
show('NEWOBJ without a tuple', G(MAIN, b'P') + b'N\x81.')
show('NEWOBJ_EX', b'\x80\x04' + G(MAIN, b'P') + b'K\x01\x85}\x8c\x01kK\x05s\x92.', kind)
show('NEWOBJ_EX without a tuple', G(MAIN, b'P') + b'N}\x92.')
show('NEWOBJ_EX without a dict', G(MAIN, b'P') + b')N\x92.')
show('NEWOBJ_EX int keyword', G(MAIN, b'P') + b')}K\x01K\x05s\x92.')
show('NEWOBJ_EX underflow', b')}\x92.')

OBJECT = G(b'builtins', b'object') + b')\x81'
show('BUILD __setstate__', G(MAIN, b'WithState') + b')\x81K\x07b.', kind)
show('BUILD dict', G(MAIN, b'Plain') + b')\x81}\x8c\x01aK\x01sb.', kind)
show('BUILD slot state', G(MAIN, b'Slotted') + b')\x81N}\x8c\x01xK\x02s\x86b.', lambda o: o.x)
show('BUILD None and a dict', G(MAIN, b'Plain') + b')\x81N}\x8c\x01xK\x01s\x86b.', kind)
show('BUILD false state', G(MAIN, b'Plain') + b')\x81K\x00b.', kind)
show('BUILD empty dict on object', OBJECT + b'}b.', kind)
show('BUILD dict on object', OBJECT + b'}\x8c\x01aK\x01sb.')
show('BUILD state 1', G(MAIN, b'Plain') + b')\x81K\x01b.')
show('BUILD slot state 1', G(MAIN, b'Plain') + b')\x81NK\x01\x86b.')
show('BUILD slot state int key', G(MAIN, b'Plain') + b')\x81N}K\x01K\x02s\x86b.')
show('BUILD underflow', b'}b.')

show('INST without arguments', b'(i__main__\nC\n.', kind)
show('INST with an argument', b'(K\x01i__main__\nC\n.', kind)
show('OBJ without arguments', b'(c__main__\nC\no.', kind)
show('OBJ with arguments', b'(c__main__\nC\nK\x01K\x02o.', kind)
show('OBJ other metaclass', b'(c__main__\nM\no.', kind)
show('OBJ __getinitargs__', b'(c__main__\nInitArgs\no.', kind)
show('OBJ without items', b'(o.')
show('INST without MARK', b'i__main__\nC\n.')
show('INST unknown module', b'(inosuchmodule\nC\n.')

show('APPEND list subclass', b'\x80\x02' + G(MAIN, b'RaisingList') + b')\x81K\x01a(K\x02K\x03e.',
     lambda o: (type(o).__name__, list(o)))
show('ADDITEMS set subclass', b'\x80\x04' + G(MAIN, b'RaisingSet') + b')\x81(K\x01\x90.',
     lambda o: (type(o).__name__, set(o)))
show('APPEND deque', G(b'collections', b'deque') + b')RK\x01a(K\x02K\x03e.')
show('APPENDS with extend', G(MAIN, b'WithExtend') + b')\x81(K\x01K\x02e.', kind)
show('APPENDS with append only', G(MAIN, b'OnlyAppend') + b')\x81(K\x01K\x02e.', kind)
show('APPEND to object', OBJECT + b'K\x01a.')
show('ADDITEMS with add', G(MAIN, b'Adder') + b')\x81(K\x01K\x02\x90.', kind)
show('ADDITEMS to frozenset', b'(\x91(K\x01\x90.')
show('SETITEM to a list', b']K\x00K\x01s.')

copyreg.add_extension('builtins', 'len', 300)
copyreg.add_extension('builtins', 'abs', 0x100000)
show('EXT2', b'\x83\x2c\x01.')
print('cached', copyreg._extension_cache.get(300))
show('EXT4', b'\x84\x00\x00\x10\x00.')
copyreg._extension_cache[0] = 'zero'
show('EXT1 cached 0', b'\x82\x00.')
del copyreg._extension_cache[0]
show('EXT1 0', b'\x82\x00.')
show('EXT4 -1', b'\x84\xff\xff\xff\xff.')
show('EXT1 unregistered', b'\x82\x05.')
copyreg._inverted_registry[7] = 'bad'
copyreg._inverted_registry[8] = ()
show('EXT1 bad entry', b'\x82\x07.')
show('EXT1 false entry', b'\x82\x08.')
del copyreg._inverted_registry[7], copyreg._inverted_registry[8]
copyreg.remove_extension('builtins', 'len', 300)
copyreg.remove_extension('builtins', 'abs', 0x100000)
show('EXT2 removed', b'\x83\x2c\x01.')
