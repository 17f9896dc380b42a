"""Compile Python source typed at an interactive prompt.

compile_command() tells a finished command (compiled to a code object) from
one that needs more lines (None) and from one that is wrong (an exception).
Compile and CommandCompiler do the same while keeping any "from __future__"
statement they have compiled in force for later texts.
"""

# How this module is put together
# -------------------------------
# The compiler itself knows when a text stops in the middle of something (an
# open bracket or string, a block header with no body): asked with the
# allow-incomplete flag, it raises _IncompleteInputError there.  What it
# cannot know is that at a prompt a block only ends at an empty line, so
# "if x: y" or "for ...:\n    body" without a final newline still waits for
# more.  _await_more() settles that case by parsing the text to a tree (with
# warnings held back, so they appear once, from the real compile) and
# looking at the kind of its last statement.
#
# A text of nothing but blank lines and comments counts as a finished empty
# command outside "eval" mode; it compiles as "pass".
#
# Compile.flags holds the compile() flags, starting with the two that ask
# for this interactive treatment; after each successful compile the
# __future__ bits found in the code object's co_flags are added to it.
# CommandCompiler wraps one Compile as its .compiler.

import builtins
import __future__
import warnings

__all__ = ["compile_command", "Compile", "CommandCompiler"]

_NO_IMPLIED_DEDENT = 0x200
_AS_TREE = 0x400
_INCOMPLETE_ALLOWED = 0x4000

# Every flag a "from __future__" statement can turn on.
_FUTURE_BITS = 0
for _name in __future__.all_feature_names:
    _FUTURE_BITS |= getattr(__future__, _name).compiler_flag
del _name

_MODES = ("single", "exec", "eval")

# Statement kinds that own an indented body: at a prompt they run only once
# an empty line closes them.
_BLOCK_KINDS = frozenset((
    "If", "For", "AsyncFor", "While", "With", "AsyncWith", "Try", "TryStar",
    "FunctionDef", "AsyncFunctionDef", "ClassDef", "Match",
))

_compile = builtins.compile


def _is_blank(source):
    for row in source.split("\n"):
        row = row.strip()
        if row and row[0] != "#":
            return False
    return True


def _await_more(source, filename, symbol, flags):
    # Parse quietly; True when the text needs more lines: the compiler calls
    # it incomplete, or it ends, without a newline, inside a block statement.
    # Errors are not raised here; the real compile that follows reports them.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            tree = _compile(source, filename, "eval" if symbol == "eval" else "exec",
                            flags | _AS_TREE | _INCOMPLETE_ALLOWED, True)
        except SyntaxError as exc:
            # A final backslash joins the next line, which has not come yet.
            return (type(exc).__name__ == "_IncompleteInputError"
                    or source.endswith("\\"))
        except (OverflowError, ValueError):
            return False
    if symbol == "eval" or source.endswith("\n") or not tree.body:
        return False
    return type(tree.body[-1]).__name__ in _BLOCK_KINDS


def _command(source, filename, symbol, flags):
    # The code of a finished command, or None when more lines are needed.
    if symbol not in _MODES:
        # compile() itself reports a mode it does not know.
        return _compile(source, filename, symbol, flags, True)
    if symbol != "eval" and _is_blank(source):
        source = "pass"
    elif _await_more(source, filename, symbol, flags):
        return None
    return _compile(source, filename, symbol, flags, True)


def compile_command(source, filename="<input>", symbol="single"):
    """Compile a command typed at a prompt.

    Returns a code object for a complete command and None for one that
    needs more input; raises SyntaxError, OverflowError or ValueError for
    a command that is wrong.  symbol is "single" (the default), "exec" or
    "eval"; filename appears in tracebacks."""
    return _command(source, filename, symbol, _NO_IMPLIED_DEDENT)


class Compile:
    """Like the built-in compile(), but remembers the __future__
    statements of the texts it has compiled."""

    def __init__(self):
        self.flags = _NO_IMPLIED_DEDENT | _INCOMPLETE_ALLOWED

    def __call__(self, source, filename, symbol, flags=0, **kwargs):
        """Compile source with the remembered flags (plus flags)."""
        use = self.flags | flags
        if kwargs.get("incomplete_input", True) is False:
            use &= ~(_NO_IMPLIED_DEDENT | _INCOMPLETE_ALLOWED)
        code = _compile(source, filename, symbol, use, True)
        if not use & _AS_TREE:
            self.flags |= code.co_flags & _FUTURE_BITS
        return code


class CommandCompiler:
    """Like compile_command(), but remembers the __future__ statements of
    the commands it has compiled."""

    def __init__(self):
        self.compiler = Compile()

    def __call__(self, source, filename="<input>", symbol="single"):
        """Compile a command; see compile_command()."""
        flags = self.compiler.flags & ~_INCOMPLETE_ALLOWED
        code = _command(source, filename, symbol, flags)
        if code is not None:
            self.compiler.flags |= code.co_flags & _FUTURE_BITS
        return code
