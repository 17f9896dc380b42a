# What a mock records: call_args, call_args_list, mock_calls through
# attributes and return values, method_calls; call objects and the rules for
# comparing them; names in reprs.
import re
from unittest.mock import Mock, MagicMock, call, ANY


def show(m):
    return re.sub(r" id='\d+'", "", repr(m))


m = Mock()
print(m.called, m.call_count, m.call_args, m.call_args_list, m.mock_calls)
m(1, 2, key='v')
m.method(3)
m.method().chained(b=4)
m().attr.deep(5)
m.a.b.c()

print(m.called, m.call_count)
print(m.call_args, m.call_args.args, m.call_args.kwargs)
print(m.call_args_list)
print(m.mock_calls)
print(m.method_calls)
print(m.method.mock_calls)
print(m.method.return_value.method_calls)
print(m.a.method_calls)
print(m.return_value.mock_calls)

# call_args compares with a plain (args, kwargs) pair, mock_calls entries
# with (name, args, kwargs); a shorter tuple leaves the rest empty.
table = [
    (m.call_args, ((), {})),
    (m.call_args_list[0], ((1, 2), {'key': 'v'})),
    (m.call_args_list[0], call(1, 2, key='v')),
    (m.call_args_list[0], call(1, 2, key='w')),
    (m.mock_calls[1], ('method', (3,), {})),
    (m.mock_calls[1], ('method', (3,))),
    (m.mock_calls[1], ('other', (3,), {})),
    (m.mock_calls[1], call.method(3)),
    (m.mock_calls[1], call.method(ANY)),
    (call(1, ANY, key=ANY), call(1, 2, key='v')),
    (call.x(1), call.y(1)),
    (call(1), ((1,),)),
    (call(a=1), ({'a': 1},)),
    (call.name, ('name',)),
    (call(), ()),
    (call().x(), call(1).x()),
    (call(1), 1),
]
for left, right in table:
    print(left == right, left != right)

print(call, call.foo, call(1), call.foo.bar(x=1), call().baz(), call()(), call(1).a.b(2))
kall = call(1).method(arg='foo').other('bar')(2.0)
print(kall.call_list())
print(call.count(1), call.index)
print(m.mock_calls == [call(1, 2, key='v'), call.method(3), call.method(),
                       call.method().chained(b=4), call(), call().attr.deep(5),
                       call.a.b.c()])
print(call.method(3) in m.mock_calls, [call.method(), call.method().chained(b=4)] in m.mock_calls,
      [call.method(), call()] in m.mock_calls)

# reprs: unnamed roots print no name, children and return values do
named = Mock(name='thing')
for obj in (Mock(), named, named.attr, named.attr(), Mock().x, Mock()().y,
            MagicMock(), Mock(spec=int), Mock(spec_set=str), Mock(spec=['a'])):
    print(show(obj))
