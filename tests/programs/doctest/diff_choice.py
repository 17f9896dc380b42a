# Which report a failure gets. The unified and context diffs are for
# outputs of several lines on both sides (two lines is already several);
# ndiff fits any two outputs that both have text. With several REPORT_*
# flags, unified is preferred, then context, then ndiff, each taken only
# where it fits. The unified and context diffs show three lines of
# context. Then REPORT_ONLY_FIRST_FAILURE given as a directive, and a
# summary where one name was run twice.
import doctest

checker = doctest.OutputChecker()
U, C, N = doctest.REPORT_UDIFF, doctest.REPORT_CDIFF, doctest.REPORT_NDIFF
nine = "".join("%d\n" % n for n in range(1, 10))
cases = [
    ("two lines, unified", "a\nb\n", "a\nc\n", U),
    ("two lines, context", "a\nb\n", "a\nc\n", C),
    ("one line, unified", "x\n", "y\n", U),
    ("one line, unified or ndiff", "x\n", "y\n", U | N),
    ("two lines, all three", "a\nb\n", "a\nc\n", U | C | N),
    ("two lines against one, context or ndiff", "a\nb\n", "a\n", C | N),
    ("nothing expected, ndiff", "", "x\n", N),
    ("three lines of context", nine, nine.replace("5", "X"), U),
]
for title, want, got, flags in cases:
    print("--", title)
    print(checker.output_difference(doctest.Example("f()\n", want), got,
                                    flags), end="")

parser = doctest.DocTestParser()
quiet_after = parser.get_doctest(
    ">>> 1  # doctest: +REPORT_ONLY_FIRST_FAILURE\n2\n>>> 3\n4\n",
    {}, "quiet", None, 0)
print(doctest.DocTestRunner(verbose=False).run(quiet_after))

runner = doctest.DocTestRunner(verbose=False)
for text, name in [(">>> 1\n1\n>>> 2\n3\n", "twice"),
                   (">>> 1\n1\n>>> 2\n3\n", "twice"),
                   ("no examples\n", "empty"),
                   (">>> 1\n1\n", "good")]:
    runner.run(parser.get_doctest(text, {}, name, None, 0),
               out=lambda text: None)
print(runner.summarize(verbose=True))
