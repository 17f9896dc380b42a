"""TestLoader: builds suites from test case classes, modules, dotted
names, and from a directory tree (discover)."""

# Layout: the loader's public methods come first, from the smallest unit
# (a TestCase class) to the largest (discover).  A name or file that cannot
# be loaded becomes a stand-in test, so that the problem is reported when
# the suite runs: a _FailedTest raises the error again, and a
# "ModuleSkipped" test is skipped with the reason of the SkipTest a module
# raised on import.  Both are TestCase instances given their one test
# method per instance, named after what failed; the loader's _stand_in
# builds them and also notes the error text in TestLoader.errors.
# During discover the loader remembers the top-level directory
# (_discovery_top) and the packages it is loading (_loading), so that a
# package's load_tests may call discover again.

import fnmatch
import os
import re
import sys
import traceback
import types

from . import case, suite

__all__ = ['TestLoader', 'defaultTestLoader']

# A file discovery may import: an identifier followed by ".py".
_IMPORTABLE_FILE = re.compile(r'[_a-z]\w*\.py$', re.IGNORECASE)


def _plain_function_attr(cls, name):
    # Whether the class attribute name, where cls (or the first class of
    # its MRO that has it) defines it, is a plain function: one that is
    # an instance method.  A static method, a class method or a callable
    # object is not.
    for klass in cls.__mro__:
        if name in vars(klass):
            return isinstance(vars(klass)[name], types.FunctionType)
    return False


def _compare_names(a, b):
    # The default sortTestMethodsUsing: a cmp function (negative, zero or
    # positive) putting method names in plain string order.
    if a == b:
        return 0
    return -1 if a < b else 1


