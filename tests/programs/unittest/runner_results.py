# TextTestRunner with other result classes: one written before durations
# existed (three positional arguments only) and a bare TestResult
# subclass, which has no separator2 line and prints no error report.
import io
import re
import unittest


class T(unittest.TestCase):
    def test_ok(self):
        pass

    @unittest.skip('later')
    def test_skipped(self):
        pass


class OldStyle(unittest.TextTestResult):
    def __init__(self, stream, descriptions, verbosity):
        super().__init__(stream, descriptions, verbosity)
        self.made_old_style = True


class Quiet(unittest.TestResult):
    def __init__(self, stream, descriptions, verbosity, *, durations=None):
        super().__init__()
        self.given = durations


for resultclass, durations in ((OldStyle, None), (OldStyle, 0), (Quiet, 3)):
    stream = io.StringIO()
    runner = unittest.TextTestRunner(stream=stream, resultclass=resultclass,
                                     durations=durations)
    outcome = runner.run(unittest.defaultTestLoader.loadTestsFromTestCase(T))
    print(type(outcome).__name__, getattr(outcome, 'given', None))
    text = re.sub(r"\d+\.\d{3}s", "T", stream.getvalue())
    # The timings themselves vary: keep only the heading of that section.
    text = re.sub(r"(Slowest test durations\n).*?(?=-{70}\nRan|Ran)",
                  r"\1...\n", text, flags=re.S)
    print(text.replace(' ', '_'))
