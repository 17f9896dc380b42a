# Frozen slotted dataclasses pickle and support copy.replace(); eq compares as tuples do.
from dataclasses import dataclass, field, fields, replace
import copy, pickle
@dataclass(frozen=True, slots=True)
class P:
    x: int
    y: list = field(default_factory=list)
p = P(1)
print(pickle.loads(pickle.dumps(p)), copy.replace(p, x=3), P.__doc__)
@dataclass
class Q:
    x: float
n = Q(float('nan'))
print(n == n, Q(1) == Q(1.0), Q.__hash__)
