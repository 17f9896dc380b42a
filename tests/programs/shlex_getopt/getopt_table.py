import getopt, os

print(getopt.getopt(['-a', '-b', 'val', '-cfoo', '--long', '--arg=1', '--arg', '2', 'rest', '-x'],
                    'ab:c:', ['long', 'arg=']))
print(getopt.getopt(['-abc', 'x'], 'abc:'))
print(getopt.getopt(['--lo', '--a=', 'z'], '', ['long', 'arg=']))
print(getopt.getopt(['-a', '--', '-b'], 'ab'))
print(getopt.getopt(['-', '-a'], 'a'))
print(getopt.getopt('-a x'.split(), 'a', 'all'))
# Optional arguments: 'o::' and 'color=?'.
print(getopt.getopt(['-o', '-ovalue', '--color', '--color=always'], 'o::', ['color=?']))

os.environ.pop("POSIXLY_CORRECT", None)
print(getopt.gnu_getopt(['x', '-a', 'y', '--lo', '--', '-b'], 'ab', ['long']))
print(getopt.gnu_getopt(['-a', 'x', '-a'], '+a'))
os.environ["POSIXLY_CORRECT"] = "1"
print(getopt.gnu_getopt(['-a', 'x', '-a'], 'a'))
del os.environ["POSIXLY_CORRECT"]

for args, short, long in [(['-z'], 'a', []), (['-b'], 'b:', []),
                          (['--lo'], '', ['long', 'loud']), (['--long=1'], '', ['long']),
                          (['--arg'], '', ['arg=']), (['--nope'], '', ['long'])]:
    try:
        getopt.getopt(args, short, long)
    except getopt.GetoptError as e:
        print("GetoptError:", e, "|", e.msg, "|", e.opt)
print(getopt.error is getopt.GetoptError, issubclass(getopt.GetoptError, Exception))
