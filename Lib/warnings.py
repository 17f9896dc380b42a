"""Warning control.

Warnings are issued with warn() and warn_explicit(); the filter list
decides whether each one is shown, turned into an exception or dropped,
and showwarning() / formatwarning() decide how a shown one looks.
"""

# How it is put together
# ----------------------
# Issuing is native: `warn` and `warn_explicit` come from _warnings, which
# owns the filter list, the default action and the once-registry and walks
# the filters.  This module publishes those objects (`filters`,
# `defaultaction`, `onceregistry`), edits the list for the filter
# functions, and is where the native side turns when a warning is to be
# shown: it calls `_showwarnmsg` with a WarningMessage.
#
# Showing goes showwarning -> formatwarning -> a write, and a program may
# replace either function.  `_stock_show` and `_stock_format` remember the
# functions defined here, so `_showwarnmsg` can tell whether the program's
# replacement has to be called with the old positional signature.  While a
# catch_warnings(record=True) is active the messages go to its list
# instead of to a stream: `_record_into` holds that list.
#
# Context mode (sys.flags.context_aware_warnings): catch_warnings then
# leaves the module-wide filters and record list alone and puts a
# _ContextFilters into the `_warnings_context` variable of _warnings
# instead.  Its `_filters` list is what the native side consults for code
# running in that context, and its `log` is where recorded messages go
# (ahead of a replaced showwarning, which is shared by all contexts).
# `_per_context` is read from the flag once, at import.
#
# Every edit of a filter list happens under `_edit_lock` and is followed
# by _warnings._filters_mutated_lock_held(), which makes the per-module
# "already shown" registries start afresh.

import sys
import _warnings
from _thread import RLock as _RLock
from _warnings import warn, warn_explicit

__all__ = ["warn", "warn_explicit", "showwarning", "formatwarning",
           "filterwarnings", "simplefilter", "resetwarnings",
           "catch_warnings", "deprecated"]

filters = _warnings.filters
defaultaction = _warnings._defaultaction
onceregistry = _warnings._onceregistry

_context_var = _warnings._warnings_context
_per_context = bool(sys.flags.context_aware_warnings) and _context_var is not None
_record_into = None
_edit_lock = _RLock()

_KNOWN_ACTIONS = ("error", "ignore", "always", "all", "default", "module", "once")


# ---- showing a warning -------------------------------------------------------

class WarningMessage:
    """One warning, as the filters pass it on to be shown or recorded."""

    def __init__(self, message, category, filename, lineno, file=None,
                 line=None, source=None):
        self.message = message
        self.category = category
        self.filename = filename
        self.lineno = lineno
        self.file = file
        self.line = line
        self.source = source

    def __str__(self):
        kind = self.category.__name__ if self.category else None
        return ("{message : %r, category : %r, filename : %r, lineno : %s, "
                "line : %r}" % (self.message, kind, self.filename,
                                self.lineno, self.line))


def showwarning(message, category, filename, lineno, file=None, line=None):
    """Write a warning to `file` (sys.stderr when None)."""
    _emit(WarningMessage(message, category, filename, lineno, file, line))


def formatwarning(message, category, filename, lineno, line=None):
    """The text of a warning: 'file:line: Category: message', then the
    source line (read from the file when `line` is None) indented."""
    return _compose(message, category, filename, lineno, line, None)


_stock_show = showwarning
_stock_format = formatwarning


def _showwarnmsg(msg):
    # The native side shows every warning that passed the filters here.
    hook = showwarning
    if hook is _stock_show or (_per_context and _active_log() is not None):
        _emit(msg)
    elif callable(hook):
        hook(msg.message, msg.category, msg.filename, msg.lineno,
             msg.file, msg.line)
    else:
        raise TypeError("warnings.showwarning() must be set to a "
                        "function or method")


def _active_log():
    # The list recording warnings now, or None.
    if _per_context:
        scope = _context_var.get(None)
        return None if scope is None else scope.log
    return _record_into


def _emit(msg):
    log = _active_log()
    if log is not None:
        log.append(msg)
        return
    stream = msg.file if msg.file is not None else sys.stderr
    if stream is None:
        # No standard error at all (a detached process): nowhere to show.
        return
    if formatwarning is _stock_format:
        text = _compose(msg.message, msg.category, msg.filename, msg.lineno,
                        msg.line, msg.source)
    else:
        text = formatwarning(msg.message, msg.category, msg.filename,
                             msg.lineno, msg.line)
    try:
        stream.write(text)
    except OSError:
        pass


