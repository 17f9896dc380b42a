# The command line (python -m doctest [-v] [-o OPTION] [-f] file...): text
# files and .py modules in turn, up to the first file with a failure; exit
# status 0 when all pass, 1 after a failure, 2 for a usage error.
import contextlib
import doctest
import io
import os
import sys
import tempfile
from builtins import exec

folder = tempfile.mkdtemp()
files = {
    "good.txt": ">>> 1 + 1\n2\n",
    "bad.txt": ">>> 1 + 1\n3\n",
    "dots.txt": ">>> list(range(20))\n[0, 1, ..., 19]\n",
    "two_bad.txt": ">>> 1\n2\n>>> 3\n4\n",
    "helper.py": "VALUE = 42\n",
    "uses_helper.py": 'import helper\n\ndef f():\n    """\n'
                      '    >>> helper.VALUE\n    42\n    """\n',
}
for name, text in files.items():
    with open(os.path.join(folder, name), "w") as f:
        f.write(text)
with open(doctest.__file__) as f:
    program = f.read()


def command(*args):
    sys.argv = ["doctest"] + [os.path.join(folder, a) if a in files else a
                              for a in args]
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            exec(program, {"__name__": "__main__"})
        except SystemExit as stop:
            status = stop.code
    text = out.getvalue()
    print(args, status, text.count("Failed example:"),
          text.splitlines()[-1:], "invalid choice" in err.getvalue())


for args in [
    ("good.txt",),
    ("-v", "good.txt"),
    ("bad.txt", "two_bad.txt"),
    ("good.txt", "two_bad.txt"),
    ("two_bad.txt",),
    ("-f", "two_bad.txt"),
    ("--fail-fast", "two_bad.txt"),
    ("-o", "FAIL_FAST", "two_bad.txt"),
    ("dots.txt",),
    ("-o", "ELLIPSIS", "dots.txt"),
    ("--option", "ELLIPSIS", "-o", "ELLIPSIS", "dots.txt"),
    ("uses_helper.py",),
    ("-o", "NOT_A_FLAG", "good.txt"),
    (),
]:
    command(*args)
print(folder in sys.path)
