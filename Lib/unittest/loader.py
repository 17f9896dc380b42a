"""TestLoader: finds the tests of a class, a module, a dotted name or a
directory tree (discover)."""

import fnmatch
import functools
import os
import re
import sys
import traceback
import types

from . import case, suite, util

__unittest = True


class _FailedTest(case.TestCase):
    _testMethodName = None

    def __init__(self, method_name, exception):
        self._exception = exception
        super().__init__(method_name)

    def __getattr__(self, name):
        if name != self._testMethodName:
            return super().__getattribute__(name)

        def testFailure():
            raise self._exception
        return testFailure


def _make_failed_test(methodname, exception, suiteClass, message):
    test = _FailedTest(methodname, exception)
    return suiteClass((test,)), message


def _make_skipped_test(methodname, exception, suiteClass):
    @case.skip(str(exception))
    def testSkipped(self):
        pass
    attrs = {methodname: testSkipped}
    TestClass = type("ModuleSkipped", (case.TestCase,), attrs)
    return suiteClass((TestClass(methodname),))


# a file discovery may import: an identifier followed by .py
_VALID_MODULE_NAME = re.compile(r'[_a-z]\w*\.py$', re.IGNORECASE)


class TestLoader:
    """Makes suites: the test methods of a class are the callable attributes
    whose names start with testMethodPrefix, sorted with sortTestMethodsUsing."""

    testMethodPrefix = 'test'
    sortTestMethodsUsing = staticmethod(util.three_way_cmp)
    testNamePatterns = None
    suiteClass = suite.TestSuite

    def __init__(self):
        super().__init__()
        self.errors = []

    def loadTestsFromTestCase(self, testCaseClass):
        """A suite of one instance per test method of testCaseClass."""
        if issubclass(testCaseClass, suite.TestSuite):
            raise TypeError("Test cases should not be derived from "
                            "TestSuite. Maybe you meant to derive from "
                            "TestCase?")
        if testCaseClass in (case.TestCase, case.FunctionTestCase):
            return self.suiteClass()
        testCaseNames = self.getTestCaseNames(testCaseClass)
        if not testCaseNames and hasattr(testCaseClass, 'runTest'):
            testCaseNames = ['runTest']
        return self.suiteClass(map(testCaseClass, testCaseNames))

    def loadTestsFromModule(self, module, *, pattern=None):
        """A suite of the tests of every TestCase class in the module, in name
        order; a module-level load_tests(loader, tests, pattern) may change it."""
        tests = []
        for name in dir(module):
            obj = getattr(module, name)
            if (isinstance(obj, type) and issubclass(obj, case.TestCase) and
                    obj not in (case.TestCase, case.FunctionTestCase)):
                tests.append(self.loadTestsFromTestCase(obj))

        load_tests = getattr(module, 'load_tests', None)
        tests = self.suiteClass(tests)
        if load_tests is not None:
            try:
                return load_tests(self, tests, pattern)
            except Exception as e:
                error_case, error_message = _make_failed_test(
                    module.__name__, e, self.suiteClass,
                    'Failed to call load_tests:\n%s' % (e,))
                self.errors.append(error_message)
                return error_case
        return tests

    def loadTestsFromName(self, name, module=None):
        """A suite for a dotted name: a module, a class, a method or a
        callable returning a test, looked up from module when given."""
        parts = name.split('.')
        error_case, error_message = None, None
        if module is None:
            parts_copy = parts[:]
            while parts_copy:
                try:
                    module_name = '.'.join(parts_copy)
                    module = __import__(module_name)
                    for part in parts_copy[1:]:
                        module = getattr(module, part)
                    break
                except ImportError as e:
                    next_attribute = parts_copy.pop()
                    error_case, error_message = _make_failed_test(
                        next_attribute, e, self.suiteClass,
                        'Failed to import test module: %s' % (e,))
                    if not parts_copy:
                        self.errors.append(error_message)
                        return error_case
            parts = parts[len(parts_copy):]
        obj = module
        parent = None
        for part in parts:
            try:
                parent, obj = obj, getattr(obj, part)
            except AttributeError as e:
                if error_case is not None:
                    self.errors.append(error_message)
                    return error_case
                error_case, error_message = _make_failed_test(
                    part, e, self.suiteClass,
                    'Failed to access attribute:\n%s' % (e,))
                self.errors.append(error_message)
                return error_case

        if type(obj).__name__ == 'module':
            return self.loadTestsFromModule(obj)
        elif isinstance(obj, type) and issubclass(obj, case.TestCase):
            return self.loadTestsFromTestCase(obj)
        elif (callable(obj) and isinstance(parent, type) and
              issubclass(parent, case.TestCase)):
            name = parts[-1]
            return self.suiteClass([parent(name)])
        elif isinstance(obj, suite.TestSuite):
            return obj
        if callable(obj):
            test = obj()
            if isinstance(test, suite.TestSuite):
                return test
            elif isinstance(test, case.TestCase):
                return self.suiteClass([test])
            else:
                raise TypeError("calling %s returned %s, not a test" % (obj, test))
        else:
            raise TypeError("don't know how to make test from: %s" % obj)

    def loadTestsFromNames(self, names, module=None):
        suites = [self.loadTestsFromName(name, module) for name in names]
        return self.suiteClass(suites)

    def getTestCaseNames(self, testCaseClass):
        """Sorted names of the test methods of testCaseClass."""
        def shouldIncludeMethod(attrname):
            if not attrname.startswith(self.testMethodPrefix):
                return False
            testFunc = getattr(testCaseClass, attrname)
            if not callable(testFunc):
                return False
            if self.testNamePatterns is None:
                return True
            fullName = f'%s.%s.%s' % (testCaseClass.__module__,
                                      testCaseClass.__qualname__, attrname)
            return any(_pattern_matches(fullName, pattern)
                       for pattern in self.testNamePatterns)
        testFnNames = list(filter(shouldIncludeMethod, dir(testCaseClass)))
        if self.sortTestMethodsUsing:
            testFnNames.sort(key=functools.cmp_to_key(self.sortTestMethodsUsing))
        return testFnNames

    # -- discovery --

    _top_level_dir = None

    def discover(self, start_dir, pattern='test*.py', top_level_dir=None):
        """The tests of every module below start_dir whose file name matches
        pattern, found by walking the directory and its packages.

        Modules are imported by their dotted name relative to top_level_dir
        (by default start_dir), which is put at the front of sys.path.
        start_dir may also be the dotted name of a package.  A package whose
        __init__ defines load_tests(loader, tests, pattern) answers for its
        whole tree; discovery does not walk into it.  A module that fails
        to import becomes a test that fails with the import error, and the
        message is kept in self.errors.
        """
        outer_top = self._top_level_dir
        implicit_top = False
        if top_level_dir is None:
            if outer_top is not None:
                # a nested discover() from a load_tests hook
                top_level_dir = outer_top
            else:
                implicit_top = True
                top_level_dir = start_dir
        top_level_dir = os.path.abspath(top_level_dir)
        if top_level_dir not in sys.path:
            sys.path.insert(0, top_level_dir)
        self._top_level_dir = top_level_dir
        try:
            if os.path.isdir(os.path.abspath(start_dir)):
                start_dir = os.path.abspath(start_dir)
                if start_dir != top_level_dir and not os.path.isfile(
                        os.path.join(start_dir, '__init__.py')):
                    raise ImportError('Start directory is not importable: %r'
                                      % start_dir)
            else:
                start_dir = self._package_directory(start_dir, implicit_top,
                                                    top_level_dir)
            tests = list(self._find_tests(start_dir, pattern))
        finally:
            self._top_level_dir = outer_top
        return self.suiteClass(tests)

    def _package_directory(self, name, implicit_top, top_level_dir):
        """The directory of the package called name (a dotted start_dir);
        with no explicit top level, the directory holding its top package
        becomes the top level."""
        try:
            __import__(name)
        except ImportError:
            raise ImportError('Start directory is not importable: %r' % name)
        module = sys.modules[name]
        filename = getattr(module, '__file__', None)
        if filename is None:
            raise TypeError("Can not use builtin modules as dotted module "
                            "names")
        directory = os.path.abspath(os.path.dirname(filename))
        if implicit_top:
            top = sys.modules[name.split('.')[0]]
            top_dir = os.path.dirname(os.path.abspath(top.__file__))
            if os.path.basename(top.__file__).startswith('__init__.py'):
                top_dir = os.path.dirname(top_dir)
            try:
                sys.path.remove(top_level_dir)
            except ValueError:
                pass
            self._top_level_dir = top_dir
        return directory

    def _name_from_path(self, path):
        if path == self._top_level_dir:
            return '.'
        relative = os.path.relpath(os.path.splitext(path)[0],
                                   self._top_level_dir)
        if os.path.isabs(relative) or relative.startswith('..'):
            raise ImportError('Path must be within the project: %r' % path)
        return relative.replace(os.path.sep, '.')

    def _import_by_name(self, name):
        __import__(name)
        return sys.modules[name]

    def _find_tests(self, start_dir, pattern):
        """Yield the suites found at start_dir (a package's own tests
        first) and below it, entries in name order."""
        name = self._name_from_path(start_dir)
        if name != '.' and name not in self._loading_packages:
            tests, walk = self._tests_at(start_dir, pattern)
            if tests is not None:
                yield tests
            if not walk:
                return
        for entry in sorted(os.listdir(start_dir)):
            path = os.path.join(start_dir, entry)
            tests, walk = self._tests_at(path, pattern)
            if tests is not None:
                yield tests
            if walk:
                package = self._name_from_path(path)
                self._loading_packages.add(package)
                try:
                    yield from self._find_tests(path, pattern)
                finally:
                    self._loading_packages.discard(package)

    def _tests_at(self, path, pattern):
        """(suite or None, whether to walk into path) for one entry."""
        basename = os.path.basename(path)
        if os.path.isfile(path):
            if not _VALID_MODULE_NAME.match(basename):
                return None, False
            if not fnmatch.fnmatch(basename, pattern):
                return None, False
            name = self._name_from_path(path)
            module = self._import_for_discovery(name)
            if not isinstance(module, types.ModuleType):
                return module, False
            module_file = os.path.realpath(
                os.path.abspath(getattr(module, '__file__', path)))
            if (os.path.splitext(module_file)[0].lower() !=
                    os.path.splitext(os.path.realpath(path))[0].lower()):
                raise ImportError(
                    '%r module incorrectly imported from %r. Expected %r. Is '
                    'this module globally installed?'
                    % (os.path.splitext(basename)[0],
                       os.path.dirname(module_file), os.path.dirname(path)))
            return self.loadTestsFromModule(module, pattern=pattern), False
        if os.path.isdir(path):
            if not os.path.isfile(os.path.join(path, '__init__.py')):
                return None, False
            name = self._name_from_path(path)
            package = self._import_for_discovery(name)
            if not isinstance(package, types.ModuleType):
                return package, False
            self._loading_packages.add(name)
            try:
                tests = self.loadTestsFromModule(package, pattern=pattern)
            finally:
                self._loading_packages.discard(name)
            return tests, getattr(package, 'load_tests', None) is None
        return None, False

    def _import_for_discovery(self, name):
        """The module, or a suite standing for its failure: skipped when
        the import raised SkipTest, failing otherwise."""
        try:
            return self._import_by_name(name)
        except case.SkipTest as e:
            return _make_skipped_test(name, e, self.suiteClass)
        except Exception:
            message = 'Failed to import test module: %s\n%s' % (
                name, traceback.format_exc())
            error_case, error_message = _make_failed_test(
                name, ImportError(message), self.suiteClass, message)
            self.errors.append(error_message)
            return error_case

    @property
    def _loading_packages(self):
        packages = self.__dict__.get('_packages_in_progress')
        if packages is None:
            packages = self.__dict__['_packages_in_progress'] = set()
        return packages

def _pattern_matches(name, pattern):
    """A test name pattern is a shell-style wildcard pattern matched against
    the whole name (unittest.main turns a -k substring into one)."""
    return fnmatch.fnmatchcase(name, pattern)


defaultTestLoader = TestLoader()
