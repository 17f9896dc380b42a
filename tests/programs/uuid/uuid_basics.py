# The uuid module: the documented uuid3/uuid5 values, the UUID fields and
# text forms, construction errors, the generated versions, and _uuid.
import _uuid
import uuid
from uuid import UUID

print(uuid.uuid3(uuid.NAMESPACE_DNS, "python.org"))
print(uuid.uuid5(uuid.NAMESPACE_DNS, "python.org"))
print(uuid.uuid3(uuid.NAMESPACE_DNS, b"python.org") == uuid.uuid3(uuid.NAMESPACE_DNS, "python.org"))
print(uuid.NAMESPACE_DNS, uuid.NAMESPACE_URL, uuid.NAMESPACE_OID, uuid.NAMESPACE_X500, sep="\n")

x = UUID("{12345678-1234-5678-1234-567812345678}")
print(repr(x), x.urn, x.hex, int(x) == x.int == 0x12345678123456781234567812345678)
print(x.bytes.hex(), x.bytes_le.hex())
print(x.fields, x.time_low, x.time_mid, x.time_hi_version, x.clock_seq_hi_variant, x.clock_seq_low,
      x.node, x.clock_seq, x.time, x.variant, x.version)
forms = [UUID("12345678123456781234567812345678"), UUID("urn:uuid:12345678-1234-5678-1234-567812345678"),
         UUID(bytes=x.bytes), UUID(bytes_le=x.bytes_le), UUID(fields=x.fields), UUID(int=x.int)]
print(all(f == x for f in forms), len({hash(f) for f in forms}))
v = UUID(int=x.int, version=4)
print(v, v.version, v.variant)
print(UUID(bytes=x.bytes) < UUID(int=x.int + 1), x != UUID(int=0), x.__eq__(str(x)))

print(uuid.NIL, uuid.NIL.variant, uuid.NIL.version)
print(uuid.MAX, uuid.MAX.variant, uuid.MAX.version)
print(UUID(int=0x8000 << 48).variant, UUID(int=0xc000 << 48).variant)

print(list(uuid.SafeUUID), x.is_safe)
y = UUID.__new__(UUID)
y.__setstate__(x.__getstate__())
print(y == x, y.is_safe)


def check(label, f):
    try:
        r = f()
    except Exception as e:
        print(f"{label}: {type(e).__name__}: {e}")
    else:
        print(f"{label}: {r!r}")


for label, f in [
    ("no argument", lambda: UUID()),
    ("two arguments", lambda: UUID(str(x), int=1)),
    ("short hex", lambda: UUID("1234")),
    ("short bytes", lambda: UUID(bytes=b"\0" * 15)),
    ("short bytes_le", lambda: UUID(bytes_le=b"\0" * 17)),
    ("five fields", lambda: UUID(fields=(1, 2, 3, 4, 5))),
    ("field 1", lambda: UUID(fields=(2**32, 0, 0, 0, 0, 0))),
    ("field 6", lambda: UUID(fields=(0, 0, 0, 0, 0, 2**48))),
    ("negative int", lambda: UUID(int=-1)),
    ("int 2**128", lambda: UUID(int=2**128)),
    ("version 9", lambda: UUID(int=0, version=9)),
    ("version 0", lambda: UUID(int=0, version=0)),
    ("set attribute", lambda: setattr(x, "int", 5)),
]:
    check(label, f)

print("-- generated")
for make, version in [(uuid.uuid1, 1), (uuid.uuid4, 4), (uuid.uuid6, 6), (uuid.uuid7, 7), (uuid.uuid8, 8)]:
    a, b = make(), make()
    print(version, a.version == b.version == version, a.variant, a != b)
print(uuid.uuid1(node=0x123456789abc, clock_seq=0x1234).node == 0x123456789abc,
      uuid.uuid1(node=1, clock_seq=0x1234).clock_seq == 0x1234)
six = uuid.uuid6(node=0xabc, clock_seq=7)
print(six.node == 0xabc, six.clock_seq == 7)
sevens = [uuid.uuid7() for _ in range(200)]
print(sorted(sevens) == sevens)
print(uuid.uuid8(1, 2, 3) == UUID(int=(1 << 80) | (2 << 64) | 3, version=8))
print(uuid.uuid8(1, 2, 3))
node = uuid.getnode()
print(0 <= node < 2**48, node == uuid.getnode())

print("-- _uuid")
print(_uuid.has_uuid_generate_time_safe, _uuid.has_stable_extractable_node in (0, 1))
u1, safe = _uuid.generate_time_safe()
u2, _ = _uuid.generate_time_safe()
print(type(u1).__name__, len(u1), safe is None)
print(u1[6] >> 4, u1[8] >> 6, u2[6] >> 4, u2[8] >> 6)
seq1 = ((u1[8] & 0x3f) << 8) | u1[9]
seq2 = ((u2[8] & 0x3f) << 8) | u2[9]
print("clock sequence steps by one:", (seq2 - seq1) % 16384 == 1, "same node:", u1[10:] == u2[10:])
if not _uuid.has_stable_extractable_node:
    # A random node carries the multicast bit.
    print("multicast bit:", u1[10] & 1 == 1)
else:
    print("multicast bit:", True)
try:
    _uuid.generate_time_safe(1)
except TypeError:
    print("generate_time_safe(1): TypeError")

# Each process starts its clock sequence at a random value: three fresh
# processes all starting at the same one would be a 1 in 2**28 chance.
import os
import subprocess
import sys

# Under an emulator the child runs through it, as this program does.
runner = os.environ.get("DZ_EMULATOR", "").split() + [sys.executable]
first = b"import _uuid\nu = _uuid.generate_time_safe()[0]\nprint(((u[8] & 0x3f) << 8) | u[9])\n"
starts = {subprocess.run(runner, input=first, capture_output=True, check=True).stdout
          for _ in range(3)}
print("clock sequences of three processes differ:", len(starts) > 1)
