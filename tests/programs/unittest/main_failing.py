# main() ends the program through sys.exit: status 1 when a test failed.
import io
import sys
import unittest


class Mixed(unittest.TestCase):
    def test_pass(self):
        pass

    def test_error(self):
        raise RuntimeError("broken")


stream = io.StringIO()
try:
    unittest.main(testRunner=unittest.TextTestRunner(stream=stream))
except SystemExit as e:
    print("SystemExit", e.code)
    print(stream.getvalue().split("\n")[0], stream.getvalue().split("\n")[-2])
    raise
print("not reached")
