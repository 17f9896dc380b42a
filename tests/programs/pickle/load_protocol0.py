# The text forms of protocol 0: integers, floats, quoted and raw-unicode
# strings, memo lines, and the 8-bit strings of old streams under the
# encoding setting.
import _pickle


def show(label, data, **kw):
    try:
        r = _pickle.loads(data, **kw)
    except Exception as e:
        print(label + ':', type(e).__name__ + ':', e)
    else:
        print(label + ':', repr(r))


ints = [
    b'I01\n.', b'I00\n.', b'I 01\n.', b'I010\n.', b'I-42\n.', b'I+7\n.',
    b'I 12 \n.', b'I1_000\n.', b'I1__0_\n.', b'I\xe2\x80\x8312\xe3\x80\x80\n.',
    b'I123456789012345678901234567890\n.', b'I-0\n.',
]
for data in ints:
    show('INT ' + repr(data[1:-2]), data)
for data in (b'I_1\n.', b'I1 2\n.', b'I\n.', b'I+\n.'):
    show('INT ' + repr(data[1:-2]), data)

for data in (b'L12L\n.', b'L12\n.', b'L-99999999999999999999L\n.', b'L 5 L\n.', b'L00\n.'):
    show('LONG ' + repr(data[1:-2]), data)

for data in (b'F1.5\n.', b'F-0.0\n.', b'F1e3\n.', b'F.5\n.', b'F0.1\n.', b'F 2.5 \n.',
             b'Finf\n.', b'F-Infinity\n.', b'FNaN\n.'):
    show('FLOAT ' + repr(data[1:-2]), data)

show('STRING', b"S'abc'\n.")
show('STRING double quotes', b'S"a\'b"\n.')
show('STRING escapes', b"S'a\\nb\\x41\\\\\\''\n.")
show('STRING empty', b"S''\n.")
show('STRING bytes', b"S'\\xe9'\n.", encoding='bytes')
show('STRING latin1', b"S'\\xe9'\n.", encoding='latin1')
show('STRING ASCII', b"S'\\xe9'\n.")
try:
    _pickle.loads(b"S'\\x4'\n.")
except ValueError:
    print('STRING bad escape: ValueError')

show('UNICODE', b'Vab\\u00e9\\U0001f600\n.')
show('UNICODE empty', b'V\n.')
show('UNICODE latin-1 byte', b'V\xe9\n.')
show('UNICODE backslash n', b'Va\\nb\n.')

show('PUT GET', b'(I1\np0\ng0\nl.')
show('PUT GET with spaces and underscores', b'Np 1_0 \ng10\n\x86.')
show('PUT GET 2**31-1', b'K\x05p2147483647\ng2147483647\n\x86.')
show('dict', b'(dp0\nVa\np1\nI1\ns.')
show('list', b'(lp0\nI1\naI2\na.')
show('GLOBAL', b'cbuiltins\nlen\n.')
