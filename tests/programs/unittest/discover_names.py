# Resolving names into packages and discovery edge cases: a dotted start
# with no top-level directory, a submodule that fails to import while a
# dotted name is followed, a submodule its package does not import, and a
# module found by discovery that was already imported from elsewhere.
import os
import sys
import tempfile
import unittest

root = tempfile.mkdtemp()
other = tempfile.mkdtemp()
files = {
    os.path.join(root, 'pkgx', '__init__.py'): '',
    os.path.join(root, 'pkgx', 'broken.py'): 'import missing_dependency_xyz\n',
    os.path.join(root, 'pkgx', 'sub', '__init__.py'): '',
    os.path.join(root, 'pkgx', 'sub', 'test_deep.py'):
        'import unittest\nclass Deep(unittest.TestCase):\n'
        '    def test_deep(self): pass\n',
    os.path.join(root, 'dup', 'test_dup.py'): 'X = "discovered"\n',
    os.path.join(other, 'test_dup.py'): 'X = "elsewhere"\n',
}
for path, text in files.items():
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)


def ids(suite):
    found = []
    for item in suite:
        found.extend(ids(item) if isinstance(item, unittest.TestSuite)
                     else [item.id()])
    return found


sys.path.insert(0, root)
loader = unittest.TestLoader()
print(ids(loader.discover('pkgx.sub')), sys.path.count(root))

print(ids(loader.loadTestsFromName('pkgx.sub.test_deep.Deep.test_deep')))
suite = loader.loadTestsFromName('pkgx.broken.Thing')
print(ids(suite), loader.errors[-1].splitlines()[0])
print(loader.errors[-1].splitlines()[-1])

sys.path.insert(0, other)
import test_dup
print(test_dup.X)
try:
    loader.discover(os.path.join(root, 'dup'))
except ImportError as e:
    print(str(e).replace(root, '<root>').replace(other, '<other>'))

import shutil
shutil.rmtree(root)
shutil.rmtree(other)
