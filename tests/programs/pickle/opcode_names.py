# The opcode names of the pickle module against streams the pickler writes,
# and the names __all__ exports.
import pickle

p = pickle
print(p.dumps(None, 2) == p.PROTO + b"\x02" + p.NONE + p.STOP,
      p.dumps(True, 0) == p.TRUE + p.STOP, p.dumps(False, 1) == p.FALSE + p.STOP,
      p.dumps((), 1) == p.EMPTY_TUPLE + p.STOP, p.dumps(True, 2)[2:3] == p.NEWTRUE)
print(p.dumps([], 1)[:1] == p.EMPTY_LIST, p.dumps({}, 1)[:1] == p.EMPTY_DICT,
      p.EMPTY_SET in p.dumps(set(), 4),
      p.dumps(b"ab", 3)[2:3] == p.SHORT_BINBYTES, p.dumps(bytearray(b"x"), 5)[11:12] == p.BYTEARRAY8)
one_byte = [n for n in p.__all__ if n.isupper() and n not in ("TRUE", "FALSE", "HIGHEST_PROTOCOL",
                                                              "DEFAULT_PROTOCOL")]
codes = [getattr(p, n) for n in one_byte]
print(len(one_byte), all(type(c) is bytes and len(c) == 1 for c in codes), len(set(codes)))
print(p.MARK, p.POP_MARK, p.BINFLOAT, p.LONG4, p.SHORT_BINUNICODE, p.MEMOIZE, p.FRAME, p.READONLY_BUFFER)
names = set(p.__all__)
print(sorted(n for n in ("Pickler", "loads", "PickleBuffer", "STACK_GLOBAL", "dispatch_table")
             if n in names))
