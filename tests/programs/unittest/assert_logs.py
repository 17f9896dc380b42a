# assertLogs and assertNoLogs over logging: what is captured, at which
# levels and loggers, the failure messages, and that the logger's own
# handlers, level and propagation come back afterwards.
import io
import logging
import unittest

stream = io.StringIO()
root_handler = logging.StreamHandler(stream)
logging.getLogger().addHandler(root_handler)
app = logging.getLogger('app')
app.setLevel(logging.WARNING)


class Logs(unittest.TestCase):
    def runTest(self):
        pass


t = Logs()


def check(label, f):
    try:
        f()
    except AssertionError as e:
        print('%s: fail %r' % (label, str(e)))
    else:
        print('%s: pass' % label)


with t.assertLogs('app', level='INFO') as cm:
    app.info('first')
    logging.getLogger('app.child').error('second %d', 2)
    app.debug('below the level')
print(cm.output)
print([r.getMessage() for r in cm.records], [r.levelname for r in cm.records])

with t.assertLogs() as cm:
    logging.getLogger('elsewhere').warning('to the root')
print(cm.output)

with t.assertLogs(app, logging.ERROR) as cm:
    app.critical('object given')
print(cm.output)


def nothing_logged():
    with t.assertLogs('app'):
        app.debug('too low')


def logged_low(level):
    with t.assertLogs(level=level):
        logging.getLogger().info('info')


def no_logs_ok():
    with t.assertNoLogs('app', level='ERROR') as value:
        app.warning('below error')
        print('assertNoLogs value:', value)


def no_logs_failing():
    with t.assertNoLogs('app'):
        app.info('one')
        app.error('two')


def raising():
    with t.assertLogs('app'):
        raise KeyError('passes through')


check('nothing logged', nothing_logged)
check('level by name', lambda: logged_low('INFO'))
check('level too high', lambda: logged_low('WARNING'))
check('no logs', no_logs_ok)
check('no logs failing', no_logs_failing)
try:
    raising()
except KeyError as e:
    print('KeyError', e)

# the logger is as before: its level, its propagation, nothing captured
print(app.level, app.propagate, app.handlers, logging.getLogger().handlers == [root_handler])
app.warning('after')
print(repr(stream.getvalue()))
