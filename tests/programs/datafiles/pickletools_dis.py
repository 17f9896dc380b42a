# pickletools: dis output, genops, optimize, the opcode table, the CLI.
import io
import os
import pickle
import pickletools
import sys
import tempfile

# The documented example: (1, 2) pickled with protocol 3.
doc_example = b"\x80\x03K\x01K\x02\x86q\x00."
print(pickle.dumps((1, 2), protocol=3) == doc_example)
pickletools.dis(doc_example)

# Protocol 0 with nested MARKs, two spaces per level, escapes in STRING.
p0 = b"(lp0\n(I1\nS'a\\nb'\np1\ntp2\na."
print(pickle.loads(p0))
pickletools.dis(p0, indentlevel=2)

# POP may take a MARK off the stack.
pickletools.dis(b"N(0.")

# genops: (opcode, argument, position) up to STOP.
p2 = (b"\x80\x02]q\x00(K\x01\x8a\x02\x00\x01"
      b"X\x03\x00\x00\x00\xc3\xa9xe.")
print(pickle.loads(p2))
for op, arg, pos in pickletools.genops(p2):
    print(pos, op.name, repr(arg))
for op, arg, pos in pickletools.genops(
        b"I00\nI01\nL-5L\nF2.5\nV\\u20ac\nc__main__\nThing\nT\x02\x00\x00\x00ab."):
    print(op.name, repr(arg))

# From a file: positions are file offsets, and the file is left after STOP.
stream = io.BytesIO(b"junk" + doc_example + b"N.")
stream.seek(4)
print([(op.name, pos) for op, arg, pos in pickletools.genops(stream)])
print(stream.tell(), [op.name for op, _, _ in pickletools.genops(stream)])

# A stream that cannot tell its position: lines carry no offsets.
class Pipe(io.RawIOBase):
    def __init__(self, data):
        self._src = io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, b):
        data = self._src.read(len(b))
        b[:len(data)] = data
        return len(data)

    def tell(self):
        raise OSError("a pipe has no position")


pickletools.dis(io.BufferedReader(Pipe(b"(K\x01t.")))
print([pos for _, _, pos in pickletools.genops(io.BufferedReader(Pipe(b"N.")))])

# A memo shared by two dis() calls: the second pickle fetches an object
# the first one stored.
memo = {}
out = io.StringIO()
pickletools.dis(b"\x80\x02]q\x00.", out, memo)
pickletools.dis(b"\x80\x02h\x00.", out, memo)
print(out.getvalue(), end="")
print(memo)

# Malformed pickles raise ValueError.
for bad in (b"K\x01", b"\xff.", b"K\x01K\x02.", b"t.", b"(K\x01q\x00q\x00.",
            b"h\x05.", b"S'unquoted\n.", b"\x8a\x05\x01."):
    try:
        pickletools.dis(bad, io.StringIO())
    except ValueError:
        print("ValueError", bad)

# annotate: a description starts at the given column.
out = io.StringIO()
pickletools.dis(doc_example, out, annotate=24)
lines = out.getvalue().splitlines()
print(all(len(line) > 25 and line[24] == " " and line[25] != " "
          for line in lines[:-1]), lines[-1])

# optimize: unused memo stores go, the rest are renumbered from 0.
p = b"\x80\x02](]q\x01K\x01aq\x02h\x01e."
print(pickletools.optimize(b"\x80\x02]q\x00" + p[3:]))
print(pickle.loads(pickletools.optimize(b"\x80\x02]q\x00" + p[3:])))
print(pickletools.optimize(b"(lp0\n(I1\ntp1\na."))
print(pickletools.optimize(b"(lp0\nI1\nag0\na."))
body = b"]\x94(\x8c\x01a\x94h\x01e."
p4 = b"\x80\x04\x95" + len(body).to_bytes(8, "little") + body
opt = pickletools.optimize(p4)
print(opt)
print(pickle.loads(opt), pickle.loads(p4))
big = [str(i) * 50 for i in range(3000)]
raw = pickle.dumps(big, protocol=4)
opt = pickletools.optimize(raw)
print(len(opt) < len(raw), pickle.loads(opt) == big,
      sorted({op.name for op, _, _ in pickletools.genops(opt)} & {"MEMOIZE", "BINPUT"}),
      [arg for op, arg, _ in pickletools.genops(opt) if op.name == "FRAME"][:1][0] <= 70000)

