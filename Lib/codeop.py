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
# more.  _survey() settles that case by parsing the text to a tree (with
# warnings held back, so they appear once, from the real compile) and
# looking at the kind of its last statement.
#
# The same parse shows a text with no statement at all (blank lines and
# comments): outside "eval" mode that is a finished command that does
# nothing, compiled in "exec" mode, which accepts an empty module.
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

# What the quiet parse of a command text finds.
_NEEDS_MORE = "needs more"
_NOTHING = "nothing"
_READY = "ready"


def _survey(source, filename, symbol, flags):
    # Parse quietly and say whether the text needs more lines (the compiler
    # calls it incomplete, or it ends, without a newline, inside a block
    # statement), holds no statement at all, or is ready to compile.  Errors
    # are not raised here; the real compile that follows reports them.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            tree = _compile(source, filename, "eval" if symbol == "eval" else "exec",
                            flags | _AS_TREE | _INCOMPLETE_ALLOWED, True)
        except SyntaxError as exc:
            # A final backslash joins the next line, which has not come yet.
            if (type(exc).__name__ == "_IncompleteInputError"
                    or source.endswith("\\")):
                return _NEEDS_MORE
            return _READY
        except (OverflowError, ValueError):
            return _READY
    if symbol == "eval":
        return _READY
    if not tree.body:
        return _NOTHING
    if (not source.endswith("\n")
            and type(tree.body[-1]).__name__ in _BLOCK_KINDS):
        return _NEEDS_MORE
    return _READY


def _command(source, filename, symbol, flags):
    # The code of a finished command, or None when more lines are needed.
    if symbol not in _MODES:
        # compile() itself reports a mode it does not know.
        return _compile(source, filename, symbol, flags, True)
    found = _survey(source, filename, symbol, flags)
    if found is _NEEDS_MORE:
        return None
    if found is _NOTHING:
        # Blank lines and comments make a finished command that does
        # nothing.  "single" mode wants one statement, so such a text is
        # compiled as a module, where an empty body is allowed.
        symbol = "exec"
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

    def __call__(self, source, filename, symbol, flags=0):
        """Compile source with the remembered flags (plus flags)."""
        result = _compile(source, filename, symbol, self.flags | flags, True)
        # A tree (asked for with the tree-only flag) has no code flags.
        self.flags |= getattr(result, "co_flags", 0) & _FUTURE_BITS
        return result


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
