# unittest.main's command line: usage errors go to stderr with exit
# status 2, -h lists every option, --durations reports the slowest tests
# and -c stops the run at the first Control-C.
import io
import os
import signal
import time
import unittest

clock = [0.0]
time.perf_counter = lambda: clock[0]


class Timed(unittest.TestCase):
    def test_fast(self):
        clock[0] += 0.0004

    def test_mid(self):
        clock[0] += 0.25

    def test_slow(self):
        clock[0] += 0.5


class ToStdout(unittest.TextTestRunner):
    def __init__(self, **kwargs):
        super().__init__(stream=io.StringIO(), **kwargs)

    def run(self, test):
        result = super().run(test)
        print(self.stream.getvalue(), end='')
        return result


def main(*args):
    try:
        return unittest.main(argv=['prog'] + list(args), exit=False,
                             testRunner=ToStdout)
    except SystemExit as e:
        print('exit', e.code)


print('-- errors')
main('--bogus')
main('--durations', 'many')
main('-k')
main('-h')

print('-- durations')
main('--durations', '2')
main('--durations', '0')
main('-v', '--durations', '0', 'Timed.test_fast')


print('-- catch')
class Interrupted(unittest.TestCase):
    def test_1(self):
        os.kill(os.getpid(), signal.SIGINT)

    def test_2(self):
        print('test_2 must not run')


program = main('-c', 'Interrupted')
print(program.result.testsRun, program.result.shouldStop)
print(signal.getsignal(signal.SIGINT) is signal.default_int_handler)
unittest.removeHandler()
print(signal.getsignal(signal.SIGINT) is signal.default_int_handler)
