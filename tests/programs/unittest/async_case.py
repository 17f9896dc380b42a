# IsolatedAsyncioTestCase: the order of the sync and async hooks, outcomes
# reported to the runner, async context managers, loop_factory, context
# variables shared by all parts of a test, and the loop's end.
import sys
import unittest

# importing unittest leaves asyncio alone; the class is loaded on demand
print('asyncio' in sys.modules, 'IsolatedAsyncioTestCase' in unittest.__all__,
      'IsolatedAsyncioTestCase' in dir(unittest))
Case = unittest.IsolatedAsyncioTestCase
from unittest.async_case import IsolatedAsyncioTestCase
print(Case is IsolatedAsyncioTestCase, issubclass(Case, unittest.TestCase),
      Case.loop_factory)

import asyncio
import contextvars
import io

events = []


class Order(unittest.IsolatedAsyncioTestCase):
    def setUp(self):
        events.append('setUp')

    async def asyncSetUp(self):
        await asyncio.sleep(0)
        events.append('asyncSetUp')

    async def test_response(self):
        events.append('test_response')
        self.addAsyncCleanup(self.on_cleanup, 'async')
        self.addCleanup(events.append, 'sync cleanup')
        self.addAsyncCleanup(self.on_cleanup, 'async, added last')

    def test_plain(self):
        events.append('plain test method')

    async def asyncTearDown(self):
        await asyncio.sleep(0)
        events.append('asyncTearDown')

    def tearDown(self):
        events.append('tearDown')

    async def on_cleanup(self, label):
        await asyncio.sleep(0)
        events.append('cleanup ' + label)


for name in ('test_response', 'test_plain'):
    events.clear()
    result = Order(name).run()
    print(result.wasSuccessful(), result.testsRun, events)

events.clear()
Order('test_response').debug()
print('debug:', events)


# ---- outcomes, as a TextTestRunner reports them

class Outcomes(unittest.IsolatedAsyncioTestCase):
    fail_in = None

    def setUp(self):
        events.append('setUp')
        if self.fail_in == 'setUp':
            raise ValueError('from setUp')
        self.addAsyncCleanup(self.note, 'cleanup')

    async def asyncSetUp(self):
        events.append('asyncSetUp')
        if self.fail_in == 'asyncSetUp':
            raise OSError('from asyncSetUp')
        if self.fail_in == 'skip':
            self.skipTest('not today')

    async def note(self, what):
        events.append(what)

    async def test_fails(self):
        await asyncio.sleep(0)
        self.assertEqual(1, 2)

    async def test_raises(self):
        raise KeyError('k')

    async def test_passes(self):
        events.append('test')

    @unittest.expectedFailure
    async def test_expected(self):
        self.fail('as planned')

    async def test_subtests(self):
        for i in range(3):
            with self.subTest(i=i):
                await asyncio.sleep(0)
                self.assertNotEqual(i, 1)

    async def asyncTearDown(self):
        events.append('asyncTearDown')
        if self.fail_in == 'asyncTearDown':
            raise RuntimeError('from asyncTearDown')

    def tearDown(self):
        events.append('tearDown')


def report(name, fail_in=None):
    events.clear()
    test = Outcomes(name)
    test.fail_in = fail_in
    stream = io.StringIO()
    result = unittest.TextTestRunner(stream=stream, verbosity=0).run(test)
    print(name, fail_in, events)
    print('  failures', [(t.id().split('.')[-1], text.splitlines()[-1])
                         for t, text in result.failures])
    print('  errors', [(str(t).split()[0], text.splitlines()[-1])
                       for t, text in result.errors])
    print('  skipped', result.skipped and [(t.id().split('.')[-1], why)
                                           for t, why in result.skipped])
    print('  expected failures', len(result.expectedFailures),
          'ok' if result.wasSuccessful() else 'not ok')
    print('  ', stream.getvalue().splitlines()[-1])


report('test_fails')
report('test_raises')
report('test_expected')
report('test_subtests')
report('test_passes', 'setUp')
report('test_passes', 'asyncSetUp')
report('test_passes', 'asyncTearDown')
report('test_passes', 'skip')

events.clear()
try:
    Outcomes('test_raises').debug()
except KeyError as exc:
    print('debug lets through', repr(exc), events)


# ---- enterAsyncContext

class Resource:
    def __init__(self, name):
        self.name = name

    async def __aenter__(self):
        events.append('enter ' + self.name)
        return self.name.upper()

    async def __aexit__(self, *exc_info):
        events.append('exit %s %s' % (self.name, exc_info))
        return False


class Contexts(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.first = await self.enterAsyncContext(Resource('first'))

    async def test_both(self):
        second = await self.enterAsyncContext(Resource('second'))
        events.append('test got %s %s' % (self.first, second))

    async def test_not_async(self):
        with self.assertRaises(TypeError) as cm:
            await self.enterAsyncContext(object())
        print(cm.exception)
        with self.assertRaises(TypeError) as cm:
            await self.enterAsyncContext(Resource)
        print(cm.exception)


events.clear()
print(Contexts('test_both').run().wasSuccessful(), events)
events.clear()
print(Contexts('test_not_async').run().wasSuccessful(), events)


# ---- the loop: one per test, debug mode, made by loop_factory if set

class LoopKind(asyncio.SelectorEventLoop):
    made = 0

    def __init__(self):
        super().__init__()
        LoopKind.made += 1


loops = []


class Loops(unittest.IsolatedAsyncioTestCase):
    def setUp(self):
        # the default loop is the thread's current loop from setUp on
        if self.loop_factory is None:
            self.in_setup = asyncio.get_event_loop()
        else:
            self.in_setup = None

    async def test_one(self):
        loop = asyncio.get_running_loop()
        loops.append(loop)
        print(isinstance(loop, LoopKind), loop.get_debug(),
              self.in_setup is None or loop is self.in_setup)
        # never finishes: the end of the test cancels it
        self.forever = asyncio.ensure_future(self.wait_for_ever())
        await asyncio.sleep(0)

    test_two = test_one

    async def wait_for_ever(self):
        try:
            await asyncio.get_running_loop().create_future()
        except asyncio.CancelledError:
            events.append('cancelled at the end')
            raise


class FactoryLoops(Loops):
    loop_factory = LoopKind


events.clear()
suite = unittest.TestSuite([Loops('test_one'), Loops('test_two'),
                            FactoryLoops('test_one')])
print(suite.run(unittest.TestResult()).wasSuccessful(), events)
print(LoopKind.made, len(set(map(id, loops))), [l.is_closed() for l in loops])
print(sum(isinstance(l, LoopKind) for l in loops))


# ---- context variables: one context from setUp to the last cleanup

var = contextvars.ContextVar('var', default='unset')


class Carried(unittest.IsolatedAsyncioTestCase):
    def setUp(self):
        events.append('setUp sees ' + var.get())
        var.set('from setUp')

    async def asyncSetUp(self):
        events.append('asyncSetUp sees ' + var.get())
        var.set('from asyncSetUp')
        self.addAsyncCleanup(self.last)

    async def test_async(self):
        events.append('test sees ' + var.get())
        var.set('from the test')

    def test_sync(self):
        events.append('sync test sees ' + var.get())
        var.set('from the test')

    async def asyncTearDown(self):
        events.append('asyncTearDown sees ' + var.get())

    def tearDown(self):
        events.append('tearDown sees ' + var.get())

    async def last(self):
        events.append('cleanup sees ' + var.get())


for name in ('test_async', 'test_sync'):
    events.clear()
    var.set('outside')
    Carried(name).run()
    print(events, var.get())
