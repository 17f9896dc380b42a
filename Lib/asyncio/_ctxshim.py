"""Context handling for the loop and tasks.

Uses `contextvars` when the interpreter has it; otherwise a stand-in whose
run() simply calls the function, so callbacks and tasks run without a
context of their own.
"""

try:
    from contextvars import copy_context, Context
except ImportError:
    class Context:
        """Stand-in context: runs functions directly."""

        def run(self, fn, /, *args, **kwargs):
            if kwargs:
                return fn(*args, **kwargs)
            return fn(*args)

        def copy(self):
            return self

    _only = Context()

    def copy_context():
        return _only
