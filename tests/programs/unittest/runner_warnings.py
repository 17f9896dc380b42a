# TextTestRunner shows warnings hidden by default (DeprecationWarning)
# while it runs, once per place, unless given its own warnings action;
# the filters are as before once the run is over.
import io
import unittest
import warnings


class Warns(unittest.TestCase):
    def test_warn(self):
        for _ in range(2):
            warnings.warn('old api', DeprecationWarning)


def run(**options):
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(Warns)
    unittest.TextTestRunner(stream=io.StringIO(), **options).run(suite)


filters = warnings.filters[:]
run()
run(warnings='ignore')
print(warnings.filters == filters)
