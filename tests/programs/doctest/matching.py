# OutputChecker rules taken one by one, directives in unusual places, parser
# errors on "..." rows, and the order DocTests sort in.
import doctest

checker = doctest.OutputChecker()
E, BL = doctest.ELLIPSIS, doctest.DONT_ACCEPT_BLANKLINE
cases = [
    # pattern text with regular-expression characters stays literal
    ("(a+b)*...$\n", "(a+b)*c $\n", E, True),
    ("a.c\n", "abc\n", E, False),
    ("[x]...\n", "x\n", E, False),
    # '...' spans newlines; the pieces must appear in order
    ("start...end\n", "start\nmiddle\nend\n", E, True),
    ("x...y...z\n", "xzyz\n", E, True),
    ("x...y...z\n", "xzzy\n", E, False),
    # the text before and after '...' may not overlap
    ("ab...ba\n", "aba\n", E, False),
    ("...\n", "anything\nat all\n", E, True),
    # <BLANKLINE> rows (trailing blanks allowed) and whitespace-only output
    ("a\n<BLANKLINE>   \nb\n", "a\n\nb\n", 0, True),
    ("a\n\nb\n", "a\n  \t\nb\n", 0, True),
    ("a\n<BLANKLINE>\nb\n", "a\n\nb\n", BL, False),
    ("  <BLANKLINE>\n", "\n", 0, False),
    ("<BLANKLINE>x\n", "\n", 0, False),
]
for want, got, flags, expected in cases:
    result = checker.check_output(want, got, flags)
    if result != expected:
        print("wrong:", repr(want), repr(got), flags, result)
print(len(cases), "checks done")

# The report shows output rows of only spaces as <BLANKLINE>, but not the
# text after the last newline.
example = doctest.Example("print()", "x\n")
print(checker.output_difference(example, "a\n   \nb\n\n", 0), end="")
print(checker.output_difference(example, "a\n   \n", BL), end="")

parser = doctest.DocTestParser()
names = {flag: name for name, flag in doctest.OPTIONFLAGS_BY_NAME.items()}
for text in ['>>> print("# doctest: +SKIP")\n# doctest: +SKIP\n',
             '>>> x = [1,\n...      2]  # doctest: +ELLIPSIS,+NORMALIZE_WHITESPACE\n',
             '>>> 1 #doctest:-SKIP\n1\n',
             '>>> 1  # doctest: +ELLIPSIS  # doctest: +SKIP\n1\n']:
    try:
        options = parser.get_examples(text)[0].options
        print(sorted((names[flag], on) for flag, on in options.items()))
    except ValueError as e:
        print("ValueError:", e)

for bad in [">>> if 1:\n...     pass\n...x\n",
            "  >>> if 1:\n   ...     pass\n"]:
    try:
        print(parser.get_examples(bad, "bad"))
    except ValueError as e:
        print("ValueError:", e)

tests = [doctest.DocTest([], {}, name, "f.py", line, "")
         for name, line in [("b", 1), ("a", 5), ("a", None), ("a", 2)]]
print([(t.name, t.lineno) for t in sorted(tests)])

# DocTest equality covers every field; its globals are a copy of the dict given.
g = {"k": 1}
def make(globs=g, lineno=3, docstring="doc", want="1\n"):
    return doctest.DocTest([doctest.Example("x\n", want)], globs, "n", "f.py",
                           lineno, docstring)
a = make()
print(a == make(), hash(a) == hash(make()), len({a, make()}), a.globs is g, a.globs == g)
print([a == other for other in
       [make(globs={"k": 2}), make(lineno=4), make(docstring="other"), make(want="2\n")]])
print(a == "n", a != make())
