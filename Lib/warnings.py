"""Python part of the warnings machinery.

The filter list, the once-registry and the default action are those of the
native _warnings module, which applies them; this module adds the functions
that change them, the display functions the native code calls
(_showwarnmsg, WarningMessage), catch_warnings and the deprecated decorator.
"""

import sys

__all__ = ["warn", "warn_explicit", "showwarning",
           "formatwarning", "filterwarnings", "simplefilter",
           "resetwarnings", "catch_warnings", "deprecated"]

from _warnings import (filters, _defaultaction, _onceregistry,
                       warn, warn_explicit, _filters_mutated_lock_held,
                       _acquire_lock, _release_lock)

try:
    from _warnings import _warnings_context
except ImportError:
    _warnings_context = None

defaultaction = _defaultaction
onceregistry = _onceregistry
_warnings_defaults = True

_ACTIONS = ("error", "ignore", "always", "all", "default", "module", "once")


class _Lock:
    """The native module lock as a context manager (re-entrant for the
    thread that holds it)."""

    def __enter__(self):
        _acquire_lock()
        return self

    def __exit__(self, *exc):
        _release_lock()


_lock = _Lock()

# With sys.flags.context_aware_warnings set, catch_warnings keeps its
# filters and its record list in the current context (the value of
# _warnings_context) instead of replacing the module attributes, so that
# threads and tasks running in other contexts are not affected. Read once.
_use_context = bool(getattr(sys.flags, "context_aware_warnings", False))


class _ContextSettings:
    """What a context-aware catch_warnings puts in its context."""

    __slots__ = ("_filters", "_log")

    def __init__(self, filters, log):
        self._filters = filters
        self._log = log


def _context_settings():
    if _warnings_context is None:
        return None
    return _warnings_context.get(None)


def _filters_mutated():
    with _lock:
        _filters_mutated_lock_held()


# --- Patterns of filters -------------------------------------------------
#
# Filters match the message and the module with regular expressions. re is
# imported on the first filter that needs one, not when warnings is (it is
# imported at start-up).

def _compile(pattern, ignorecase=False):
    import re
    return re.compile(pattern, re.I if ignorecase else 0)


def _escape(text):
    import re
    return re.escape(text)


# --- Showing warnings ----------------------------------------------------

def _getline(filename, lineno):
    try:
        import linecache
    except ImportError:
        pass
    else:
        return linecache.getline(filename, lineno)
    try:
        with open(filename, encoding="utf-8", errors="replace") as f:
            for i, line in enumerate(f, 1):
                if i == lineno:
                    return line
    except (OSError, ValueError):
        pass
    return ""


def showwarning(message, category, filename, lineno, file=None, line=None):
    """Write a warning to a file (standard error by default)."""
    msg = WarningMessage(message, category, filename, lineno, file, line)
    _showwarnmsg_impl(msg)


def formatwarning(message, category, filename, lineno, line=None):
    """Format a warning the standard way."""
    msg = WarningMessage(message, category, filename, lineno, None, line)
    return _formatwarnmsg_impl(msg)


def _showwarnmsg_impl(msg):
    file = msg.file
    if file is None:
        file = sys.stderr
        if file is None:
            # No standard error: the warning is lost.
            return
    text = _formatwarnmsg(msg)
    try:
        file.write(text)
    except OSError:
        pass


def _formatwarnmsg_impl(msg):
    category = msg.category.__name__
    s = f"{msg.filename}:{msg.lineno}: {category}: {msg.message}\n"
    if msg.line is None:
        line = _getline(msg.filename, msg.lineno) if msg.lineno else ""
    else:
        line = msg.line
    if line:
        line = line.strip()
        s += "  %s\n" % line
    return s


_showwarning_orig = showwarning


def _showwarnmsg(msg):
    """Hook the native code calls to show a warning."""
    settings = _context_settings()
    if settings is not None and settings._log is not None:
        settings._log.append(msg)
        return
    try:
        sw = showwarning
    except NameError:
        pass
    else:
        if sw is not _showwarning_orig:
            # A program replaced showwarning: call it the old way.
            if not callable(sw):
                raise TypeError("warnings.showwarning() must be set to a "
                                "function or method")
            sw(msg.message, msg.category, msg.filename, msg.lineno,
               msg.file, msg.line)
            return
    _showwarnmsg_impl(msg)


_formatwarning_orig = formatwarning


def _formatwarnmsg(msg):
    try:
        fw = formatwarning
    except NameError:
        pass
    else:
        if fw is not _formatwarning_orig:
            return fw(msg.message, msg.category, msg.filename, msg.lineno,
                      msg.line)
    return _formatwarnmsg_impl(msg)


class WarningMessage:
    """One warning, as the display functions and catch_warnings(record=True)
    see it."""

    _WARNING_DETAILS = ("message", "category", "filename", "lineno", "file",
                        "line", "source")

    def __init__(self, message, category, filename, lineno, file=None,
                 line=None, source=None):
        self.message = message
        self.category = category
        self.filename = filename
        self.lineno = lineno
        self.file = file
        self.line = line
        self.source = source
        self._category_name = category.__name__ if category else None

    def __str__(self):
        return ("{message : %r, category : %r, filename : %r, lineno : %s, "
                "line : %r}" % (self.message, self._category_name,
                                self.filename, self.lineno, self.line))

    def __repr__(self):
        return f"<{type(self).__qualname__} {self}>"


