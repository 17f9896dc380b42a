# mock_open: the handle serves read_data to read, readline, readlines and
# iteration, from the start again at each open; what was written is in
# the recorded calls.
import re
from unittest.mock import mock_open, patch, call, MagicMock

data = 'first\nsecond\nthird'
m = mock_open(read_data=data)
with patch('__main__.open', m):
    with open('file.txt') as f:
        print(repr(f.readline()), repr(f.read(3)), repr(f.read()), repr(f.read()))
    with open('file.txt') as f:
        print(f.readlines())
    with open('file.txt') as f:
        print([line for line in f])
    f = open('file.txt')
    print(repr(next(f)), repr(f.readline(2)), repr(f.readline()), f.readlines())
    try:
        next(f)
    except StopIteration:
        print('StopIteration')
    with open('out.txt', 'w') as out:
        out.write('text')
print(m.call_count, m.call_args_list[-1])
print(m.mock_calls[:4])
m.return_value.write.assert_called_once_with('text')
handle = m()
print(handle is m.return_value, handle.__enter__() is handle)
print(type(m).__name__, re.search(r"name='([^']*)'", repr(m)).group(1))

# bytes data gives bytes; return_value of a read method wins over the data
b = mock_open(read_data=b'ab\ncd')
with patch('__main__.open', b):
    with open('f', 'rb') as f:
        print(f.readline(), f.read())
    f = open('f')
    f.read.return_value = 'fixed'
    print(f.read(), f.readline())

# the mock passed in is configured and returned
given = MagicMock(name='given')
print(mock_open(given) is given, given().read())

# read_data is optional: empty reads
empty = mock_open()
print(repr(empty().read()), empty().readlines(), list(empty()))
