# Examples that expect an exception: the message after the traceback header
# is compared, the stack lines are not; reports of mismatches and of
# exceptions nobody expected.
import doctest
import io
import sys


def f():
    """
    >>> int("x")
    Traceback (most recent call last):
      File "<stdin>", line 1, in <module>
    ValueError: invalid literal for int() with base 10: 'x'
    >>> raise KeyError("k")
    Traceback (most recent call last):
    KeyError: 'k'
    >>> raise ValueError("multi")
    Traceback (most recent call last):
        ...
    TypeError: multi
    >>> import no_such_module_here  # doctest: +IGNORE_EXCEPTION_DETAIL
    Traceback (most recent call last):
    some.module.ModuleNotFoundError: whatever
    >>> raise RuntimeError("nobody expects this")
    >>> 1/0    # doctest: +ELLIPSIS
    Traceback (most recent call last):
    ZeroDivisionError: division ...
    >>> 1 +
    Traceback (most recent call last):
    SyntaxError: invalid syntax
    >>> e = ValueError("noted")
    >>> e.add_note("a note")
    >>> raise e
    Traceback (most recent call last):
    ValueError: noted
    a note
    >>> print("after")
    after
    """


saved = sys.stdout
sys.stdout = buf = io.StringIO()
doctest.run_docstring_examples(f, {}, name="exc")
sys.stdout = saved

# The report's traceback starts at the example's own code: no frame of the
# runner that executed it.
print(buf.getvalue())
text = ">>> def inner():\n...     raise LookupError('deep')\n>>> inner()\n"
test = doctest.DocTestParser().get_doctest(text, {}, "nested", "nested.txt", 0)
doctest.DocTestRunner(verbose=False).run(test)
