# collections.namedtuple: fields, defaults, rename, module, the helper methods and the errors.
from collections import namedtuple


def show(f, *args, **kw):
    try:
        print(f(*args, **kw))
    except Exception as e:
        print(type(e).__name__, e)


Point = namedtuple('Point', 'x, y')
p = Point(1, y=2)
print(p, p.x, p[1], p == (1, 2), isinstance(p, tuple), len(p), hash(p) == hash((1, 2)))
print(Point.__name__, Point.__module__, Point.__doc__, Point._fields, Point._field_defaults, Point.__match_args__)
print(Point.x.__doc__, Point.__new__.__doc__, Point._make.__doc__)
print(p._asdict(), p._replace(y=5), Point._make(iter([7, 8])), p.__getnewargs__())
show(p._replace, z=1)
show(Point._make, [1])
show(Point, 1)
show(Point, 1, 2, 3)
show(Point, 1, 2, x=3)
show(setattr, p, 'x', 5)
print(hasattr(p, '__dict__'))
a, b = p
print(a, b)
match p:
    case Point(x, y):
        print('matched', x, y)

D = namedtuple('D', ['a', 'b', 'c'], defaults=[2, 3])
print(D(1), D(1, c=9), D._field_defaults, D.__new__.__defaults__)
show(namedtuple, 'E', 'a', defaults=[1, 2])
One = namedtuple('One', 'v')
print(One(1), One.__doc__)

R = namedtuple('R', ['ok', 'def', '_x', 'ok', '2b'], rename=True)
print(R._fields)
M = namedtuple('M', 'q', module='some.where')
print(M.__module__, namedtuple('N', '')._fields, namedtuple('N', '')())

for args in [('1bad', 'x'), ('T', 'x class'), ('T', 'x _y'), ('T', 'x x'), ('T', ['x', 3]), ('class', 'x')]:
    show(namedtuple, *args)

# subclassing keeps the machinery
class P3(namedtuple('P3', 'x y z')):
    __slots__ = ()

    @property
    def total(self):
        return self.x + self.y + self.z


q = P3(1, 2, 3)
print(q, q.total, q._replace(z=10), type(q._replace(z=0)).__name__)
print(p.__replace__(x=0))
