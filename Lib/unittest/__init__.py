"""unittest: write tests as TestCase methods, group them in suites, and
run them with a runner that reports what failed.

    import unittest

    class Arith(unittest.TestCase):
        def test_add(self):
            self.assertEqual(1 + 1, 2)

    if __name__ == '__main__':
        unittest.main()
"""

# The package re-exports the public names of its modules: case (TestCase
# and the decorators), suite, loader, result, runner (with the Control-C
# handling) and main.  Tracebacks in reports leave out the frames of code
# in this package's directory (see result._is_framework_frame).
# IsolatedAsyncioTestCase lives in async_case, which needs asyncio; it is
# imported on first use (see __getattr__) so that importing unittest does
# not import asyncio.

__all__ = ['TestResult', 'TestCase', 'TestSuite', 'TextTestRunner', 'TestLoader',
           'FunctionTestCase', 'main', 'defaultTestLoader', 'SkipTest', 'skip',
           'skipIf', 'skipUnless', 'expectedFailure', 'TextTestResult',
           'installHandler', 'registerResult', 'removeResult', 'removeHandler',
           'addModuleCleanup', 'doModuleCleanups', 'enterModuleContext',
           'IsolatedAsyncioTestCase']

from .result import TestResult
from .case import (TestCase, FunctionTestCase, SkipTest, skip, skipIf,
                   skipUnless, expectedFailure, addModuleCleanup,
                   doModuleCleanups, enterModuleContext)
from .suite import BaseTestSuite, TestSuite
from .loader import TestLoader, defaultTestLoader
from .main import TestProgram, main
from .runner import (TextTestRunner, TextTestResult, installHandler,
                     registerResult, removeResult, removeHandler)


def __getattr__(name):
    if name == 'IsolatedAsyncioTestCase':
        from .async_case import IsolatedAsyncioTestCase
        globals()[name] = IsolatedAsyncioTestCase
        return IsolatedAsyncioTestCase
    raise AttributeError('module %r has no attribute %r' % (__name__, name))


def __dir__():
    return sorted(set(globals()) | {'IsolatedAsyncioTestCase'})