def _compose(message, category, filename, lineno, line, source):
    kind = category.__name__
    text = f"{filename}:{lineno}: {kind}: {message}\n"
    if line is None:
        line = _file_line(filename, lineno)
    if line:
        text += f"  {line.strip()}\n"
    if source is not None:
        text += _allocation_report(source, kind)
    return text


def _file_line(filename, lineno):
    # The source line, or None.  Late in shutdown even importing linecache
    # may fail; a warning is still shown then, without its line.
    try:
        import linecache
        return linecache.getline(filename, lineno)
    except Exception:
        return None


def _allocation_report(source, kind):
    # Where the object a ResourceWarning is about was allocated, as far as
    # tracemalloc knows.
    try:
        import tracemalloc
        tracing = tracemalloc.is_tracing()
        where = tracemalloc.get_object_traceback(source)
    except Exception:
        return ""
    if where is None:
        if tracing:
            return ""
        return (f"{kind}: Enable tracemalloc to get the object allocation "
                "traceback\n")
    out = ["Object allocated at (most recent call last):\n"]
    for frame in where:
        out.append(f'  File "{frame.filename}", lineno {frame.lineno}\n')
        code = _file_line(frame.filename, frame.lineno)
        if code:
            out.append(f"    {code.strip()}\n")
    return "".join(out)


# ---- the filter list ---------------------------------------------------------

class _ContextFilters:
    # The warnings state of one context in context mode.  The native side
    # reads `_filters`.
    __slots__ = ("_filters", "log")

    def __init__(self, filter_list, log):
        self._filters = filter_list
        self.log = log


def _current_filters():
    if _per_context:
        scope = _context_var.get(None)
        if scope is not None:
            return scope._filters
    return filters


def _check_action(action):
    if action not in _KNOWN_ACTIONS:
        raise ValueError(f"invalid action: {action!r}")


def _check_lineno(lineno):
    if not isinstance(lineno, int) or lineno < 0:
        raise ValueError("lineno must be an int >= 0")


def _put_filter(entry, append):
    # A new filter goes to the front (the front one wins), moving an equal
    # one from further back; appended, it goes to the end unless present.
    with _edit_lock:
        target = _current_filters()
        if append:
            if entry not in target:
                target.append(entry)
        else:
            if entry in target:
                target.remove(entry)
            target.insert(0, entry)
        _warnings._filters_mutated_lock_held()


def filterwarnings(action, message="", category=Warning, module="", lineno=0,
                   append=False):
    """Add a filter.  `message` is a regular expression matched, ignoring
    case, at the start of the warning's text, `module` one matched at the
    start of the module name; lineno 0 matches every line."""
    _check_action(action)
    if not isinstance(message, str):
        raise TypeError("message must be a string")
    if not isinstance(category, type) or not issubclass(category, Warning):
        raise TypeError("category must be a Warning subclass")
    if not isinstance(module, str):
        raise TypeError("module must be a string")
    _check_lineno(lineno)
    text_rule = module_rule = None
    if message or module:
        import re
        if message:
            text_rule = re.compile(message, re.IGNORECASE)
        if module:
            module_rule = re.compile(module)
    _put_filter((action, text_rule, category, module_rule, lineno), append)


def simplefilter(action, category=Warning, lineno=0, append=False):
    """Add a filter matching every message and module."""
    _check_action(action)
    _check_lineno(lineno)
    _put_filter((action, None, category, None, lineno), append)


def resetwarnings():
    """Remove every filter."""
    with _edit_lock:
        _current_filters().clear()
        _warnings._filters_mutated_lock_held()


