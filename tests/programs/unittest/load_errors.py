# loadTestsFromName for each kind of object a name can reach, and the
# stand-in tests (with the loader's errors) for names that cannot load.
import sys
import unittest

module = sys.modules[__name__]


class Zeta(unittest.TestCase):
    def test_a(self):
        pass

    @staticmethod
    def test_static():
        return unittest.TestSuite([Zeta('test_a')])


def make_suite():
    return unittest.TestSuite([Zeta('test_a'), Zeta('test_a')])


def make_case():
    return Zeta('test_a')


def make_nothing():
    return 5


not_callable = 3


def ids(suite):
    return [t.id() for t in suite]


loader = unittest.TestLoader()
for name in ['Zeta', 'Zeta.test_a', 'Zeta.test_static', 'make_suite', 'make_case']:
    print(name, ids(loader.loadTestsFromName(name, module)))
print(ids(loader.loadTestsFromName('__main__.Zeta.test_a')))

for name in ['make_nothing', 'not_callable']:
    try:
        loader.loadTestsFromName(name, module)
    except TypeError as e:
        print('TypeError:', str(e).split(' at 0x')[0])

print(loader.errors)
for name, where in [('no_such_module_xyz', None), ('Zeta.missing', module),
                    ('unittest.no_such_part', None)]:
    suite = loader.loadTestsFromName(name, where)
    lines = loader.errors[-1].splitlines()
    print(ids(suite), lines[0], '|', lines[-1])
    result = unittest.TestResult()
    suite.run(result)
    print(result.testsRun, [line for line in result.errors[0][1].splitlines()
                            if line.startswith(('ImportError', 'AttributeError'))][0])
print(len(loader.errors))
