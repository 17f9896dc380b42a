# main() with the default runner writes its report to stderr and exits 0.
import sys
import unittest


class Fine(unittest.TestCase):
    def test_it(self):
        self.assertEqual(sum([1, 2]), 3)


try:
    unittest.main()
except SystemExit as e:
    print("exit code", e.code)
