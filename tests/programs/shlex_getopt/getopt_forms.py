# getopt: in-order results, long-name resolution, values taken from the next
# argument, optional values, and what the errors carry.
import getopt, os

os.environ.pop("POSIXLY_CORRECT", None)
# A leading '-' keeps non-option arguments in place among the options.
print(getopt.gnu_getopt(['a1', '-x', 'a2', 'a3', 'a4', '--long', 'a5', 'a6'], '-x:', ['long=']))
# An exact name wins over longer names it begins; a unique prefix gives the full name.
print(getopt.getopt(['--foo', '--foob', '--col=red', '--he'], '', ['foo', 'foobar', 'color=?', 'help']))
# A needed value is the next argument, whatever it looks like.
print(getopt.getopt(['-b', '-a', '--req', '--', 'x'], 'ab:', ['req=']))
# Optional values are only ever attached.
print(getopt.gnu_getopt(['-o', 'x', '--color', 'y'], 'o::', ['color=?']))

for args, short, long in [(['--lo=1'], '', ['long']), (['-ab'], 'ab:', []), (['-a:'], 'a', [])]:
    try:
        getopt.getopt(args, short, long)
    except getopt.error as e:
        print(repr(e), e.args)
