# The regular-expression assertions and -k name patterns.
import unittest
import warnings
import re

class T(unittest.TestCase):
    def runTest(self):
        pass

t = T()

def check(label, f, *args, **kw):
    try:
        f(*args, **kw)
    except AssertionError as e:
        print(label, 'fails:', e)
    else:
        print(label, 'passes')

check('assertRegex', t.assertRegex, 'spam and eggs', r'a\w+ e')
check('assertRegex', t.assertRegex, 'spam', r'^pam')
check('assertRegex', t.assertRegex, 'spam', re.compile('S', re.I))
check('assertRegex msg', t.assertRegex, 'spam', 'x', msg='custom')
check('assertNotRegex', t.assertNotRegex, 'spam', r'\d')
check('assertNotRegex', t.assertNotRegex, 'spam 42', r'\d+')

def boom():
    raise ValueError('invalid literal 42')

check('assertRaisesRegex', t.assertRaisesRegex, ValueError, r'literal \d+', boom)
check('assertRaisesRegex', t.assertRaisesRegex, ValueError, r'^literal', boom)
with t.assertRaisesRegex(KeyError, 'miss') as cm:
    {}['missing']
print(type(cm.exception).__name__, cm.exception)
try:
    with t.assertRaisesRegex(TypeError, 'x'):
        pass
except AssertionError as e:
    print('no exception:', e)

def warn():
    warnings.warn('deprecated since 2.0', DeprecationWarning)

check('assertWarnsRegex', t.assertWarnsRegex, DeprecationWarning, r'since \d', warn)
check('assertWarnsRegex', t.assertWarnsRegex, DeprecationWarning, r'until', warn)
with t.assertWarnsRegex(UserWarning, 'b.d') as cm:
    warnings.warn('a bad thing')
print(cm.warning)

# -k keeps the tests whose full name matches: a substring, or a shell
# pattern (matched against the whole name) when it holds '*'.
class Sample(unittest.TestCase):
    def test_alpha(self): pass
    def test_beta(self): pass
    def test_gamma_beta(self): pass

import io, sys
for patterns in [['beta'], ['*alpha'], ['test_*'], ['*Sample.test_?eta'], ['alp', 'gam']]:
    argv = ['prog']
    for p in patterns:
        argv += ['-k', p]
    loader = unittest.TestLoader()
    prog = unittest.main(module=None, argv=argv, exit=False, testLoader=loader,
                         defaultTest=[], testRunner=unittest.TextTestRunner(stream=io.StringIO()))
    print(patterns, loader.testNamePatterns, loader.getTestCaseNames(Sample))
