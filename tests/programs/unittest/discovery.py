# TestLoader.discover and unittest.main's discover command over a tree
# written to a temporary directory: which files and packages are imported,
# load_tests in a package, import failures and skips, patterns, dotted
# start names, and the errors.
import io
import os
import sys
import tempfile
import unittest

root = tempfile.mkdtemp()
files = {
    'test_alpha.py': '''
import unittest
class Alpha(unittest.TestCase):
    def test_one(self): pass
    def test_two(self): pass
''',
    'helper.py': 'raise RuntimeError("helpers are not imported")\n',
    'test-bad-name.py': 'raise RuntimeError("not an identifier")\n',
    'test_broken.py': 'import no_such_module_here\n',
    'test_skipped.py': 'import unittest\nraise unittest.SkipTest("not here")\n',
    'notes.txt': 'test_ not python\n',
    'pkg/__init__.py': '',
    'pkg/test_inner.py': '''
import unittest
class Inner(unittest.TestCase):
    def test_inner(self): pass
''',
    'pkg/sub/__init__.py': '',
    'pkg/sub/test_deep.py': '''
import unittest
class Deep(unittest.TestCase):
    def test_deep(self): pass
''',
    'plain_dir/test_unreached.py': 'raise RuntimeError("not a package")\n',
    'hooked/__init__.py': '''
import unittest
def load_tests(loader, tests, pattern):
    print('load_tests called with pattern', pattern)
    suite = unittest.TestSuite()
    suite.addTests(loader.discover(__path__[0], pattern='check_*.py'))
    return suite
''',
    'hooked/check_hook.py': '''
import unittest
class Hook(unittest.TestCase):
    def test_hook(self): pass
''',
    'hooked/test_ignored.py': 'raise RuntimeError("the hook decides")\n',
}
for name, text in files.items():
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)


def ids(suite):
    found = []
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            found.extend(ids(item))
        else:
            found.append(item.id())
    return found


loader = unittest.TestLoader()
suite = loader.discover(root)
print(ids(suite))
print(suite.countTestCases(), root in sys.path)
print(len(loader.errors), loader.errors[0].splitlines()[0])
print(loader.errors[0].splitlines()[-1])

# running the suite: the import failure is an error, the skip a skip
result = unittest.TestResult()
suite.run(result)
print(result.testsRun, len(result.errors), len(result.skipped), result.skipped[0][1])
print('ImportError: Failed to import test module: test_broken' in result.errors[0][1])

# a pattern; a start directory below the top level
print(ids(unittest.TestLoader().discover(root, pattern='*_alpha.py')))
print(ids(unittest.TestLoader().discover(os.path.join(root, 'pkg'), top_level_dir=root)))
# a dotted package name as the start
print(ids(unittest.TestLoader().discover('pkg.sub', top_level_dir=root)))

for args in [(os.path.join(root, 'plain_dir'), 'test*.py', root),
             ('no_such_package_anywhere',)]:
    try:
        unittest.TestLoader().discover(*args)
    except ImportError as e:
        print('ImportError:', str(e).replace(root, '<root>'))

# unittest.main with the discover command
out = io.StringIO()
program = unittest.main(module=None, exit=False,
                        argv=['prog', 'discover', '-s', os.path.join(root, 'pkg'),
                              '-t', root, '-p', 'test_*.py'],
                        testRunner=unittest.TextTestRunner(stream=out))
print(program.result.testsRun, program.result.wasSuccessful())
print(out.getvalue().splitlines()[-1])
out = io.StringIO()
program = unittest.main(module=None, exit=False,
                        argv=['prog', 'discover', os.path.join(root, 'pkg', 'sub'), 'test*.py', root],
                        testRunner=unittest.TextTestRunner(stream=out))
print(program.result.testsRun, out.getvalue().splitlines()[-1])

import shutil
shutil.rmtree(root)
