# uuid._generate_time_safe, as time-mocking code patches it: uuid1() looks
# it up at each call.  A callable supplies the whole identifier and its
# safety; None makes uuid1() build one from time.time_ns(), so a patched
# clock shows in the timestamp.
import time, uuid
from uuid import UUID, SafeUUID

print(hasattr(uuid, "_generate_time_safe"))
saved = uuid._generate_time_safe
print(saved is None or callable(saved))

fixed = bytes.fromhex("0123456789abcdef0011223344556677")
calls = []
for safety in (0, -1, None):
    def fake(safety=safety):
        calls.append(safety)
        return fixed, safety
    uuid._generate_time_safe = fake
    made = uuid.uuid1()
    print(made == UUID(bytes=fixed), made.is_safe)
print(len(calls))

# With node or clock_seq given the generator cannot honour them: uuid1()
# builds the identifier itself.
made = uuid.uuid1(node=0x123456789abc)
print(made != UUID(bytes=fixed), made.node == 0x123456789abc, made.version, len(calls))
made = uuid.uuid1(clock_seq=0x155)
print(made.clock_seq == 0x155, made.version, len(calls))

# None: the timestamp comes from the (patched) clock, even one set back
# before identifiers already made.
uuid._generate_time_safe = None
real_time_ns = time.time_ns
fake_ns = 1326542400 * 10**9            # 2012-01-14 12:00:00 UTC
time.time_ns = lambda: fake_ns
try:
    first = uuid.uuid1()
    second = uuid.uuid1()
finally:
    time.time_ns = real_time_ns
gregorian = fake_ns // 100 + 0x01B21DD213814000
print(first.time == gregorian, first.version, first.is_safe)
print(second.time - gregorian in (0, 1), second != first)
uuid._generate_time_safe = saved
print(abs((uuid.uuid1().time - 0x01B21DD213814000) / 1e7 - time.time()) < 60)
