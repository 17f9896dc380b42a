# Assertion methods: the passing forms stay silent, the failing forms raise
# AssertionError with the documented message; msg= is appended after " : ".
import unittest


class Probe(unittest.TestCase):
    def runTest(self):
        pass


t = Probe()

passing = [
    (t.assertEqual, (3, 3)), (t.assertNotEqual, (3, 4)), (t.assertTrue, ([0],)),
    (t.assertFalse, ("",)), (t.assertIs, (None, None)), (t.assertIsNot, ([], [])),
    (t.assertIsNone, (None,)), (t.assertIsNotNone, (0,)), (t.assertIn, (2, [1, 2])),
    (t.assertNotIn, ("x", "abc")), (t.assertIsInstance, (True, int)),
    (t.assertNotIsInstance, (1, str)), (t.assertAlmostEqual, (1.0, 1.00000001)),
    (t.assertAlmostEqual, (10, 10.4, None, None, 0.5)), (t.assertNotAlmostEqual, (1.0, 1.1)),
    (t.assertGreater, (2, 1)), (t.assertGreaterEqual, (2, 2)), (t.assertLess, (1, 2)),
    (t.assertLessEqual, (2, 2)), (t.assertCountEqual, ([1, 2, 2, [3]], [[3], 2, 1, 2])),
    (t.assertSequenceEqual, ((1, 2), [1, 2])), (t.assertListEqual, ([1], [1])),
    (t.assertTupleEqual, ((), ())), (t.assertDictEqual, ({"a": 1}, {"a": 1})),
    (t.assertSetEqual, ({1, 2}, frozenset([2, 1]))), (t.assertEqual, ([1, 2], [1, 2])),
]
for func, args in passing:
    func(*args)
print("all passing forms passed")

failing = [
    (t.assertEqual, (1, 2)),
    (t.assertEqual, ("a", "b")),
    (t.assertEqual, ({"a": 1}, {"a": 2})),
    (t.assertEqual, ((1, 2), (1, 2, 3))),
    (t.assertEqual, ([1, 2, 3], [1, 2])),
    (t.assertNotEqual, (5, 5)),
    (t.assertTrue, (0,)),
    (t.assertFalse, ([1],)),
    (t.assertIs, (1, None)),
    (t.assertIsNot, (None, None)),
    (t.assertIsNone, ("x",)),
    (t.assertIsNotNone, (None,)),
    (t.assertIn, (4, [1, 2])),
    (t.assertNotIn, ("b", "abc")),
    (t.assertIsInstance, (1, str)),
    (t.assertNotIsInstance, (1, int)),
    (t.assertAlmostEqual, (1.0, 1.5)),
    (t.assertAlmostEqual, (1, 3, None, None, 1)),
    (t.assertNotAlmostEqual, (2, 2)),
    (t.assertGreater, (1, 2)),
    (t.assertGreaterEqual, (1, 2)),
    (t.assertLess, (2, 1)),
    (t.assertLessEqual, (3, 2)),
    (t.assertCountEqual, ([1, 1, 2], [1, 2, 3])),
    (t.assertListEqual, ([1, 2], (1, 2))),
    (t.assertSetEqual, ({1, 2}, {2, 3})),
    (t.assertDictEqual, ([], {})),
    (t.fail, ()),
    (t.fail, ("explicit",)),
]
for func, args in failing:
    try:
        func(*args)
    except AssertionError as e:
        print("%s: %s" % (func.__name__, e))
    else:
        print("%s: did not fail" % func.__name__)

print("-- msg")
try:
    t.assertEqual(1, 2, "custom")
except AssertionError as e:
    print(e)
t.longMessage = False
try:
    t.assertEqual(1, 2, "custom only")
except AssertionError as e:
    print(e)
try:
    t.assertIn(1, [], None)
except AssertionError as e:
    print(e)
t.longMessage = True
try:
    t.assertAlmostEqual(1, 2, places=1, delta=1)
except TypeError as e:
    print("TypeError:", e)


class OwnFailure(unittest.TestCase):
    failureException = ValueError

    def runTest(self):
        pass


try:
    OwnFailure().assertTrue(False)
except ValueError as e:
    print("ValueError:", e)

# long reprs are shortened with a [N chars] marker in the common part
try:
    t.assertEqual("x" * 100 + "a", "x" * 100 + "b")
except AssertionError as e:
    print(e)