class catch_warnings:
    """Context manager that gives the block its own copy of the filters
    and puts the filters and showwarning back as they were on exit.

    With record=True, warnings shown in the block are collected as
    WarningMessage objects in the list that __enter__ returns.  `action`
    (with `category`, `lineno`, `append`) adds a simplefilter for the
    block.  `module` names the warnings module to act on (for tests).
    """

    def __init__(self, *, record=False, module=None, action=None,
                 category=Warning, lineno=0, append=False):
        self._keeps_log = record
        self._home = sys.modules["warnings"] if module is None else module
        self._preset = (None if action is None
                        else (action, category, lineno, append))
        # What __exit__ restores; set by the (single) entry.
        self._undo = None

    def __repr__(self):
        shown = []
        if self._keeps_log:
            shown.append("record=True")
        if self._home is not sys.modules["warnings"]:
            shown.append(f"module={self._home!r}")
        return f"{type(self).__name__}({', '.join(shown)})"

    def __enter__(self):
        if self._undo is not None:
            raise RuntimeError(f"Cannot enter {self!r} twice")
        home = self._home
        log = [] if self._keeps_log else None
        with home._edit_lock:
            if home._per_context:
                outer = home._context_var.get(None)
                if outer is None:
                    copied, inherited = home.filters[:], None
                else:
                    copied, inherited = outer._filters[:], outer.log
                scope = _ContextFilters(copied, inherited if log is None else log)
                token = home._context_var.set(scope)
                self._undo = (token, None, home.showwarning, None)
            else:
                self._undo = (None, home.filters, home.showwarning,
                              home._record_into)
                home.filters = home.filters[:]
                if log is not None:
                    home.showwarning = home._stock_show
                    home._record_into = log
            _warnings._filters_mutated_lock_held()
        if self._preset is not None:
            home.simplefilter(*self._preset)
        return log

    def __exit__(self, *exc_info):
        if self._undo is None:
            raise RuntimeError(f"Cannot exit {self!r} without entering first")
        token, saved_filters, saved_show, saved_log = self._undo
        home = self._home
        with home._edit_lock:
            if token is not None:
                home._context_var.reset(token)
            else:
                home.filters = saved_filters
                home._record_into = saved_log
            home.showwarning = saved_show
            _warnings._filters_mutated_lock_held()


# ---- @deprecated -------------------------------------------------------------

class deprecated:
    """Decorator marking a class or function as deprecated: using it
    issues `category` (DeprecationWarning) with the message, and its
    __deprecated__ attribute holds the message.  With category None
    nothing is issued; only the attribute is set."""

    def __init__(self, message, /, *, category=DeprecationWarning,
                 stacklevel=1):
        if not isinstance(message, str):
            raise TypeError("Expected an object of type str for 'message', "
                            f"not {type(message).__name__!r}")
        self.message = message
        self.category = category
        self.stacklevel = stacklevel

    def __call__(self, arg, /):
        if self.category is None:
            marked = arg
        elif isinstance(arg, type):
            marked = self._mark_class(arg, self._alarm())
        elif callable(arg):
            marked = self._mark_callable(arg, self._alarm())
        else:
            raise TypeError("@deprecated decorator with non-None category "
                            f"must be applied to a class or callable, not {arg!r}")
        marked.__deprecated__ = self.message
        return marked

    def _alarm(self):
        # The one function every hook calls to issue the warning.  It runs
        # two frames below the code that used the deprecated object (the
        # hook, then itself), so the stack level grows by two.
        message, category = self.message, self.category
        level = self.stacklevel + 2

        def alarm():
            warn(message, category=category, stacklevel=level)
        return alarm

    @staticmethod
    def _mark_callable(func, alarm):
        import functools
        import inspect

        @functools.wraps(func)
        def wrapper(*args, **kwargs):
            alarm()
            return func(*args, **kwargs)

        if inspect.iscoroutinefunction(func):
            wrapper = inspect.markcoroutinefunction(wrapper)
        return wrapper

    @staticmethod
    def _mark_class(cls, alarm):
        # Making an instance of the class itself warns through a new
        # __new__; a subclass warns once, when the class statement runs,
        # through __init_subclass__, and its instances are left alone.
        import functools
        inherited_new = cls.__new__
        if inherited_new is object.__new__:
            # object.__new__ would refuse any argument now that __new__ is
            # replaced; arguments are fine when some __init__ takes them.
            def construct(kind, args, kwargs):
                if (args or kwargs) and kind.__init__ is object.__init__:
                    raise TypeError(f"{kind.__name__}() takes no arguments")
                return object.__new__(kind)
        else:
            def construct(kind, args, kwargs):
                return inherited_new(kind, *args, **kwargs)

        @functools.wraps(inherited_new)
        def __new__(kind, /, *args, **kwargs):
            if kind is cls:
                alarm()
            return construct(kind, args, kwargs)

        own_hook = cls.__dict__.get("__init_subclass__")
        if own_hook is None:
            def pass_on(sub, kwargs):
                return super(cls, sub).__init_subclass__(**kwargs)
        else:
            own_hook = getattr(own_hook, "__func__", own_hook)

            def pass_on(sub, kwargs):
                return own_hook(sub, **kwargs)

        def __init_subclass__(sub, /, **kwargs):
            alarm()
            return pass_on(sub, kwargs)

        cls.__new__ = staticmethod(__new__)
        cls.__init_subclass__ = classmethod(__init_subclass__)
        return cls


