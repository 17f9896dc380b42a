# unittest.main's discover command: the start directory, pattern and
# top-level directory come from -s/-p/-t or from up to three plain words
# in that order, a later setting replacing an earlier one; a fourth word
# is a usage error (standard error, status 2).  The discover usage does
# not list the words.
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
