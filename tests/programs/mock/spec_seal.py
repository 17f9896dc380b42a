# spec, spec_set, mock_add_spec, __class__ and isinstance; seal.
from unittest.mock import Mock, MagicMock, seal, sentinel


def outcome(f):
    try:
        return repr(f())
    except Exception as e:
        return '%s(%s)' % (type(e).__name__, e)


class Shape:
    sides = 3
    def area(self):
        return 0


s = Mock(spec=Shape)
print(isinstance(s, Shape), s.__class__ is Shape, isinstance(Mock(), Shape))
print(type(s.area()).__name__, type(s.sides).__name__)
print(outcome(lambda: s.perimeter))
s.perimeter = 5
print(s.perimeter)
listed = Mock(spec=['alpha', 'beta'])
print(type(listed.alpha).__name__, outcome(lambda: listed.gamma), isinstance(listed, list))
ss = Mock(spec_set=Shape)
ss.sides = 4
print(ss.sides, outcome(lambda: setattr(ss, 'perimeter', 1)))
instance_spec = Mock(spec=Shape())
print(isinstance(instance_spec, Shape), outcome(lambda: instance_spec.nope))
late = Mock()
late.before
late.mock_add_spec(['only'])
print(type(late.only).__name__, outcome(lambda: late.before), outcome(lambda: late.other))
# assigning __class__ makes isinstance answer for that class
k = Mock()
k.__class__ = int
print(isinstance(k, int))

# seal: attributes not configured before sealing are no longer made
m = Mock()
m.configured.return_value = 1
m.child.grand = sentinel.grand
m.called_method()
seal(m)
print(m.configured(), m.child.grand, type(m.called_method.return_value).__name__)
print(outcome(lambda: m.new_attr))
print(outcome(lambda: m.child.new_attr))
print(outcome(lambda: m()))
print(outcome(lambda: m.configured.other))
named = Mock(name='named')
seal(named)
print(outcome(lambda: named.x))
# a mock set as an attribute after creation is sealed with its parent
outer = MagicMock()
outer.inner = Mock()
seal(outer)
print(outcome(lambda: outer.inner.anything))
print(outcome(lambda: len(outer)))