class TestLoader(object):
    """Makes suites of tests.  Test methods are the callable attributes
    whose names start with testMethodPrefix, kept when their full name
    matches one of testNamePatterns (None keeps all) and ordered by
    sortTestMethodsUsing (a cmp function; None keeps dir() order)."""

    # What the loader builds.
    suiteClass = suite.TestSuite

    # Which methods are tests, in the order getTestCaseNames applies them:
    # the name prefix, then the patterns the full name must match, then
    # the ordering.  staticmethod keeps the default cmp function from
    # being bound to the loader when read through self.
    testMethodPrefix = 'test'
    testNamePatterns = None
    sortTestMethodsUsing = staticmethod(_compare_names)

    def __init__(self):
        self.errors = []
        self._discovery_top = None
        self._loading = []

    # -- classes and modules

    def getTestCaseNames(self, testCaseClass):
        """The names of the test methods of testCaseClass, in run order."""
        prefix = self.testMethodPrefix
        selected = _name_selector(self.testNamePatterns)
        owner = '%s.%s.' % (testCaseClass.__module__,
                            testCaseClass.__qualname__)
        names = [attr for attr in dir(testCaseClass)
                 if attr.startswith(prefix)
                 and callable(getattr(testCaseClass, attr))
                 and selected(owner + attr)]
        order = self.sortTestMethodsUsing
        return _merge_sorted(names, order) if order else names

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
            return self._stand_in(module.__name__, exc,
                                  'Failed to call load_tests:\n')

    # -- names

    def loadTestsFromName(self, name, module=None):
        """The tests a dotted name leads to: a module, a TestCase class, a
        test method, a suite, or a callable returning a test or suite.
        Without module, the name's first part is imported, and each later
        part missing from a package is imported as its submodule."""
        parts = name.split('.')
        if module is None:
            try:
                obj = __import__(parts[0])
            except ImportError:
                return self._import_failure(parts[0])
            walked = parts[:1]
        else:
            obj, walked = module, []
        parent = None
        for part in parts[len(walked):]:
            walked.append(part)
            parent, (obj, stand_in) = obj, self._step(obj, part, walked,
                                                      module is None)
            if stand_in is not None:
                return stand_in
        return self._tests_from_object(obj, parent, parts[-1])

    def _step(self, obj, part, walked, may_import):
        # (getattr(obj, part), None); a package lacking it gets the
        # submodule imported first.  (None, stand-in suite) when it cannot
        # be reached.
        if not hasattr(obj, part) and may_import and \
                getattr(obj, '__path__', None) is not None:
            try:
                __import__('.'.join(walked))
            except ImportError:
                return None, self._import_failure(part)
        try:
            return getattr(obj, part), None
        except AttributeError as exc:
            return None, self._stand_in(part, exc,
                                        'Failed to access attribute:\n')

    def _tests_from_object(self, obj, parent, last):
        # A name may lead to tests already made (a suite), to a place
        # holding tests (a module or a TestCase class), to one test method
        # of a TestCase class, or else to a callable that makes a test.
        if isinstance(obj, suite.TestSuite):
            return obj
        if isinstance(obj, types.ModuleType):
            return self.loadTestsFromModule(obj)
        if isinstance(obj, type):
            if issubclass(obj, case.TestCase):
                return self.loadTestsFromTestCase(obj)
        elif (isinstance(parent, type) and issubclass(parent, case.TestCase)
              and _plain_function_attr(parent, last)):
            return self.suiteClass([parent(last)])
        if not callable(obj):
            raise TypeError("don't know how to make test from: %s" % obj)
        made = obj()
        if isinstance(made, case.TestCase):
            return self.suiteClass([made])
        if isinstance(made, suite.TestSuite):
            return made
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
        function loads its own tests; discovery does not go into it.  From
        inside a package's load_tests, the top-level directory of the
        discover call running it is the default."""
        outer_top = self._discovery_top
        if top_level_dir is None:
            top_level_dir = outer_top
        try:
            start = self._find_start(start_dir, top_level_dir)
            found = []
            self._visit_package(start, pattern, found,
                                load_itself=start != self._discovery_top)
        finally:
            self._discovery_top = outer_top
        return self.suiteClass(found)

    def _find_start(self, start_dir, top_level_dir):
        # Set _discovery_top and return the start directory.
        if top_level_dir is not None:
            top = os.path.abspath(top_level_dir)
            _put_on_path(top)
        if os.path.isdir(start_dir):
            start = os.path.abspath(start_dir)
            if top_level_dir is None:
                top = start
                _put_on_path(top)
            self._discovery_top = top
            if start != top and not _is_package_dir(start):
                raise ImportError('Start directory is not importable: %r'
                                  % start)
            return start
        # A dotted module name: its directory, below the directory its
        # top-level package comes from (unless a top was given).
        try:
            __import__(start_dir)
        except ImportError:
            raise ImportError('Start directory is not importable: %r'
                              % start_dir) from None
        filename = getattr(sys.modules[start_dir], '__file__', None)
        if filename is None:
            raise TypeError("Can not use builtin modules as dotted module "
                            "names") from None
        if top_level_dir is None:
            top = _home_directory(sys.modules[start_dir.partition('.')[0]])
        self._discovery_top = top
        return os.path.dirname(os.path.abspath(filename))

    def _module_name(self, path):
        # The dotted name a path below the top-level directory is imported
        # by ('' for the top-level directory itself).
        relative = os.path.relpath(os.path.normpath(path), self._discovery_top)
        if relative == os.curdir:
            return ''
        if relative.split(os.sep)[0] == os.pardir:
            raise AssertionError("Path must be within the project")
        if os.path.isfile(path):
            relative = os.path.splitext(relative)[0]
        return '.'.join(relative.split(os.sep))

    def _visit_package(self, path, pattern, found, load_itself=True):
        # The package at path: its own tests (load_itself), then, unless
        # its load_tests took charge, its modules and packages in name
        # order.  While it is being visited its name is in _loading, so a
        # discover call from inside does not load it again.
        name = self._module_name(path)
        if name in self._loading:
            load_itself = False
        self._loading.append(name)
        try:
            if load_itself:
                package = self._import_from(path, name, found)
                if package is None:
                    return
                found.append(self.loadTestsFromModule(package,
                                                      pattern=pattern))
                if getattr(package, 'load_tests', None) is not None:
                    return
            for entry in sorted(os.listdir(path)):
                full = os.path.join(path, entry)
                if os.path.isdir(full):
                    if _is_package_dir(full):
                        self._visit_package(full, pattern, found)
                elif (_IMPORTABLE_FILE.match(entry) and
                      fnmatch.fnmatch(entry, pattern) and
                      os.path.isfile(full)):
                    module = self._import_from(full, self._module_name(full),
                                               found)
                    if module is not None:
                        _same_file_or_fail(module, full)
                        found.append(self.loadTestsFromModule(
                            module, pattern=pattern))
        finally:
            self._loading.pop()

    def _import_from(self, path, name, found):
        # The module called name, or None once a stand-in for its failed
        # or skipped import is in found.
        try:
            __import__(name)
        except case.SkipTest as exc:
            found.append(self.suiteClass((_ModuleSkipped(name, str(exc)),)))
            return None
        except BaseException:
            if sys.exc_info()[0] is KeyboardInterrupt:
                raise
            found.append(self._import_failure(name))
            return None
        return sys.modules[name]

    # -- stand-ins

    def _stand_in(self, name, exc, heading):
        """A suite whose one test, named name, raises exc; heading and the
        traceback being handled go to errors."""
        self.errors.append(heading + traceback.format_exc())
        return self.suiteClass((_FailedTest(name, exc),))

    def _import_failure(self, name):
        # For the import that just failed: the test raises an ImportError
        # holding the whole report, the text also kept in errors.
        text = 'Failed to import test module: %s\n%s' % (
            name, traceback.format_exc())
        self.errors.append(text)
        return self.suiteClass((_FailedTest(name, ImportError(text)),))


defaultTestLoader = TestLoader()


def _put_on_path(directory):
    if directory not in sys.path:
        sys.path.insert(0, directory)


def _name_selector(patterns):
    # A predicate on a test's full name "module.Class.method".  Without
    # patterns every name is selected; otherwise the name must match one
    # of the shell-style patterns, case counting.  The patterns become one
    # regular expression with an alternative per pattern (an empty list
    # selects nothing).
    if patterns is None:
        return lambda full_name: True
    alternatives = [fnmatch.translate(pattern) for pattern in patterns]
    if not alternatives:
        return lambda full_name: False
    return re.compile('|'.join(alternatives)).match


def _merge_sorted(names, cmp):
    # names ordered by the three-way comparison function cmp (negative:
    # less).  A merge sort, so that cmp is used as it is, and names it
    # calls equal keep their dir() order.
    if len(names) < 2:
        return list(names)
    middle = len(names) // 2
    left = _merge_sorted(names[:middle], cmp)
    right = _merge_sorted(names[middle:], cmp)
    merged = []
    i = j = 0
    while i < len(left) and j < len(right):
        if cmp(right[j], left[i]) < 0:
            merged.append(right[j])
            j += 1
        else:
            merged.append(left[i])
            i += 1
    merged.extend(left[i:])
    merged.extend(right[j:])
    return merged


def _is_package_dir(path):
    return os.path.isfile(os.path.join(path, '__init__.py'))


def _home_directory(module):
    # The directory a top-level module or package is imported from.
    location = os.path.dirname(os.path.abspath(module.__file__))
    if hasattr(module, '__path__'):
        location = os.path.dirname(location)
    return location


def _same_file_or_fail(module, path):
    # A module found by discovery must come from that file, not from one
    # of the same name elsewhere on sys.path.
    origin = getattr(module, '__file__', None) or path
    try:
        same = os.path.samefile(origin, path)
    except OSError:
        same = False
    if not same:
        raise ImportError(
            "%r module incorrectly imported from %r. Expected %r. Is this "
            "module globally installed?"
            % (os.path.splitext(os.path.basename(path))[0],
               os.path.dirname(os.path.abspath(origin)),
               os.path.dirname(path)))


# -- stand-in tests for what could not be loaded

class _OneTest(case.TestCase):
    """A TestCase whose single test method is given to the instance."""

    def __init__(self, name, method):
        setattr(self, name, method)
        super().__init__(name)


class _FailedTest(_OneTest):
    """Named after what failed to load; its test raises the error that
    loading raised."""

    def __init__(self, name, exception):
        self._load_error = exception
        super().__init__(name, self._raise_load_error)

    def _raise_load_error(self):
        raise self._load_error


class _ModuleSkipped(_OneTest):
    """Named after a module that raised SkipTest on import; its test is
    skipped with that reason."""

    __qualname__ = 'ModuleSkipped'

    def __init__(self, name, reason):
        super().__init__(name, case.skip(reason)(lambda: None))