# unittest.main's set-up: with module=None, -h shows the discover usage
# too, with every option the plain command line offers; options fixed by
# the caller are not offered (and keep their value); a runner class is
# given only the settings its constructor takes; a test name that is a
# file path becomes a module name.
import io
import os
import sys
import tempfile
import unittest


def help_lines(**kwargs):
    out = io.StringIO()
    real, sys.stdout = sys.stdout, out
    try:
        unittest.main(argv=['prog', '-h'], exit=False, **kwargs)
    except SystemExit as e:
        code = e.code
    finally:
        sys.stdout = real
    return code, out.getvalue().splitlines()


code, lines = help_lines(module=None)
print(code, sum('-f, --failfast' in line for line in lines),
      sum(line.startswith('  -k ') for line in lines),
      any(line.startswith('usage: prog discover') for line in lines))
code, lines = help_lines(module=None, failfast=True, buffer=False)
print(code, sum('--failfast' in line for line in lines),
      sum('--buffer' in line for line in lines),
      sum('--catch' in line for line in lines))


class T(unittest.TestCase):
    def test_a(self):
        pass


class Narrow(unittest.TextTestRunner):
    made = []

    def __init__(self, verbosity=1, failfast=False):
        Narrow.made.append((verbosity, failfast))
        super().__init__(stream=io.StringIO(), verbosity=verbosity,
                         failfast=failfast)


program = unittest.main(argv=['prog', '-v', 'T'], exit=False,
                        testRunner=Narrow)
print(Narrow.made, program.result.testsRun, program.failfast,
      program.buffer, program.catchbreak, program.testNamePatterns)
program = unittest.main(argv=['prog', '-f', '-k', 'a'], exit=False,
                        testRunner=Narrow, failfast=None)
print(Narrow.made[-1], program.failfast, program.testNamePatterns)
unittest.defaultTestLoader.testNamePatterns = None

base = tempfile.mkdtemp()
os.chdir(base)
where = tempfile.mkdtemp(dir='.')
name = os.path.basename(where)
with open(os.path.join(where, 'test_file_arg.py'), 'w') as f:
    f.write('import unittest\nclass F(unittest.TestCase):\n'
            '    def test_f(self): pass\n')
open(os.path.join(where, '__init__.py'), 'w').close()
sys.path.insert(0, os.getcwd())
program = unittest.main(module=None, exit=False,
                        argv=['prog', os.path.join(where, 'test_file_arg.py')],
                        testRunner=Narrow)
print([n.replace(name, "<dir>") for n in program.testNames],
      program.result.testsRun)
import shutil
os.chdir(os.path.dirname(base))
shutil.rmtree(base)
