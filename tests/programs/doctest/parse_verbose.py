# What the parser makes of a docstring, and the verbose reports of testmod
# and run_docstring_examples.
import doctest
import types

s = '''Intro text
    >>> x = 1
    >>> (x +
    ...  1)
    2

More text
    >>> print('a')  # doctest: +ELLIPSIS, -NORMALIZE_WHITESPACE
    a
    >>> 1/0
    Traceback (most recent call last):
    ZeroDivisionError: division by zero
'''

by_flag = sorted(doctest.OPTIONFLAGS_BY_NAME.items(), key=lambda kv: kv[1])
for piece in doctest.DocTestParser().parse(s, "s"):
    if isinstance(piece, str):
        print("text", repr(piece))
    else:
        print("example", repr(piece.source), repr(piece.want), piece.lineno, piece.indent,
              repr(piece.exc_msg), [(n, piece.options[f]) for n, f in by_flag if f in piece.options])

source = """'''Mini module.'''

def add(a, b):
    '''
    >>> add(1, 2)
    3
    >>> add('a', 'b')
    'ab'
    '''
    return a + b

def nothing():
    pass

class Box:
    '''
    >>> Box().open()
    Traceback (most recent call last):
    NotImplementedError
    '''
    def open(self):
        raise NotImplementedError
"""
from builtins import exec
mini = types.ModuleType("mini")
exec(source, mini.__dict__)
print(doctest.testmod(mini, verbose=True))
print("--")
print(doctest.run_docstring_examples(mini.add, {"add": mini.add}, verbose=True))
tests = doctest.DocTestFinder().find(mini)
print([t.name for t in tests], [len(t.examples) for t in tests])
print(tests[2].filename, tests[2].lineno, tests[2])
