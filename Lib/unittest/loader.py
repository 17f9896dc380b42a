"""TestLoader: builds suites from test case classes, modules, dotted
names, and from a directory tree (discover)."""

# Layout: the loader's public methods come first, from the smallest unit
# (a TestCase class) to the largest (discover).  A name or file that cannot
# be loaded becomes a stand-in test, so that the problem is reported when
# the suite runs: a _FailedTest re-raises the error, and a "ModuleSkipped"
# class skips with the SkipTest a module raised on import.  Both are made
# by the helpers at the end of the module; the error text also goes to
# TestLoader.errors.  During discover the loader remembers the top-level
# directory (_discovery_top) and the packages whose tests it is loading
# (_open_packages), so that a package's load_tests may call discover again.

import fnmatch
import functools
import os
import re
import sys
import traceback
import types

from . import case, suite, util

__all__ = ['TestLoader', 'defaultTestLoader']

# A file discovery may import: an identifier followed by ".py".
_IMPORTABLE_FILE = re.compile(r'[_a-z]\w*\.py$', re.IGNORECASE)


class TestLoader(object):
    """Makes suites of tests.  Test methods are the callable attributes
    whose names start with testMethodPrefix, ordered by
    sortTestMethodsUsing (a cmp function; None keeps dir() order) and
    kept only when their full name matches one of testNamePatterns."""

    testMethodPrefix = 'test'
    sortTestMethodsUsing = staticmethod(util.three_way_cmp)
    testNamePatterns = None
    suiteClass = suite.TestSuite
    _discovery_top = None

    def __init__(self):
        super().__init__()
        self.errors = []
        self._open_packages = set()

    # -- classes and modules

    def getTestCaseNames(self, testCaseClass):
        """The names of the test methods of testCaseClass, in run order."""
        def wanted(name):
            if not name.startswith(self.testMethodPrefix):
                return False
            if not callable(getattr(testCaseClass, name)):
                return False
            if self.testNamePatterns is None:
                return True
            full_name = '%s.%s.%s' % (testCaseClass.__module__,
                                      testCaseClass.__qualname__, name)
            return any(fnmatch.fnmatchcase(full_name, pattern)
                       for pattern in self.testNamePatterns)
        names = [name for name in dir(testCaseClass) if wanted(name)]
        if self.sortTestMethodsUsing:
            names.sort(key=functools.cmp_to_key(self.sortTestMethodsUsing))
        return names

    def loadTestsFromTestCase(self, testCaseClass):
        """A suite with one test per test method of testCaseClass (or its
        runTest method when it has no test methods)."""
        if issubclass(testCaseClass, suite.TestSuite):
            raise TypeError("Test cases should not be derived from "
                            "TestSuite. Maybe you meant to derive from "
                            "TestCase?")
        names = self.getTestCaseNames(testCaseClass)
        if not names and hasattr(testCaseClass, 'runTest'):
            names = ['runTest']
        return self.suiteClass(map(testCaseClass, names))

    def loadTestsFromModule(self, module, *, pattern=None):
        """A suite of the tests of every TestCase class in module; a
        load_tests(loader, tests, pattern) function of the module decides
        the final suite."""
        found = []
        for name in dir(module):
            value = getattr(module, name)
            if (isinstance(value, type) and issubclass(value, case.TestCase)
                    and value not in (case.TestCase, case.FunctionTestCase)):
                found.append(self.loadTestsFromTestCase(value))
        tests = self.suiteClass(found)
        load_tests = getattr(module, 'load_tests', None)
        if load_tests is None:
            return tests
        try:
            return load_tests(self, tests, pattern)
        except Exception as exc:
            text = 'Failed to call load_tests:\n%s' % (traceback.format_exc(),)
            return self._record(_failing_suite(module.__name__, exc,
                                               self.suiteClass), text)

    # -- names

    def loadTestsFromName(self, name, module=None):
        """The tests a dotted name leads to: a module, a TestCase class, a
        test method, a suite, or a callable returning a test or suite.
        Without module, the longest importable start of name is imported."""
        parts = name.split('.')
        import_failure = None
        if module is None:
            module, import_failure = self._import_longest_start(parts)
            if module is None:
                return self._record(*import_failure)
            parts = parts[1:]
        parent, obj = None, module
        for part in parts:
            try:
                parent, obj = obj, getattr(obj, part)
            except AttributeError as exc:
                if (import_failure is not None and
                        getattr(obj, '__path__', None) is not None):
                    # In a package a missing attribute may well be a
                    # submodule that failed to import: report that.
                    return self._record(*import_failure)
                text = 'Failed to access attribute:\n%s' % (traceback.format_exc(),)
                return self._record(_failing_suite(part, exc, self.suiteClass),
                                    text)
        return self._tests_from_object(obj, parent, parts)

    def _import_longest_start(self, parts):
        # (module, None) for the longest importable leading part of the
        # name (the top package is returned, as __import__ does), or
        # (None, failure) when not even the first part imports.  On
        # success, failure is that of the longest start that did not.
        failure = None
        remaining = list(parts)
        while remaining:
            try:
                return __import__('.'.join(remaining)), failure
            except ImportError:
                failure = _failed_import(remaining.pop(), self.suiteClass)
        return None, failure

    def _tests_from_object(self, obj, parent, parts):
        if isinstance(obj, types.ModuleType):
            return self.loadTestsFromModule(obj)
        if isinstance(obj, type) and issubclass(obj, case.TestCase):
            return self.loadTestsFromTestCase(obj)
        if (isinstance(obj, types.FunctionType) and isinstance(parent, type)
                and issubclass(parent, case.TestCase)):
            instance = parent(parts[-1])
            # A static method is called like any other callable below.
            if not isinstance(getattr(instance, parts[-1]), types.FunctionType):
                return self.suiteClass([instance])
        elif isinstance(obj, suite.TestSuite):
            return obj
        if not callable(obj):
            raise TypeError("don't know how to make test from: %s" % obj)
        made = obj()
        if isinstance(made, suite.TestSuite):
            return made
        if isinstance(made, case.TestCase):
            return self.suiteClass([made])
        raise TypeError("calling %s returned %s, not a test" % (obj, made))

    def loadTestsFromNames(self, names, module=None):
        """A suite of the suites loadTestsFromName gives for each name."""
        return self.suiteClass([self.loadTestsFromName(name, module)
                                for name in names])

    # -- discovery

    def discover(self, start_dir, pattern='test*.py', top_level_dir=None):
        """Find the test modules matching pattern in start_dir and the
        packages below it, and load their tests.

        start_dir may also be a dotted module name.  Modules are imported
        by their name relative to top_level_dir (start_dir by default),
        which is put at the front of sys.path.  A package with a load_tests
        function loads its own tests; discovery does not go into it."""
        saved_top = self._discovery_top
        implicit_top = False
        if top_level_dir is None:
            if self._discovery_top is not None:
                # Called again from a package's load_tests.
                top_level_dir = self._discovery_top
            else:
                implicit_top = True
                top_level_dir = start_dir
        top_level_dir = os.path.abspath(top_level_dir)
        if top_level_dir not in sys.path:
            sys.path.insert(0, top_level_dir)
        self._discovery_top = top_level_dir

        importable = True
        if os.path.isdir(os.path.abspath(start_dir)):
            start_dir = os.path.abspath(start_dir)
            if start_dir != top_level_dir:
                importable = os.path.isfile(os.path.join(start_dir, '__init__.py'))
        else:
            start_dir, importable = self._directory_of_module(
                start_dir, implicit_top, top_level_dir)
        if not importable:
            self._discovery_top = saved_top
            raise ImportError('Start directory is not importable: %r' % start_dir)
        try:
            tests = list(self._walk(start_dir, pattern))
        finally:
            self._discovery_top = saved_top
        return self.suiteClass(tests)

    def _directory_of_module(self, name, implicit_top, top_level_dir):
        # discover() given a dotted module name: the module's directory,
        # and whether the name imported at all.
        try:
            __import__(name)
        except ImportError:
            return name, False
        module = sys.modules[name]
        filename = getattr(module, '__file__', None)
        if filename is None:
            raise TypeError("Can not use builtin modules as dotted module "
                            "names") from None
        if implicit_top:
            self._discovery_top = _directory_above(sys.modules[name.split('.')[0]])
            sys.path.remove(top_level_dir)
        return os.path.abspath(os.path.dirname(filename)), True

    def _dotted_name(self, path):
        # The module name of a path below the top-level directory; '.' for
        # the top-level directory itself.
        if path == self._discovery_top:
            return '.'
        relative = os.path.relpath(os.path.splitext(os.path.normpath(path))[0],
                                   self._discovery_top)
        assert not os.path.isabs(relative), "Path must be within the project"
        assert not relative.startswith('..'), "Path must be within the project"
        return relative.replace(os.path.sep, '.')

    def _walk(self, directory, pattern):
        # Tests of the package at directory (unless it is the top level or
        # already being loaded), then of its entries in name order.
        name = self._dotted_name(directory)
        if name != '.' and name not in self._open_packages:
            tests, go_on = self._tests_at(directory, pattern)
            if tests is not None:
                yield tests
            if not go_on:
                return
        for entry in sorted(os.listdir(directory)):
            path = os.path.join(directory, entry)
            tests, go_on = self._tests_at(path, pattern)
            if tests is not None:
                yield tests
            if go_on:
                package = self._dotted_name(path)
                self._open_packages.add(package)
                try:
                    yield from self._walk(path, pattern)
                finally:
                    self._open_packages.discard(package)

    def _tests_at(self, path, pattern):
        # (tests or None, whether to look inside path) for one entry.
        if os.path.isfile(path):
            base = os.path.basename(path)
            if not _IMPORTABLE_FILE.match(base) or not fnmatch.fnmatch(base, pattern):
                return None, False
            module, stand_in = self._import_for_discovery(path)
            if module is None:
                return stand_in, False
            self._check_origin(module, path)
            return self.loadTestsFromModule(module, pattern=pattern), False
        if os.path.isdir(path):
            if not os.path.isfile(os.path.join(path, '__init__.py')):
                return None, False
            package, stand_in = self._import_for_discovery(path)
            if package is None:
                return stand_in, False
            name = self._dotted_name(path)
            self._open_packages.add(name)
            try:
                tests = self.loadTestsFromModule(package, pattern=pattern)
            finally:
                self._open_packages.discard(name)
            return tests, getattr(package, 'load_tests', None) is None
        return None, False

    def _import_for_discovery(self, path):
        # (module, None), or (None, a stand-in suite) when the import
        # raised SkipTest or failed.
        name = self._dotted_name(path)
        try:
            __import__(name)
            return sys.modules[name], None
        except case.SkipTest as exc:
            return None, _skipping_suite(name, exc, self.suiteClass)
        except:
            return None, self._record(*_failed_import(name, self.suiteClass))

    @staticmethod
    def _check_origin(module, path):
        # The module imported must be the file found, not one of the same
        # name elsewhere on sys.path.
        found = os.path.splitext(os.path.realpath(
            os.path.abspath(getattr(module, '__file__', path))))[0]
        wanted = os.path.splitext(os.path.realpath(path))[0]
        if found.lower() != wanted.lower():
            raise ImportError(
                "%r module incorrectly imported from %r. Expected %r. Is this "
                "module globally installed?"
                % (os.path.splitext(os.path.basename(path))[0],
                   os.path.dirname(found), os.path.dirname(path)))

    def _record(self, stand_in, text):
        self.errors.append(text)
        return stand_in


