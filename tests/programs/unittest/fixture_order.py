# Class and module fixtures across nested suites and two modules: each
# fixture runs once, in test order, even when a class's tests are spread
# over several suites; a skipped class gets no fixtures; with buffer=True
# the output of a fixture is dropped when it works and attached to the
# error (and echoed) when it fails.
import io
import sys
import types
import unittest

log = []


def fake_module(name):
    module = types.ModuleType(name)
    module.setUpModule = lambda: log.append('setUpModule ' + name)
    module.tearDownModule = lambda: log.append('tearDownModule ' + name)
    sys.modules[name] = module
    return name


def make(name, module, skip=False):
    def set_up_class(cls):
        log.append('setUpClass ' + name)

    def tear_down_class(cls):
        log.append('tearDownClass ' + name)

    body = {'__module__': module,
            'setUpClass': classmethod(set_up_class),
            'tearDownClass': classmethod(tear_down_class),
            'test_1': lambda self: log.append(name + '.test_1'),
            'test_2': lambda self: log.append(name + '.test_2')}
    cls = type(name, (unittest.TestCase,), body)
    return unittest.skip('off')(cls) if skip else cls


m1, m2 = fake_module('mod_one'), fake_module('mod_two')
A, B, C, D = make('A', m1), make('B', m1), make('C', m2), make('D', m2, skip=True)
S = unittest.TestSuite
suite = S([S([A('test_1'), B('test_1')]), S([S([B('test_2')]), C('test_1')]),
           D('test_1'), A('test_2')])
result = unittest.TestResult()
suite.run(result)
print('\n'.join(log))
print(result.testsRun, result.errors, len(result.skipped))

print('-- buffered fixture output')


class Noisy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        print('quiet setUpClass output')

    def test_a(self):
        pass


class Broken(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        print('loud setUpClass output')
        raise RuntimeError('class fixture broke')

    def test_b(self):
        pass


loader = unittest.TestLoader()
real_out = sys.stdout
sys.stdout = seen = io.StringIO()
try:
    result = unittest.TestResult()
    result.buffer = True
    S([loader.loadTestsFromTestCase(Noisy),
       loader.loadTestsFromTestCase(Broken)]).run(result)
finally:
    sys.stdout = real_out
print(repr(seen.getvalue()))
print(result.testsRun, [str(t) for t, _ in result.errors])
print(result.errors[0][1].rstrip().split("\n")[-4:])