# --- Changing the filters ------------------------------------------------

def filterwarnings(action, message="", category=Warning, module="", lineno=0,
                   append=False):
    """Insert an entry into the list of warnings filters (at the front, or
    at the end when append is true)."""
    if action not in _ACTIONS:
        raise ValueError("invalid action: %r" % (action,))
    if not isinstance(message, str):
        raise TypeError("message must be a string")
    if not isinstance(category, type) or not issubclass(category, Warning):
        raise TypeError("category must be a Warning subclass")
    if not isinstance(module, str):
        raise TypeError("module must be a string")
    if not isinstance(lineno, int) or lineno < 0:
        raise ValueError("lineno must be an int >= 0")
    if message or module:
        message = _compile(message, True) if message else None
        module = _compile(module) if module else None
    else:
        message = None
        module = None
    _add_filter(action, message, category, module, lineno, append=append)


def simplefilter(action, category=Warning, lineno=0, append=False):
    """Insert a simple entry into the list of warnings filters: one that
    matches every message and every module."""
    if action not in _ACTIONS:
        raise ValueError("invalid action: %r" % (action,))
    if not isinstance(lineno, int) or lineno < 0:
        raise ValueError("lineno must be an int >= 0")
    _add_filter(action, None, category, None, lineno, append=append)


def _add_filter(*item, append):
    with _lock:
        flist = _get_filters()
        if not append:
            # A filter already present moves to the front.
            try:
                flist.remove(item)
            except ValueError:
                pass
            flist.insert(0, item)
        else:
            if item not in flist:
                flist.append(item)
        _filters_mutated_lock_held()


def _get_filters():
    settings = _context_settings()
    if settings is not None:
        return settings._filters
    return sys.modules[__name__].filters if __name__ in sys.modules else filters


def resetwarnings():
    """Clear the list of warning filters, so that no filters are active."""
    with _lock:
        _get_filters()[:] = []
        _filters_mutated_lock_held()


class _OptionError(Exception):
    """Exception used by option processing helpers."""


def _processoptions(args):
    for arg in args:
        try:
            _setoption(arg)
        except _OptionError as msg:
            print("Invalid -W option ignored:", msg, file=sys.stderr)


def _setoption(arg):
    parts = arg.split(":")
    if len(parts) > 5:
        raise _OptionError("too many fields (max 5): %r" % (arg,))
    while len(parts) < 5:
        parts.append("")
    action, message, category, module, lineno = [s.strip() for s in parts]
    action = _getaction(action)
    category = _getcategory(category)
    if message or module:
        message = _escape(message)
    if module:
        module = _escape(module) + r"\Z"
    if lineno:
        try:
            lineno = int(lineno)
            if lineno < 0:
                raise ValueError
        except (ValueError, OverflowError):
            raise _OptionError("invalid lineno %r" % (lineno,)) from None
    else:
        lineno = 0
    filterwarnings(action, message, category, module, lineno)


def _getaction(action):
    if not action:
        return "default"
    for a in _ACTIONS:
        if a.startswith(action):
            return a
    raise _OptionError("invalid action: %r" % (action,))


def _getcategory(category):
    if not category:
        return Warning
    if "." not in category:
        import builtins as m
        klass = category
    else:
        module, _, klass = category.rpartition(".")
        try:
            m = __import__(module, None, None, [klass])
        except ImportError:
            raise _OptionError("invalid module name: %r" % (module,)) from None
    try:
        cat = getattr(m, klass)
    except AttributeError:
        raise _OptionError("unknown warning category: %r" % (category,)) from None
    if not isinstance(cat, type) or not issubclass(cat, Warning):
        raise _OptionError("invalid warning category: %r" % (category,))
    return cat


# --- catch_warnings ------------------------------------------------------

