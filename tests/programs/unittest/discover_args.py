# unittest.main's discover command: the start directory, pattern and
# top-level directory come from -s/-p/-t or from up to three plain words
# in that order, a later setting replacing an earlier one; a fourth word
# is a usage error (standard error, status 2).  The discover usage does
# not list the words.  -h of the plain command line, when discovery is
# possible, shows its help, the examples, then the discover help.
import io
import sys
import unittest


class Recorder(unittest.TestLoader):
    def discover(self, start_dir, pattern='test*.py', top_level_dir=None):
        print(' ', (start_dir, pattern, top_level_dir))
        return unittest.TestSuite()


def main(*words):
    print(list(words))
    try:
        unittest.main(module=None, argv=['prog', 'discover'] + list(words),
                      exit=False, testLoader=Recorder(),
                      testRunner=unittest.TextTestRunner(stream=io.StringIO()))
    except SystemExit as e:
        print('  exit', e.code)


for words in [(), ('src',), ('src', '*_test.py'), ('src', '*_test.py', '.'),
              ('-p', 'check*.py', 'src'), ('src', '-v', 'p*.py'), ('-s', 'a', 'b'), ('b', '-s', 'a'),
              ('-t', 'top', '-v', '-p', 'p*.py', '-s', 'start'),
              ('a', 'b', 'c', 'd'), ('--durations', 'x')]:
    main(*words)

out = io.StringIO()
real, sys.stdout = sys.stdout, out
try:
    main('-h')
finally:
    sys.stdout = real
print(out.getvalue().split('\n\n')[0])

print('-- -h of the plain command line')
out = io.StringIO()
real, sys.stdout = sys.stdout, out
try:
    unittest.main(module=None, argv=['prog', '-h'], exit=False)
except SystemExit as e:
    code = e.code
finally:
    sys.stdout = real
text = out.getvalue()
main_help, rest = text.split('\nExamples:\n')
examples, discover_help = rest.split('\nusage: ')
print(code, main_help.startswith('usage: prog [-h] '), repr(main_help[-2:]))
print('Examples:\n' + examples, end='')
print(discover_help.startswith('prog discover [-h] '), repr(text[-9:]))
print(' '.join(discover_help.split('\n\n')[-1].split()))