# The opcode table agrees with the pickle module's opcode constants.
ops = pickletools.opcodes
print(len(ops), len({op.code for op in ops}), sorted({op.proto for op in ops}))
print(all(getattr(pickle, op.name) == op.code.encode("latin-1") for op in ops))
fields = ("name", "code", "arg", "stack_before", "stack_after", "proto", "doc")
print(all(hasattr(op, field) for op in ops for field in fields),
      all(isinstance(op.doc, str) and op.doc for op in ops))
by_name = {op.name: op for op in ops}
for name in ("PROTO", "APPENDS", "LONG1", "MEMOIZE", "GLOBAL", "BINUNICODE8"):
    op = by_name[name]
    print(name, repr(op.code), op.arg is None, op.proto)

# Argument decoding: widths, signedness, two's complement, byte order,
# Latin-1 for old strings and UTF-8 (lone surrogates allowed) for text.
for data in (b"M\x01\x02.", b"J\xfe\xff\xff\xff.", b"\x8a\x02\xff\x7f.",
             b"\x8a\x01\xff.", b"\x8a\x00.", b"G?\xf8\x00\x00\x00\x00\x00\x00.",
             b"\x96\x01\x00\x00\x00\x00\x00\x00\x00z.", b"U\x02\xc3\xa9.",
             b"X\x03\x00\x00\x00\xed\xb2\x80.", b"Pid 1\n.", b"S'x\\ty'\n."):
    op, arg, pos = next(pickletools.genops(data))
    print(op.name, repr(arg))

# A STRING argument: the escapes of a bytes literal are resolved, each byte
# becomes one character, and the line must be quoted with ' or " at both
# ends.
for line in (b"'a\\\\b'\n", b"'\\x41\\101\\7\\q'\n",
             b"'\\'\\\"\\a\\b\\f\\v\\r'\n", b"\"it's\"\n",
             b"'\\xc3\\xa9'\n",
             b"'ab\\'\n", b"'\\x4'\n", b"'abc\n", b"abc\\n\n", b"'abc\"\n",
             b"'\n", b"'x'"):
    try:
        print(repr(next(pickletools.genops(b"S" + line + b"."))[1]))
    except ValueError:
        print("ValueError", line)

# Truncated or inconsistent arguments name the encoding that failed.
for data in (b"M\x01", b"T\xff\xff\xff\xff.", b"B\x05\x00\x00\x00ab.",
             b"I12", b"c__main__\nThing"):
    try:
        list(pickletools.genops(data))
    except ValueError as exc:
        print(exc)

# Ending a mark: the opcode's line shows where the mark was, and what the
# opcode takes from under the mark must be there.  POP drops a mark only
# when the mark is the top item.  Then memo stores (MEMOIZE notes the index
# it takes), and the kinds of entry left on the stack after STOP.
for data in (b"](e.", b"}(K\x01K\x02u.", b"N(N00(0.", b"(e.", b"(N0.", b"0.",
             b"e.", b"((ee.",
             b"\x94.", b"p0\n.", b"(\x94.", b"(q\x00.", b"N\x94\x94.",
             b"Nq\x01\x94.",
             b"I01\nI1\n.", b"S'a'\nN.", b"\x97\x98N.", b"N2."):
    sink = io.StringIO()
    try:
        pickletools.dis(data, out=sink)
        result = "ok"
    except ValueError as exc:
        result = str(exc)
    steps = [" ".join(line.split()[2:]) for line in sink.getvalue().splitlines()
             if not line.startswith("highest")]
    print(data, "; ".join(steps), "|", result)

# The command line: one file, several files with a preamble and a shared
# memo, output to a file, indentation and annotation.
os.chdir(tempfile.mkdtemp())
one = "one.pickle"
two = "two.pickle"
with open(one, "wb") as fh:
    fh.write(p0)
with open(two, "wb") as fh:
    fh.write(b"g1\n.")
pickletools._main([one])
pickletools._main(["-m", "-l", "1", "-p", "-- {name} --", one, two])
dest = "out.txt"
pickletools._main(["-o", dest, "-a", one])
with open(dest) as fh:
    text = fh.read().splitlines()
print(len(text), text[0].split()[:3], len(text[0]) > 30, text[-1])