class catch_warnings:
    """A context manager that saves the warnings filters and the display
    function on entry and restores them on exit.

    With record=True, warnings are not shown but appended, as WarningMessage
    objects, to the list that __enter__ returns. With action (and category,
    lineno, append), simplefilter is applied on entry.
    """

    def __init__(self, *, record=False, module=None, action=None,
                 category=Warning, lineno=0, append=False):
        self._record = record
        self._module = sys.modules["warnings"] if module is None else module
        self._entered = False
        if action is None:
            self._filter = None
        else:
            self._filter = (action, category, lineno, append)

    def __repr__(self):
        args = []
        if self._record:
            args.append("record=True")
        if self._module is not sys.modules["warnings"]:
            args.append("module=%r" % self._module)
        name = type(self).__name__
        return "%s(%s)" % (name, ", ".join(args))

    def __enter__(self):
        if self._entered:
            raise RuntimeError("Cannot enter %r twice" % self)
        self._entered = True
        if (_use_context and _warnings_context is not None
                and self._module is sys.modules["warnings"]):
            return self._enter_context()
        self._token = None
        with _lock:
            self._filters = self._module.filters
            self._module.filters = self._filters[:]
            self._showwarning = self._module.showwarning
            self._showwarnmsg_impl = self._module._showwarnmsg_impl
            _filters_mutated_lock_held()
        if self._filter is not None:
            simplefilter(*self._filter)
        if self._record:
            log = []
            self._module._showwarnmsg_impl = log.append
            # Reset showwarning so that _showwarnmsg reaches the log.
            self._module.showwarning = self._module._showwarning_orig
            return log
        return None

    def __exit__(self, *exc_info):
        if not self._entered:
            raise RuntimeError("Cannot exit %r without entering first" % self)
        if self._token is not None:
            with _lock:
                _warnings_context.reset(self._token)
                _filters_mutated_lock_held()
            return
        with _lock:
            self._module.filters = self._filters
            self._module.showwarning = self._showwarning
            self._module._showwarnmsg_impl = self._showwarnmsg_impl
            _filters_mutated_lock_held()

    def _enter_context(self):
        log = [] if self._record else None
        with _lock:
            current = _get_filters()[:]
            self._token = _warnings_context.set(_ContextSettings(current, log))
            _filters_mutated_lock_held()
        if self._filter is not None:
            simplefilter(*self._filter)
        return log


# --- deprecated ----------------------------------------------------------

class deprecated:
    """Mark a class, function or overload as deprecated: using it issues
    the warning category (DeprecationWarning by default) with the message,
    and the object's __deprecated__ attribute holds the message."""

    def __init__(self, message, /, *, category=DeprecationWarning,
                 stacklevel=1):
        if not isinstance(message, str):
            raise TypeError(
                f"Expected an object of type str for 'message', not "
                f"{type(message).__name__!r}")
        self.message = message
        self.category = category
        self.stacklevel = stacklevel

    def __call__(self, arg, /):
        msg = self.message
        category = self.category
        stacklevel = self.stacklevel
        if category is None:
            arg.__deprecated__ = msg
            return arg
        elif isinstance(arg, type):
            MethodType = type(_Sample().method)

            original_new = arg.__new__

            @_wraps(original_new)
            def __new__(cls, /, *args, **kwargs):
                if cls is arg:
                    warn(msg, category=category, stacklevel=stacklevel + 1)
                if original_new is not object.__new__:
                    return original_new(cls, *args, **kwargs)
                elif cls.__init__ is object.__init__ and (args or kwargs):
                    raise TypeError(f"{cls.__name__}() takes no arguments")
                else:
                    return original_new(cls)

            arg.__new__ = staticmethod(__new__)

            original_init_subclass = arg.__init_subclass__
            if isinstance(original_init_subclass, MethodType):
                original_init_subclass = original_init_subclass.__func__

                @_wraps(original_init_subclass)
                def __init_subclass__(*args, **kwargs):
                    warn(msg, category=category, stacklevel=stacklevel + 1)
                    return original_init_subclass(*args, **kwargs)

                arg.__init_subclass__ = classmethod(__init_subclass__)
            else:
                @_wraps(original_init_subclass)
                def __init_subclass__(*args, **kwargs):
                    warn(msg, category=category, stacklevel=stacklevel + 1)
                    return original_init_subclass(*args, **kwargs)

                arg.__init_subclass__ = __init_subclass__

            arg.__deprecated__ = __new__.__deprecated__ = msg
            __init_subclass__.__deprecated__ = msg
            return arg
        elif callable(arg):
            @_wraps(arg)
            def wrapper(*args, **kwargs):
                warn(msg, category=category, stacklevel=stacklevel + 1)
                return arg(*args, **kwargs)

            arg.__deprecated__ = wrapper.__deprecated__ = msg
            return wrapper
        else:
            raise TypeError(
                "@deprecated decorator with non-None category must be applied "
                f"to a class or callable, not {arg!r}")


class _Sample:
    def method(self):
        pass


def _wraps(wrapped):
    # What functools.wraps does, without importing functools at start-up.
    def decorate(wrapper):
        for name in ("__module__", "__name__", "__qualname__", "__doc__"):
            try:
                setattr(wrapper, name, getattr(wrapped, name))
            except (AttributeError, TypeError):
                pass
        try:
            wrapper.__dict__.update(wrapped.__dict__)
        except AttributeError:
            pass
        wrapper.__wrapped__ = wrapped
        return wrapper
    return decorate


def _warn_unawaited_coroutine(coro):
    msg_lines = [f"coroutine '{coro.__qualname__}' was never awaited\n"]
    origin = getattr(coro, "cr_origin", None)
    if origin is not None:
        msg_lines.append("Coroutine created at (most recent call last)\n")
        for filename, lineno, funcname in reversed(origin):
            msg_lines.append(f'  File "{filename}", line {lineno}, in {funcname}\n')
            line = _getline(filename, lineno).strip()
            if line:
                msg_lines.append(f"    {line}\n")
    msg = "".join(msg_lines).rstrip("\n")
    warn(msg, category=RuntimeWarning, stacklevel=2, source=coro)


if getattr(sys, "warnoptions", None):
    _processoptions(sys.warnoptions)
