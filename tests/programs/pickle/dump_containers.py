# Golden bytes of lists, dicts, tuples, sets and frozensets: the opcodes of
# each protocol, batches of 1000, memo hits on recursive structures, and
# the frames of protocol 4.
import pickle

def check(label, got, want):
    if got != want:
        print("MISMATCH", label, got[:80], want[:80])

def framed(proto, body):
    head = bytes([0x80, proto])
    if len(body) < 4:
        return head + body
    return head + b"\x95" + len(body).to_bytes(8, "little") + body

def small_int(i):
    return b"K" + bytes([i]) if i < 256 else b"M" + i.to_bytes(2, "little")

cases = [
    ("[] p0", [], 0, b"(lp0\n."),
    ("[1] p0", [1], 0, b"(lp0\nI1\na."),
    ("[1] p2", [1], 2, b"\x80\x02]q\x00K\x01a."),
    ("[1,2] p2", [1, 2], 2, b"\x80\x02]q\x00(K\x01K\x02e."),
    ("[1,2] p0", [1, 2], 0, b"(lp0\nI1\naI2\na."),
    ("{} p0", {}, 0, b"(dp0\n."),
    ("{1:2} p0", {1: 2}, 0, b"(dp0\nI1\nI2\ns."),
    ("{1:2} p2", {1: 2}, 2, b"\x80\x02}q\x00K\x01K\x02s."),
    ("{1:2,3:4} p2", {1: 2, 3: 4}, 2, b"\x80\x02}q\x00(K\x01K\x02K\x03K\x04u."),
    ("() p0", (), 0, b"(t."),
    ("() p1", (), 1, b")."),
    ("(1,) p0", (1,), 0, b"(I1\ntp0\n."),
    ("(1,) p1", (1,), 1, b"(K\x01tq\x00."),
    ("(1,) p2", (1,), 2, b"\x80\x02K\x01\x85q\x00."),
    ("(1,2,3) p2", (1, 2, 3), 2, b"\x80\x02K\x01K\x02K\x03\x87q\x00."),
    ("(1,2,3,4) p2", (1, 2, 3, 4), 2, b"\x80\x02(K\x01K\x02K\x03K\x04tq\x00."),
    ("set() p4", set(), 4, b"\x80\x04\x8f\x94."),
    ("{1} p4", {1}, 4, framed(4, b"\x8f\x94(K\x01\x90.")),
    ("frozenset({1}) p4", frozenset({1}), 4, framed(4, b"(K\x01\x91\x94.")),
    ("set() p2", set(), 2, b"\x80\x02c__builtin__\nset\nq\x00]q\x01\x85q\x02Rq\x03."),
    ("frozenset() p0", frozenset(), 0, b"c__builtin__\nfrozenset\np0\n((lp1\ntp2\nRp3\n."),
    ("{1} p3", {1}, 3, b"\x80\x03cbuiltins\nset\nq\x00]q\x01K\x01a\x85q\x02Rq\x03."),
    # The same object twice: written once, then fetched from the memo.
    ("shared list", [[], []][:1] * 2, 2, b"\x80\x02]q\x00(]q\x01h\x01e."),
    ("shared p0", [[]] * 2, 0, b"(lp0\n(lp1\nag1\na."),
]
for label, obj, proto, want in cases:
    check(label, pickle.dumps(obj, proto), want)

# A list that contains itself.
l = [1]
l.append(l)
check("self list", pickle.dumps(l, 2), b"\x80\x02]q\x00(K\x01h\x00e.")
# A tuple reached again through its own item: the inner visit writes it, the
# outer one pops its items and fetches it from the memo.
t = ([],)
t[0].append(t)
check("tuple cycle p2", pickle.dumps(t, 2), b"\x80\x02]q\x00h\x00\x85q\x01a0h\x01.")
check("tuple cycle p1", pickle.dumps(t, 1), b"(]q\x00(h\x00tq\x01a1h\x01.")
check("tuple cycle p0", pickle.dumps(t, 0), b"((lp0\n(g0\ntp1\na00g1\n.")
t4 = ([], 2, 3, 4)
t4[0].append(t4)
check("4-tuple cycle p2", pickle.dumps(t4, 2), b"\x80\x02(]q\x00(h\x00K\x02K\x03K\x04tq\x01aK\x02K\x03K\x04" + b"1h\x01.")
# A frozenset reached again through the state of one of its elements: the
# inner visit writes it, the outer one drops its MARK and fetches it.
class Holder:
    def __reduce__(self):
        return (Holder, (), fs)
fs = frozenset([Holder()])
data = pickle.dumps(fs, 4)
print("frozenset cycle:", data.endswith(b"(h\x03\x91\x94b1h\x04."))

# Batches of 1000: the 1001st item goes alone, with APPEND / SETITEM.
items = b"".join(small_int(i) for i in range(1000))
check("list 1001", pickle.dumps(list(range(1001)), 2),
      b"\x80\x02]q\x00(" + items + b"eM\xe8\x03a.")
pairs = b"".join(small_int(i) + b"N" for i in range(1000))
check("dict 1001", pickle.dumps(dict.fromkeys(range(1001)), 2),
      b"\x80\x02}q\x00(" + pairs + b"uM\xe8\x03Ns.")
# Sets: one MARK ... ADDITEMS pair per batch (two bytes each) around the
# elements (K for 0..255, M above).
data = pickle.dumps(set(range(2001)), 4)
print("set 2001:", len(data), data[11:14], data[-2:])
data = pickle.dumps(set(range(1000)), 4)
print("set 1000:", len(data), data[11:14], data[-2:])

# Frames: a frame closes at the first object save after its payload reached
# 64 KiB; the rest goes into a new frame.
obj = [bytes([i % 256]) * 100 for i in range(1000)]
data = pickle.dumps(obj, 4)
first = 3 + 103 * 637
second = 103 * 363 + 2
print("frames:", data[2:11] == b"\x95" + first.to_bytes(8, "little"),
      data[11 + first:20 + first] == b"\x95" + second.to_bytes(8, "little"),
      len(data) == 20 + first + second)

# Subclasses of the builtin containers go through reduction.
class L(list):
    pass
class D(dict):
    pass
check("list subclass", pickle.dumps(L([1]), 2), b"\x80\x02c__main__\nL\nq\x00)\x81q\x01K\x01a.")
check("dict subclass", pickle.dumps(D(a=1), 2),
      b"\x80\x02c__main__\nD\nq\x00)\x81q\x01X\x01\x00\x00\x00aq\x02K\x01s.")
print("done")
