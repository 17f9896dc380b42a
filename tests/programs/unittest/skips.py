# skipIf / skipUnless both ways, skips raised in setUp and in a subTest,
# expected failures that raise errors, and a skipped class.
import unittest

ran = []


class Conditional(unittest.TestCase):
    @unittest.skipIf(True, "if true")
    def test_if_true(self):
        ran.append("if_true")

    @unittest.skipIf(False, "if false")
    def test_if_false(self):
        ran.append("if_false")

    @unittest.skipUnless(False, "unless false")
    def test_unless_false(self):
        ran.append("unless_false")

    @unittest.skipUnless(1, "unless true")
    def test_unless_true(self):
        ran.append("unless_true")

    @unittest.skip
    def test_bare(self):
        ran.append("bare")

    @unittest.expectedFailure
    def test_xfail_error(self):
        raise TypeError("an error counts too")

    def test_sub_skip(self):
        for i in range(3):
            with self.subTest(i=i):
                if i == 1:
                    self.skipTest("one")
                ran.append("sub %d" % i)


class SkipInSetUp(unittest.TestCase):
    def setUp(self):
        raise unittest.SkipTest("from setUp")

    def tearDown(self):
        ran.append("tearDown after skip in setUp must not run")

    def test_one(self):
        ran.append("must not run")


@unittest.skipUnless(False, "class skipped")
class SkippedClass(unittest.TestCase):
    def test_one(self):
        ran.append("must not run")


loader = unittest.TestLoader()
suite = unittest.TestSuite([loader.loadTestsFromTestCase(c)
                            for c in (Conditional, SkipInSetUp, SkippedClass)])
result = unittest.TestResult()
suite.run(result)
print(ran)
print(result.testsRun, result.wasSuccessful(), len(result.expectedFailures))
for test, reason in result.skipped:
    print(test, "|", reason)
print(getattr(SkippedClass, "__unittest_skip__"), SkippedClass.__unittest_skip_why__)
