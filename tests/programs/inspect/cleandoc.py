# inspect.cleandoc: tabs are expanded first, the first line loses its
# leading spaces, later lines lose the indentation they share (lines of
# only spaces do not count towards it), then lines left empty at both ends
# go; a line of spaces longer than the shared indentation keeps the rest.
import inspect

cases = [
    "\t  Summary.\n\n\tBody line\n\t    more\n",
    "A\n    b\n        \n    c",
    "A\n    b\n  \n    c",
    "   \n    body\n      more\n   ",
    "Title\n  x\n      ",
    "\n\t\n   \n  a\n\t\n",
    "one line  ",
    " \n\t\n  ",
    "",
    "  a\n b\n   c",
    "a\n\n\n  b",
]
for doc in cases:
    print(repr(inspect.cleandoc(doc)))


def documented():
    """Summary line.

        Indented example.
    Back at the margin.
    \t
    """


print(repr(inspect.getdoc(documented)))
