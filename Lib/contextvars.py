"""Context variables: values that depend on the context in which code runs.

The classes are the native ones of _contextvars; see that module for the
behaviour of Context, ContextVar and Token.
"""
from _contextvars import Context, ContextVar, Token, copy_context

__all__ = ('Context', 'ContextVar', 'Token', 'copy_context')
