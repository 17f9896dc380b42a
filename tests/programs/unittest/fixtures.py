# Order of setUp, tearDown, cleanups, class and module fixtures; what a
# failing fixture does to the tests around it; subTest reporting.
import io
import unittest

log = []


def setUpModule():
    log.append("setUpModule")


def tearDownModule():
    log.append("tearDownModule")


class Ordered(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        log.append("setUpClass")
        cls.addClassCleanup(log.append, "class cleanup")

    @classmethod
    def tearDownClass(cls):
        log.append("tearDownClass")

    def setUp(self):
        log.append("setUp " + self._testMethodName)
        self.addCleanup(log.append, "cleanup 1")
        self.addCleanup(lambda **kw: log.append("cleanup 2 %s" % kw), k="v")

    def tearDown(self):
        log.append("tearDown")

    def test_a(self):
        log.append("test_a")

    def test_b(self):
        log.append("test_b")
        self.fail("b fails")


class SetUpFails(unittest.TestCase):
    def setUp(self):
        self.addCleanup(log.append, "cleanup after failed setUp")
        raise RuntimeError("setUp broke")

    def tearDown(self):
        log.append("tearDown must not run")

    def test_x(self):
        log.append("test_x must not run")


class CleanupFails(unittest.TestCase):
    def test_y(self):
        self.addCleanup(log.append, "runs anyway")
        self.addCleanup(lambda: 1 / 0)
        log.append("test_y")


class ClassSetUpFails(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        raise OSError("no fixture")

    @classmethod
    def tearDownClass(cls):
        log.append("tearDownClass must not run")

    def test_z(self):
        log.append("test_z must not run")


@unittest.skip("whole class")
class SkippedClass(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        log.append("setUpClass of a skipped class must not run")

    def test_1(self):
        pass

    def test_2(self):
        pass


class Subs(unittest.TestCase):
    def test_sub(self):
        for i in range(4):
            with self.subTest(i=i, kind="even" if i % 2 == 0 else "odd"):
                if i == 1:
                    self.assertEqual(i, 10)
                if i == 3:
                    raise KeyError(i)
        with self.subTest("labelled"):
            self.fail("in label")
        with self.subTest():
            self.fail("bare")
        log.append("test_sub reached its end")

    def test_sub_ok(self):
        with self.subTest(n=1):
            pass


def run(cls_list, verbosity=1):
    suite = unittest.TestSuite()
    for cls in cls_list:
        suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(cls))
    stream = io.StringIO()
    result = unittest.TextTestRunner(stream=stream, verbosity=verbosity).run(suite)
    return result, stream.getvalue()


result, text = run([Ordered, SetUpFails, CleanupFails, ClassSetUpFails, SkippedClass])
for entry in log:
    print(entry)
print(text.split("\n")[0])
print(result.testsRun)
for test, err in result.errors:
    print("ERROR", test, "|", err.strip().split("\n")[-1])
for test, err in result.failures:
    print("FAIL", test, "|", err.strip().split("\n")[-1])
print(result.skipped[0][1], len(result.skipped))

print("-- subTest")
log.clear()
result, text = run([Subs])
print(log)
print(text.split("\n")[0])
print(result.testsRun, len(result.failures), len(result.errors))
for test, err in result.failures + result.errors:
    print(test, "|", err.strip().split("\n")[-1])
print(text.split("\n")[-2])

print("-- doCleanups by hand")
class Manual(unittest.TestCase):
    def runTest(self):
        pass
m = Manual()
m.addCleanup(print, "first added, last run")
m.addCleanup(print, "last added, first run")
print(m.doCleanups())
print(m.doCleanups())