defaultTestLoader = TestLoader()


def _directory_above(module):
    # The directory from which module (a top-level module or package)
    # is imported.
    path = os.path.abspath(module.__file__)
    if os.path.basename(path).lower().startswith('__init__.py'):
        return os.path.dirname(os.path.dirname(path))
    return os.path.dirname(path)


# -- stand-in tests for what could not be loaded

class _FailedTest(case.TestCase):
    """A test named after what failed to load; running it raises the
    error that loading raised."""

    _testMethodName = None

    def __init__(self, method_name, exception):
        self._load_error = exception
        super().__init__(method_name)

    def __getattr__(self, name):
        if name != self._testMethodName:
            raise AttributeError(name)

        def raise_load_error():
            raise self._load_error
        return raise_load_error


def _failing_suite(name, exception, suite_class):
    return suite_class((_FailedTest(name, exception),))


def _failed_import(name, suite_class):
    # (stand-in suite, error text) for the import of name that just failed.
    text = 'Failed to import test module: %s\n%s' % (name, traceback.format_exc())
    return _failing_suite(name, ImportError(text), suite_class), text


def _skipping_suite(name, exception, suite_class):
    @case.skip(str(exception))
    def skipped(self):
        pass
    cls = type("ModuleSkipped", (case.TestCase,), {name: skipped})
    return suite_class((cls(name),))
