# The text runner's progress marks, error report and summary line, and the
# counts a result keeps; run lines with timings are left out.
import io
import unittest


class Shapes(unittest.TestCase):
    def test_a_pass(self):
        self.assertEqual(2 + 2, 4)

    def test_b_fail(self):
        self.assertEqual(1, 2)

    def test_c_error(self):
        {}["missing"]

    @unittest.skip("not today")
    def test_d_skip(self):
        raise AssertionError("must not run")

    @unittest.expectedFailure
    def test_e_xfail(self):
        self.assertEqual(1, 0)

    @unittest.expectedFailure
    def test_f_xpass(self):
        pass

    def test_g_doc(self):
        """First line of the doc.

        More text that is not shown."""
        self.fail("with doc")

    def test_h_skip_inside(self):
        self.skipTest("decided at run time")


def run(test, verbosity):
    stream = io.StringIO()
    result = unittest.TextTestRunner(stream=stream, verbosity=verbosity).run(test)
    for line in stream.getvalue().split("\n"):
        if line.startswith("Ran "):
            line = "Ran <n> tests"
        print(line)
    return result


loader = unittest.TestLoader()
result = run(loader.loadTestsFromTestCase(Shapes), 1)
print(result.testsRun, len(result.failures), len(result.errors), result.wasSuccessful())
print([str(t) for t, _ in result.failures])
print([(str(t), why) for t, why in result.skipped])
print([str(t) for t, _ in result.expectedFailures], [str(t) for t in result.unexpectedSuccesses])

print("== verbose")
run(loader.loadTestsFromTestCase(Shapes), 2)


class AllGood(unittest.TestCase):
    def test_one(self):
        pass

    @unittest.skip("s")
    def test_two(self):
        pass


print("== passing")
r = run(loader.loadTestsFromTestCase(AllGood), 1)
print(r.wasSuccessful())
print("== empty")
run(unittest.TestSuite(), 1)
print("== quiet")
run(loader.loadTestsFromTestCase(AllGood), 0)