# ---- hooks of the interpreter ------------------------------------------------

def _warn_unawaited_coroutine(coro):
    # Called by the interpreter when a coroutine that never ran is
    # finalised; the origin is there when origin tracking was on.
    text = f"coroutine '{coro.__qualname__}' was never awaited"
    origin = coro.cr_origin
    if origin is not None:
        rows = ["Coroutine created at (most recent call last)"]
        for filename, lineno, funcname in reversed(origin):
            rows.append(f'  File "{filename}", line {lineno}, in {funcname}')
            code = _file_line(filename, lineno)
            if code and code.strip():
                rows.append(f"    {code.strip()}")
        text += "\n" + "\n".join(rows)
    warn(text, category=RuntimeWarning, stacklevel=2, source=coro)


# ---- -W options --------------------------------------------------------------
# An option reads "action:message:category:module:lineno" (trailing fields
# may be left out) and stands for one filterwarnings call whose arguments
# come in that same order.  Each field has its own converter, which gives
# (value, None), or (None, complaint) for text it cannot accept.  The
# message and the module are plain text, and the module has to match the
# whole name.

_ABSENT = object()


def _to_action(text):
    if not text:
        return "default", None
    # A prefix stands for the first action it begins ("a" is "always").
    candidates = [name for name in _KNOWN_ACTIONS if name.startswith(text)]
    if candidates:
        return candidates[0], None
    return None, f"invalid action: {text!r}"


def _to_literal(anchor):
    def convert(text):
        if not text:
            return "", None
        import re
        return re.escape(text) + anchor, None
    return convert


def _to_category(text):
    # A bare name is looked up among the builtins, a dotted one in the
    # module named by all but its last part.
    if not text:
        return Warning, None
    *path, leaf = text.split(".")
    if path:
        where = ".".join(path)
        home = _ABSENT
        if all(path):
            import importlib
            try:
                home = importlib.import_module(where)
            except ImportError:
                pass
        if home is _ABSENT:
            return None, f"invalid module name: {where!r}"
    else:
        import builtins as home
    found = getattr(home, leaf, _ABSENT)
    if found is _ABSENT:
        return None, f"unknown warning category: {text!r}"
    if isinstance(found, type) and issubclass(found, Warning):
        return found, None
    return None, f"invalid warning category: {text!r}"


def _to_lineno(text):
    if not text:
        return 0, None
    try:
        number = int(text)
    except ValueError:
        return None, f"invalid lineno {text!r}"
    if number >= 0:
        return number, None
    return None, f"invalid lineno {number!r}"


_OPTION_FIELDS = (_to_action, _to_literal(""), _to_category,
                  _to_literal(r"\Z"), _to_lineno)


def _parse_option(option):
    # The filterwarnings arguments of one option, or a str saying what is
    # wrong with it.
    texts = option.split(":")
    if len(texts) > len(_OPTION_FIELDS):
        return f"too many fields (max {len(_OPTION_FIELDS)}): {option!r}"
    arguments = []
    for at, convert in enumerate(_OPTION_FIELDS):
        text = texts[at].strip() if at < len(texts) else ""
        value, complaint = convert(text)
        if complaint is not None:
            return complaint
        arguments.append(value)
    return tuple(arguments)


def _take_options(options):
    for option in options:
        parsed = _parse_option(option)
        if isinstance(parsed, str):
            print(f"Invalid -W option ignored: {parsed}", file=sys.stderr)
        else:
            filterwarnings(*parsed)


_take_options(sys.warnoptions)
