# uuid: the timestamp, clock sequence and node of the time-based versions
# (the RFC 9562 examples), generated ones against the clock, and pickling.
import copy, pickle, time, uuid
from uuid import UUID, SafeUUID

for text in ["C232AB00-9414-11EC-B3C8-9E6BDECED846", "1EC9414C-232A-6B00-B3C8-9E6BDECED846"]:
    u = UUID(text)
    print(u.version, u.time == 0x1EC9414C232AB00, u.clock_seq == 0x33C8, u.node == 0x9E6BDECED846)
seven = UUID("017F22E2-79B0-7CC3-98C4-DC0C0C07398F")
print(seven.version, seven.time == 0x017F22E279B0)

now = time.time()
gregorian = (uuid.uuid1().time - 0x01B21DD213814000) / 1e7
print(abs(gregorian - now) < 60, abs((uuid.uuid6().time - 0x01B21DD213814000) / 1e7 - now) < 60,
      abs(uuid.uuid7().time / 1000 - now) < 60)
ones = [uuid.uuid6(node=1, clock_seq=2) for _ in range(50)]
print(ones == sorted(ones), len(set(ones)), {u.node for u in ones}, {u.clock_seq for u in ones})

safe = UUID(int=5, is_safe=SafeUUID.safe)
for back in (pickle.loads(pickle.dumps(safe)), copy.copy(safe), copy.deepcopy(safe)):
    print(back == safe, back.is_safe)
print(pickle.loads(pickle.dumps(UUID(int=6))).is_safe)
