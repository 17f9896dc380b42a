# Bytes patterns over bytes, bytearray and memoryview subjects (contiguous
# or not), group texts read again from a subject that changed, and a
# replacement function that tries to resize the subject it runs over.
import re

p = re.compile(b"a(.)")
for subject in (b"xabac", bytearray(b"xabac"), memoryview(b"xabac"), memoryview(b"?xyaobdaec")[1::2]):
    m = p.search(subject)
    print(type(subject).__name__, m.span(), m.group(1), p.findall(subject), p.sub(b"-", subject),
          re.compile(b"a").split(subject))

# The subject object itself is kept; texts are always bytes.
ba = bytearray(b"abc")
m = re.compile(b"b").search(ba)
print(m.string is ba, repr(m))
ba[1:2] = b"Z"
print(m.group(), m.span())
ba.clear()
print(m.group(), m.groups(), m.span())

# While sub runs over a bytearray, the bytearray cannot be resized (its
# buffer is exported), but it can still be changed in place.
ba = bytearray(b"a-b-c")
def repl(m):
    try:
        ba.append(33)
    except BufferError as e:
        print("BufferError:", e)
    ba[0] = ord("z")
    return b"+"
print(re.compile(b"-").sub(repl, ba), ba)
ba.append(33)
print(ba)

def shrink(m):
    try:
        del ba[:]
    except BufferError as e:
        print("BufferError:", e)
    return m.group().upper()
print(re.compile(b"[a-c]").sub(shrink, ba), len(ba))

# Bytes of every value, and a pattern with a byte above 127.
print(re.compile(b"\xff+").search(b"\x00\xff\xff\x80").span(), re.compile(b".").findall(b"\x00\n\x80"))
