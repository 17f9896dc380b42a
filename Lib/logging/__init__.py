"""Event logging for programs and libraries.

Loggers, named in a dotted tree, create records of events; handlers send
the records somewhere, formatters turn them into text and filters decide
which of them go on.
"""

# How this module is built
# ------------------------
# Shared state lives behind one re-entrant lock, _registry_lock: the two
# level tables, the logger tree and the handler registries.  Handlers have
# a lock of their own, taken around emit().
#
# Levels: _names_by_level and _levels_by_name map both ways; _as_level()
# turns a number or a registered name into a number.
#
# Records: LogRecord is a plain bag of the documented attributes, made by a
# replaceable factory (_record_factory).
#
# Text: a Formatter hands its format string to a "layout" object, one class
# per format language (_PercentLayout, _BraceLayout, _DollarLayout).  A
# layout can check() the string, say whether it wants_time(), and render()
# a mapping of values.  _LAYOUTS maps the style character to the class.
#
# Handlers: every live handler is tracked weakly in _live_handlers (keyed by
# a creation number, so shutdown() can close the newest first) and, once
# named, in _named_handlers (for getHandlerByName and dictConfig).
#
# The tree: Manager.loggerDict maps each dotted name to its Logger, or to a
# PlaceHolder for a name seen only as a prefix of other loggers' names.  A
# PlaceHolder lists the loggers below it, so a logger made for that name
# later can take them over as children.  Effective levels are looked up
# through the parents on every call, so there is no cache to invalidate.
#
# The file reads top-down: levels, records, formatting, filtering,
# handlers, loggers, and last the module-level functions that use them.

import io
import itertools
import os
import sys
import threading
import time
import weakref
from collections.abc import Mapping
from types import GenericAlias

__all__ = [
    'BASIC_FORMAT', 'BufferingFormatter', 'CRITICAL', 'DEBUG', 'ERROR',
    'FATAL', 'FileHandler', 'Filter', 'Formatter', 'Handler', 'INFO',
    'LogRecord', 'Logger', 'LoggerAdapter', 'NOTSET', 'NullHandler',
    'StreamHandler', 'WARN', 'WARNING', 'addLevelName', 'basicConfig',
    'captureWarnings', 'critical', 'debug', 'disable', 'error', 'exception',
    'fatal', 'getHandlerByName', 'getHandlerNames', 'getLevelName',
    'getLevelNamesMapping', 'getLogRecordFactory', 'getLogger',
    'getLoggerClass', 'info', 'lastResort', 'log', 'makeLogRecord',
    'raiseExceptions', 'setLogRecordFactory', 'setLoggerClass', 'shutdown',
    'warn', 'warning',
]

# Switches a program may turn off.  raiseExceptions decides whether
# handler failures are reported (see Handler.handleError); the log* flags
# decide which details a new record looks up.
raiseExceptions = True
logThreads = True
logProcesses = True
logMultiprocessing = True
logAsyncioTasks = True

_registry_lock = threading.RLock()


# ---------------------------------------------------------------- levels

CRITICAL = 50
FATAL = CRITICAL
ERROR = 40
WARNING = 30
WARN = WARNING
INFO = 20
DEBUG = 10
NOTSET = 0

_names_by_level = {
    CRITICAL: 'CRITICAL', ERROR: 'ERROR', WARNING: 'WARNING',
    INFO: 'INFO', DEBUG: 'DEBUG', NOTSET: 'NOTSET',
}
_levels_by_name = {
    'CRITICAL': CRITICAL, 'FATAL': FATAL, 'ERROR': ERROR, 'WARN': WARNING,
    'WARNING': WARNING, 'INFO': INFO, 'DEBUG': DEBUG, 'NOTSET': NOTSET,
}


def getLevelNamesMapping():
    """Return a new dict from level names to level numbers."""
    with _registry_lock:
        return dict(_levels_by_name)


def getLevelName(level):
    """Name of a level number, or number of a level name.

    A value that is neither gives the text 'Level <value>'.
    """
    name = _names_by_level.get(level)
    if name is not None:
        return name
    number = _levels_by_name.get(level)
    if number is not None:
        return number
    return 'Level %s' % level


def addLevelName(level, levelName):
    """Register levelName for the number level, in both directions."""
    with _registry_lock:
        _names_by_level[level] = levelName
        _levels_by_name[levelName] = level


def _as_level(value):
    # Levels may be given as numbers or as registered names.
    if isinstance(value, int):
        return value
    if isinstance(value, str):
        number = _levels_by_name.get(value)
        if number is None:
            raise ValueError('Unknown level: %r' % value)
        return number
    raise TypeError('Level not an integer or a valid string: %r' % (value,))


# --------------------------------------------------------------- records

_loaded_ns = time.time_ns()


class LogRecord:
    """Everything known about one logged event."""

    def __init__(self, name, level, pathname, lineno, msg, args, exc_info,
                 func=None, sinfo=None, **kwargs):
        now = time.time_ns()
        self.name = name
        self.msg = msg
        # A single non-empty mapping is the source of %(key)s values.
        if args and len(args) == 1:
            only = args[0]
            if isinstance(only, Mapping) and only:
                args = only
        self.args = args
        self.levelname = getLevelName(level)
        self.levelno = level
        self.pathname = pathname
        try:
            self.filename = os.path.basename(pathname)
            self.module = os.path.splitext(self.filename)[0]
        except (TypeError, ValueError, AttributeError):
            self.filename = pathname
            self.module = 'Unknown module'
        self.exc_info = exc_info
        self.exc_text = None
        self.stack_info = sinfo
        self.lineno = lineno
        self.funcName = func
        self.created = now / 1e9
        self.msecs = float(now // 1_000_000 % 1000)
        self.relativeCreated = (now - _loaded_ns) / 1e6
        if logThreads:
            self.thread = threading.get_ident()
            self.threadName = threading.current_thread().name
        else:
            self.thread = self.threadName = None
        self.process = os.getpid() if logProcesses and hasattr(os, 'getpid') else None
        self.processName = None
        if logMultiprocessing:
            self.processName = 'MainProcess'
            # Only ask multiprocessing if the program has loaded it.
            mp = sys.modules.get('multiprocessing')
            if mp is not None:
                try:
                    self.processName = mp.current_process().name
                except Exception:
                    pass
        self.taskName = None
        if logAsyncioTasks:
            aio = sys.modules.get('asyncio')
            if aio is not None:
                try:
                    self.taskName = aio.current_task().get_name()
                except Exception:
                    pass

    def getMessage(self):
        """The message text with the arguments merged in."""
        text = str(self.msg)
        if self.args:
            text = text % self.args
        return text

    def __repr__(self):
        return '<LogRecord: %s, %s, %s, %s, "%s">' % (
            self.name, self.levelno, self.pathname, self.lineno, self.msg)


_record_factory = LogRecord


def setLogRecordFactory(factory):
    """Make records with factory, a callable taking LogRecord's arguments."""
    global _record_factory
    _record_factory = factory


def getLogRecordFactory():
    """The callable that makes records."""
    return _record_factory


def makeLogRecord(dict):
    """A record whose attributes are taken from dict (e.g. one sent over
    the network as a plain mapping)."""
    record = _record_factory(None, None, '', 0, '', (), None, None)
    record.__dict__.update(dict)
    return record


# ------------------------------------------------------------ formatting

BASIC_FORMAT = '%(levelname)s:%(name)s:%(message)s'


class _Layout:
    # A format string in one of the three languages.  Subclasses set
    # `plain` (the format of a bare Formatter) and `basic` (basicConfig's).
    def __init__(self, fmt, defaults):
        self.fmt = fmt or self.plain
        self.defaults = defaults

    def fill(self, record):
        values = record.__dict__
        if self.defaults:
            values = {**self.defaults, **values}
        try:
            return self.render(values)
        except KeyError as missing:
            raise ValueError('Formatting field not found in record: %s' % missing)


class _PercentLayout(_Layout):
    plain = '%(message)s'
    basic = BASIC_FORMAT
    _field = None

    def wants_time(self):
        return '%(asctime)' in self.fmt

    def check(self):
        # Enough that one well-formed %(name)X field is present.
        if _PercentLayout._field is None:
            import re
            _PercentLayout._field = re.compile(
                r'%\(\w+\)[-#0 +]*(?:\*|\d+)?(?:\.(?:\*|\d+))?[diouxXeEfFgGcrsa%]')
        if not self._field.search(self.fmt):
            raise ValueError("Invalid format '%s' for '%%' style" % self.fmt)

    def render(self, values):
        return self.fmt % values


class _BraceLayout(_Layout):
    plain = '{message}'
    basic = '{levelname}:{name}:{message}'
    _name_rx = _spec_rx = None

    def wants_time(self):
        return '{asctime' in self.fmt

    def check(self):
        import re
        import string
        cls = _BraceLayout
        if cls._name_rx is None:
            # A field: a name or an index, then any .attr or [key] lookups.
            cls._name_rx = re.compile(r'(?:\d+|\w+)(?:\.\w+|\[[^\]]+\])*\Z')
            # The standard format specification; widths and precisions
            # may be nested {fields}.
            cls._spec_rx = re.compile(
                r'(?:.?[<>=^])?[-+ ]?z?#?0?(?:\d+|\{\w+\})?[,_]?'
                r'(?:\.(?:\d+|\{\w+\}))?[bcdeEfFgGnosxX%]?\Z', re.S)
        seen = False
        try:
            for _, field, spec, conversion in string.Formatter().parse(self.fmt):
                if field:
                    if not cls._name_rx.match(field):
                        raise ValueError('invalid field name/expression: %r' % field)
                    seen = True
                if conversion and conversion not in 'rsa':
                    raise ValueError('invalid conversion: %r' % conversion)
                if spec and not cls._spec_rx.match(spec):
                    raise ValueError('bad specifier: %r' % spec)
        except ValueError as problem:
            raise ValueError('invalid format: %s' % problem)
        if not seen:
            raise ValueError('invalid format: no fields')

    def render(self, values):
        return self.fmt.format_map(values)


class _DollarLayout(_Layout):
    plain = '${message}'
    basic = '${levelname}:${name}:${message}'

    def __init__(self, fmt, defaults):
        from string import Template
        super().__init__(fmt, defaults)
        self.template = Template(self.fmt)

    def wants_time(self):
        return '$asctime' in self.fmt or '${asctime}' in self.fmt

    def check(self):
        seen = False
        for found in self.template.pattern.finditer(self.fmt):
            if found.group('named') or found.group('braced'):
                seen = True
            elif found.group('invalid') is not None:
                raise ValueError("invalid format: bare '$' not allowed")
        if not seen:
            raise ValueError('invalid format: no fields')

    def render(self, values):
        return self.template.substitute(values)


_LAYOUTS = {'%': _PercentLayout, '{': _BraceLayout, '$': _DollarLayout}


def _layout_class(style):
    try:
        return _LAYOUTS[style]
    except (KeyError, TypeError):
        raise ValueError('Style must be one of: %s' % ','.join(_LAYOUTS)) from None


class Formatter:
    """Turns a LogRecord into text, following a format string written in
    one of three styles: '%' (printf), '{' (str.format) or '$'
    (string.Template)."""

    converter = time.localtime
    default_time_format = '%Y-%m-%d %H:%M:%S'
    default_msec_format = '%s,%03d'

    def __init__(self, fmt=None, datefmt=None, style='%', validate=True, *,
                 defaults=None):
        self._layout = _layout_class(style)(fmt, defaults)
        if validate:
            self._layout.check()
        self.datefmt = datefmt

    def usesTime(self):
        """Whether the format refers to asctime."""
        return self._layout.wants_time()

    def formatTime(self, record, datefmt=None):
        """record.created as text: strftime(datefmt) when given, else the
        default time format followed by the milliseconds."""
        parts = self.converter(record.created)
        if datefmt:
            return time.strftime(datefmt, parts)
        text = time.strftime(self.default_time_format, parts)
        if self.default_msec_format:
            text = self.default_msec_format % (text, record.msecs)
        return text

    def formatException(self, ei):
        """The traceback of an exc_info triple, without a final newline."""
        import traceback
        out = io.StringIO()
        traceback.print_exception(ei[0], ei[1], ei[2], None, out)
        text = out.getvalue()
        return text[:-1] if text.endswith('\n') else text

    def formatStack(self, stack_info):
        """Text for the stack information (as given, in this class)."""
        return stack_info

    def formatMessage(self, record):
        return self._layout.fill(record)

    def format(self, record):
        """The record's text: the format filled in, then the exception
        traceback and the stack, each on lines of its own."""
        record.message = record.getMessage()
        if self.usesTime():
            record.asctime = self.formatTime(record, self.datefmt)
        text = self.formatMessage(record)
        if record.exc_info and not record.exc_text:
            # Kept on the record: every handler can reuse it.
            record.exc_text = self.formatException(record.exc_info)
        for extra in (record.exc_text, record.stack_info and self.formatStack(record.stack_info)):
            if extra:
                if not text.endswith('\n'):
                    text += '\n'
                text += extra
        return text


_plain_formatter = Formatter(validate=False)   # its format is known good


class BufferingFormatter:
    """Formats a list of records: a header, each record, then a footer."""

    def __init__(self, linefmt=None):
        self.linefmt = linefmt if linefmt else _plain_formatter

    def formatHeader(self, records):
        return ''

    def formatFooter(self, records):
        return ''

    def format(self, records):
        if not records:
            return ''
        pieces = [self.formatHeader(records)]
        pieces.extend(self.linefmt.format(record) for record in records)
        pieces.append(self.formatFooter(records))
        return ''.join(pieces)


# ------------------------------------------------------------- filtering

class Filter:
    """Lets through records of the logger named `name` and of the loggers
    below it; an empty name lets everything through."""

    def __init__(self, name=''):
        self.name = name

    def filter(self, record):
        if not self.name or record.name == self.name:
            return True
        return record.name.startswith(self.name + '.')


class Filterer:
    """Base of loggers and handlers: a list of filters that a record must
    pass.  A filter is an object with a filter(record) method or a plain
    callable; a false result drops the record, a LogRecord result takes
    its place."""

    def __init__(self):
        self.filters = []

    def addFilter(self, filter):
        if filter not in self.filters:
            self.filters.append(filter)

    def removeFilter(self, filter):
        if filter in self.filters:
            self.filters.remove(filter)

    def filter(self, record):
        """The record (or its replacement) if every filter accepts it,
        else False."""
        for item in self.filters:
            check = getattr(item, 'filter', None)
            verdict = check(record) if check is not None else item(record)
            if not verdict:
                return False
            if isinstance(verdict, LogRecord):
                record = verdict
        return record


# -------------------------------------------------------------- handlers

_named_handlers = weakref.WeakValueDictionary()
_live_handlers = weakref.WeakValueDictionary()
_handler_serial = itertools.count()


def getHandlerByName(name):
    """The handler that carries this name (dictConfig names them), or None."""
    return _named_handlers.get(name)


def getHandlerNames():
    """A frozenset of the names of all named handlers."""
    with _registry_lock:
        return frozenset(_named_handlers.keys())


class Handler(Filterer):
    """Sends records somewhere.  Subclasses define emit(); handle() runs
    the filters and calls emit() under the handler's lock."""

    def __init__(self, level=NOTSET):
        Filterer.__init__(self)
        self._handler_name = None
        self._was_closed = False
        self.level = _as_level(level)
        self.formatter = None
        with _registry_lock:
            _live_handlers[next(_handler_serial)] = self
        self.createLock()

    def get_name(self):
        return self._handler_name

    def set_name(self, name):
        with _registry_lock:
            old = self._handler_name
            if old and _named_handlers.get(old) is self:
                del _named_handlers[old]
            self._handler_name = name
            if name:
                _named_handlers[name] = self

    name = property(get_name, set_name)

    def createLock(self):
        """Give the handler a fresh lock for serialising its output."""
        self.lock = threading.RLock()

    def acquire(self):
        if self.lock:
            self.lock.acquire()

    def release(self):
        if self.lock:
            self.lock.release()

    def setLevel(self, level):
        self.level = _as_level(level)

    def setFormatter(self, fmt):
        self.formatter = fmt

    def format(self, record):
        """Text of the record, by the handler's formatter or the plain one."""
        return (self.formatter or _plain_formatter).format(record)

    def emit(self, record):
        raise NotImplementedError('emit must be implemented by Handler subclasses')

    def handle(self, record):
        """Filter the record and emit it if it passes; return the filters'
        verdict (the record, possibly replaced, or False)."""
        verdict = self.filter(record)
        if isinstance(verdict, LogRecord):
            record = verdict
        if verdict:
            self.acquire()
            try:
                self.emit(record)
            finally:
                self.release()
        return verdict

    def flush(self):
        """Push out buffered output; nothing to do here."""

    def close(self):
        """Release the handler's resources and drop its name."""
        with _registry_lock:
            self._was_closed = True
            name = self._handler_name
            if name and _named_handlers.get(name) is self:
                del _named_handlers[name]

    def handleError(self, record):
        """Report an exception raised while emitting record on sys.stderr,
        with where the record was logged; silent when raiseExceptions is
        false.  Call it from an except clause."""
        err = sys.stderr
        if not (raiseExceptions and err):
            return
        import traceback
        kind, exc, tb = sys.exc_info()
        try:
            err.write('--- Logging error ---\n')
            traceback.print_exception(kind, exc, tb, None, err)
            err.write('Call stack:\n')
            # Walk out of the logging package to the code that logged.
            frame = tb.tb_frame if tb is not None else None
            while frame is not None and os.path.dirname(frame.f_code.co_filename) == _package_dir:
                frame = frame.f_back
            if frame is not None:
                traceback.print_stack(frame, file=err)
            else:
                err.write('Logged from file %s, line %s\n' % (record.filename, record.lineno))
            try:
                err.write('Message: %r\nArguments: %s\n' % (record.msg, record.args))
            except RecursionError:
                raise
            except Exception:
                err.write('Unable to print the message and arguments'
                          ' - possible formatting error.\nUse the'
                          ' traceback above to help find the error.\n')
        except OSError:
            pass    # stderr itself failed: nothing more can be done
        finally:
            del kind, exc, tb

    def __repr__(self):
        return '<%s (%s)>' % (type(self).__name__, getLevelName(self.level))


class StreamHandler(Handler):
    """Writes each record, then `terminator`, to a stream (by default
    sys.stderr as it was when the handler was made)."""

    terminator = '\n'

    def __init__(self, stream=None):
        Handler.__init__(self)
        self.stream = sys.stderr if stream is None else stream

    def flush(self):
        self.acquire()
        try:
            stream = self.stream
            if stream and hasattr(stream, 'flush'):
                stream.flush()
        finally:
            self.release()

    def emit(self, record):
        try:
            text = self.format(record)
            self.stream.write(text + self.terminator)
            self.flush()
        except RecursionError:
            raise
        except Exception:
            self.handleError(record)

    def setStream(self, stream):
        """Write to stream from now on; return the old stream, or None
        when it is the same one."""
        if stream is self.stream:
            return None
        self.acquire()
        try:
            self.flush()
            old, self.stream = self.stream, stream
        finally:
            self.release()
        return old

    def __repr__(self):
        name = str(getattr(self.stream, 'name', ''))
        if name:
            name += ' '
        return '<%s %s(%s)>' % (type(self).__name__, name, getLevelName(self.level))


class FileHandler(StreamHandler):
    """Writes records to a file, opened at once or (delay=True) when the
    first record comes."""

    def __init__(self, filename, mode='a', encoding=None, delay=False, errors=None):
        self.baseFilename = os.path.abspath(os.fspath(filename))
        self.mode = mode
        self.encoding = encoding if 'b' in mode else io.text_encoding(encoding)
        self.errors = errors
        self.delay = delay
        if delay:
            Handler.__init__(self)
            self.stream = None
        else:
            StreamHandler.__init__(self, self._open_stream())

    def _open_stream(self):
        return open(self.baseFilename, self.mode, encoding=self.encoding,
                    errors=self.errors)

    def emit(self, record):
        if self.stream is None:
            # Mode 'w' must not truncate the file again once closed.
            if self.mode == 'w' and self._was_closed:
                return
            try:
                self.stream = self._open_stream()
            except Exception:
                self.handleError(record)
                return
        StreamHandler.emit(self, record)

    def close(self):
        self.acquire()
        try:
            stream = self.stream
            try:
                if stream:
                    try:
                        self.flush()
                    finally:
                        self.stream = None
                        if hasattr(stream, 'close'):
                            stream.close()
            finally:
                StreamHandler.close(self)
        finally:
            self.release()

    def __repr__(self):
        return '<%s %s (%s)>' % (type(self).__name__, self.baseFilename,
                                 getLevelName(self.level))


class NullHandler(Handler):
    """Does nothing with records.  A library adds one to its top logger so
    that, unconfigured, it stays quiet instead of reaching the last resort."""

    def handle(self, record):
        pass

    def emit(self, record):
        pass

    def createLock(self):
        self.lock = None


class _LastResortHandler(StreamHandler):
    # Used when a record finds no handler at all: writes to whatever
    # sys.stderr is at that moment.
    def __init__(self, level):
        Handler.__init__(self, level)

    @property
    def stream(self):
        return sys.stderr


lastResort = _LastResortHandler(WARNING)


def _close_handlers(handlers):
    # Flush and close each handler; a stream already closed by its owner is
    # no reason to stop.
    for handler in handlers:
        try:
            handler.acquire()
            try:
                if getattr(handler, 'flushOnClose', True):
                    handler.flush()
                handler.close()
            except (OSError, ValueError):
                pass
            finally:
                handler.release()
        except Exception:
            if raiseExceptions:
                raise


def _take_all_handlers():
    # Every live handler, newest first; the registries are emptied, so the
    # handlers are no longer closed at exit or found by name.
    with _registry_lock:
        found = [h for _, h in sorted(_live_handlers.items(), reverse=True)]
        _live_handlers.clear()
        _named_handlers.clear()
    return found


def shutdown():
    """Flush and close all handlers (run at exit)."""
    with _registry_lock:
        found = [h for _, h in sorted(_live_handlers.items(), reverse=True)]
    _close_handlers(found)


# --------------------------------------------------------------- loggers

class PlaceHolder:
    """Stands in Manager.loggerDict for a dotted name that has no logger
    yet, listing the loggers that were made below it."""

    def __init__(self, below):
        self._below = {below: None}


class Manager:
    """Keeps the tree of loggers below a root."""

    def __init__(self, rootnode):
        self.root = rootnode
        self.disable = 0
        self.loggerDict = {}
        self.loggerClass = None
        self._warned_no_handlers = False

    def getLogger(self, name):
        """The logger called name, made (and put in the tree) if needed."""
        if not isinstance(name, str):
            raise TypeError('A logger name must be a string')
        with _registry_lock:
            entry = self.loggerDict.get(name)
            if entry is not None and not isinstance(entry, PlaceHolder):
                return entry
            made = (self.loggerClass or _logger_class)(name)
            made.manager = self
            self.loggerDict[name] = made
            self._place(made, entry)
            return made

    def setLoggerClass(self, klass):
        _check_logger_class(klass)
        self.loggerClass = klass

    def _place(self, made, placeholder):
        # The parent is the nearest ancestor name that has a logger; each
        # ancestor name without one gets (or updates) a placeholder.
        name = made.name
        parent = None
        cut = name.rfind('.')
        while cut > 0 and parent is None:
            prefix = name[:cut]
            entry = self.loggerDict.get(prefix)
            if entry is None:
                self.loggerDict[prefix] = PlaceHolder(made)
            elif isinstance(entry, PlaceHolder):
                entry._below[made] = None
            else:
                parent = entry
            cut = name.rfind('.', 0, cut)
        made.parent = self.root if parent is None else parent
        # Loggers already below this name whose parent sits above it now
        # hang from the new logger instead.
        if placeholder is not None:
            inside = name + '.'
            for child in placeholder._below:
                if not child.parent.name.startswith(inside):
                    child.parent = made


# Frames of this file are skipped when finding who logged (the module
# functions, Logger's methods and LoggerAdapter all pass through here).
# The import machinery's frames are skipped too, so that a stacklevel
# counts only the program's own calls.
_own_code_file = _as_level.__code__.co_filename
_package_dir = os.path.dirname(_own_code_file)
# Setting this to None saves looking up the caller of every record.
_srcfile = os.path.normcase(_own_code_file)


def _is_logging_frame(frame):
    filename = frame.f_code.co_filename
    return filename == _own_code_file or filename.startswith('_frozen_importlib')


class Logger(Filterer):
    """A named source of records.  Records at or above the effective level
    go to this logger's handlers and, while `propagate` is true, on to
    the handlers of its ancestors."""

    def __init__(self, name, level=NOTSET):
        Filterer.__init__(self)
        self.name = name
        self.level = _as_level(level)
        self.parent = None
        self.propagate = True
        self.handlers = []
        self.disabled = False

    # -- levels

    def setLevel(self, level):
        self.level = _as_level(level)

    def getEffectiveLevel(self):
        """The level of the nearest logger, this one or up, that has one."""
        node = self
        while node is not None:
            if node.level:
                return node.level
            node = node.parent
        return NOTSET

    def isEnabledFor(self, level):
        if self.disabled or self.manager.disable >= level:
            return False
        return level >= self.getEffectiveLevel()

    # -- logging calls

    def debug(self, msg, *args, **kwargs):
        if self.isEnabledFor(DEBUG):
            self._log(DEBUG, msg, args, **kwargs)

    def info(self, msg, *args, **kwargs):
        if self.isEnabledFor(INFO):
            self._log(INFO, msg, args, **kwargs)

    def warning(self, msg, *args, **kwargs):
        if self.isEnabledFor(WARNING):
            self._log(WARNING, msg, args, **kwargs)

    def warn(self, msg, *args, **kwargs):
        import warnings
        warnings.warn("The 'warn' method is deprecated, use 'warning' instead",
                      DeprecationWarning, 2)
        self.warning(msg, *args, **kwargs)

    def error(self, msg, *args, **kwargs):
        if self.isEnabledFor(ERROR):
            self._log(ERROR, msg, args, **kwargs)

    def exception(self, msg, *args, exc_info=True, **kwargs):
        """Log at ERROR with the exception being handled."""
        self.error(msg, *args, exc_info=exc_info, **kwargs)

    def critical(self, msg, *args, **kwargs):
        if self.isEnabledFor(CRITICAL):
            self._log(CRITICAL, msg, args, **kwargs)

    def fatal(self, msg, *args, **kwargs):
        self.critical(msg, *args, **kwargs)

    def log(self, level, msg, *args, **kwargs):
        """Log at the numeric level given."""
        if not isinstance(level, int):
            if raiseExceptions:
                raise TypeError('level must be an integer')
            return
        if self.isEnabledFor(level):
            self._log(level, msg, args, **kwargs)

    def _log(self, level, msg, args, exc_info=None, extra=None,
             stack_info=False, stacklevel=1):
        # Make the record and hand it on; shared by all the calls above.
        where = ('(unknown file)', 0, '(unknown function)', None)
        if _srcfile:
            try:
                where = self.findCaller(stack_info, stacklevel)
            except ValueError:
                pass
        if exc_info:
            if isinstance(exc_info, BaseException):
                exc_info = (type(exc_info), exc_info, exc_info.__traceback__)
            elif not isinstance(exc_info, tuple):
                exc_info = sys.exc_info()
        pathname, lineno, func, sinfo = where
        record = self.makeRecord(self.name, level, pathname, lineno, msg, args,
                                 exc_info, func, extra, sinfo)
        self.handle(record)

    def findCaller(self, stack_info=False, stacklevel=1):
        """(filename, line number, function name, stack text or None) of
        the code that logged: the stacklevel-th frame out from here that
        is not part of logging."""
        frame = sys._getframe(0)
        remaining = stacklevel
        while remaining > 0 and frame.f_back is not None:
            frame = frame.f_back
            if not _is_logging_frame(frame):
                remaining -= 1
        stack = None
        if stack_info:
            import traceback
            out = io.StringIO()
            out.write('Stack (most recent call last):\n')
            traceback.print_stack(frame, file=out)
            stack = out.getvalue()
            if stack.endswith('\n'):
                stack = stack[:-1]
        code = frame.f_code
        return code.co_filename, frame.f_lineno, code.co_name, stack

    def makeRecord(self, name, level, fn, lno, msg, args, exc_info,
                   func=None, extra=None, sinfo=None):
        """Make a record through the record factory and add `extra`."""
        record = _record_factory(name, level, fn, lno, msg, args, exc_info, func, sinfo)
        if extra is not None:
            for key in extra:
                if key in ('message', 'asctime') or key in record.__dict__:
                    raise KeyError('Attempt to overwrite %r in LogRecord' % key)
                record.__dict__[key] = extra[key]
        return record

    # -- dispatch

    def handle(self, record):
        """Run this logger's filters, then pass the record to the handlers."""
        if self.disabled:
            return
        verdict = self.filter(record)
        if not verdict:
            return
        if isinstance(verdict, LogRecord):
            record = verdict
        self.callHandlers(record)

    def callHandlers(self, record):
        """Give the record to each handler from here up (while propagate
        holds) whose level it reaches; with none at all, to lastResort."""
        count = 0
        node = self
        while node is not None:
            for handler in tuple(node.handlers):
                count += 1
                if record.levelno >= handler.level:
                    handler.handle(record)
            node = node.parent if node.propagate else None
        if count:
            return
        if lastResort is not None:
            if record.levelno >= lastResort.level:
                lastResort.handle(record)
        elif raiseExceptions and not self.manager._warned_no_handlers:
            sys.stderr.write('No handlers could be found for logger "%s"\n' % self.name)
            self.manager._warned_no_handlers = True

    def addHandler(self, hdlr):
        with _registry_lock:
            if hdlr not in self.handlers:
                self.handlers.append(hdlr)

    def removeHandler(self, hdlr):
        with _registry_lock:
            if hdlr in self.handlers:
                self.handlers.remove(hdlr)

    def hasHandlers(self):
        """Whether a record from here would find a handler on its way up."""
        node = self
        while node is not None:
            if node.handlers:
                return True
            node = node.parent if node.propagate else None
        return False

    # -- the tree

    def getChild(self, suffix):
        """The logger named suffix below this one ('a'.getChild('b.c') is
        'a.b.c')."""
        if self.root is not self:
            suffix = self.name + '.' + suffix
        return self.manager.getLogger(suffix)

    def getChildren(self):
        """The set of loggers one name level below this one."""
        depth = 0 if self is self.manager.root else self.name.count('.') + 1
        with _registry_lock:
            return {item for item in self.manager.loggerDict.values()
                    if isinstance(item, Logger) and item.parent is self
                    and item.name.count('.') == depth}

    def __repr__(self):
        return '<%s %s (%s)>' % (type(self).__name__, self.name,
                                 getLevelName(self.getEffectiveLevel()))

    def __reduce__(self):
        # Loggers pickle by name; unpickling looks the logger up again.
        if getLogger(self.name) is not self:
            import pickle
            raise pickle.PicklingError('logger cannot be pickled')
        return getLogger, (self.name,)


class RootLogger(Logger):
    """The logger at the top of the tree, named 'root'."""

    def __init__(self, level):
        Logger.__init__(self, 'root', level)

    def __reduce__(self):
        return getLogger, ()


_logger_class = Logger


def _check_logger_class(klass):
    if klass is not Logger and not issubclass(klass, Logger):
        raise TypeError('logger not derived from logging.Logger: ' + klass.__name__)


def setLoggerClass(klass):
    """Make loggers created from now on instances of klass."""
    global _logger_class
    _check_logger_class(klass)
    _logger_class = klass


def getLoggerClass():
    """The class used for new loggers."""
    return _logger_class


root = RootLogger(WARNING)
Logger.root = root
Logger.manager = Manager(root)


def getLogger(name=None):
    """The logger with this name; the root logger for no name (or 'root')."""
    if not name or (isinstance(name, str) and name == root.name):
        return root
    return Logger.manager.getLogger(name)


class LoggerAdapter:
    """Wraps a logger and lets process() change each call's message and
    keyword arguments; by default it supplies `extra`."""

    def __init__(self, logger, extra=None, merge_extra=False):
        self.logger = logger
        self.extra = extra
        self.merge_extra = merge_extra

    def process(self, msg, kwargs):
        """Set the call's extra to the adapter's, or, with merge_extra,
        to the adapter's updated by the call's own."""
        if self.merge_extra and 'extra' in kwargs:
            kwargs['extra'] = {**self.extra, **kwargs['extra']}
        else:
            kwargs['extra'] = self.extra
        return msg, kwargs

    def log(self, level, msg, *args, **kwargs):
        if self.isEnabledFor(level):
            msg, kwargs = self.process(msg, kwargs)
            self.logger.log(level, msg, *args, **kwargs)

    def debug(self, msg, *args, **kwargs):
        self.log(DEBUG, msg, *args, **kwargs)

    def info(self, msg, *args, **kwargs):
        self.log(INFO, msg, *args, **kwargs)

    def warning(self, msg, *args, **kwargs):
        self.log(WARNING, msg, *args, **kwargs)

    def warn(self, msg, *args, **kwargs):
        import warnings
        warnings.warn("The 'warn' method is deprecated, use 'warning' instead",
                      DeprecationWarning, 2)
        self.warning(msg, *args, **kwargs)

    def error(self, msg, *args, **kwargs):
        self.log(ERROR, msg, *args, **kwargs)

    def exception(self, msg, *args, exc_info=True, **kwargs):
        self.log(ERROR, msg, *args, exc_info=exc_info, **kwargs)

    def critical(self, msg, *args, **kwargs):
        self.log(CRITICAL, msg, *args, **kwargs)

    def isEnabledFor(self, level):
        return self.logger.isEnabledFor(level)

    def setLevel(self, level):
        self.logger.setLevel(level)

    def getEffectiveLevel(self):
        return self.logger.getEffectiveLevel()

    def hasHandlers(self):
        return self.logger.hasHandlers()

    def _log(self, level, msg, args, **kwargs):
        return self.logger._log(level, msg, args, **kwargs)

    @property
    def manager(self):
        return self.logger.manager

    @manager.setter
    def manager(self, value):
        self.logger.manager = value

    @property
    def name(self):
        return self.logger.name

    def __repr__(self):
        return '<%s %s (%s)>' % (type(self).__name__, self.logger.name,
                                 getLevelName(self.logger.getEffectiveLevel()))

    __class_getitem__ = classmethod(GenericAlias)


# ------------------------------------------------- module-level functions

def basicConfig(**kwargs):
    """Give the root logger a handler and a formatter, unless it already
    has handlers (force=True removes and closes those first).

    Arguments: filename, filemode, stream or handlers (where records go),
    format, datefmt, style (how they look), level (of the root logger),
    encoding and errors (for the file).
    """
    with _registry_lock:
        force = kwargs.pop('force', False)
        encoding = kwargs.pop('encoding', None)
        errors = kwargs.pop('errors', 'backslashreplace')
        if force:
            for old in root.handlers[:]:
                root.removeHandler(old)
                old.close()
        if root.handlers:
            return
        handlers = kwargs.pop('handlers', None)
        if handlers is None:
            if 'stream' in kwargs and 'filename' in kwargs:
                raise ValueError("'stream' and 'filename' should not be "
                                 "specified together")
        elif 'stream' in kwargs or 'filename' in kwargs:
            raise ValueError("'stream' or 'filename' should not be "
                             "specified together with 'handlers'")
        if handlers is None:
            filename = kwargs.pop('filename', None)
            mode = kwargs.pop('filemode', 'a')
            if filename:
                if 'b' in mode:
                    errors = None
                else:
                    encoding = io.text_encoding(encoding)
                handlers = [FileHandler(filename, mode, encoding=encoding, errors=errors)]
            else:
                handlers = [StreamHandler(kwargs.pop('stream', None))]
        datefmt = kwargs.pop('datefmt', None)
        style = kwargs.pop('style', '%')
        layout = _layout_class(style)
        formatter = Formatter(kwargs.pop('format', layout.basic), datefmt, style)
        for handler in handlers:
            if handler.formatter is None:
                handler.setFormatter(formatter)
            root.addHandler(handler)
        level = kwargs.pop('level', None)
        if level is not None:
            root.setLevel(level)
        if kwargs:
            raise ValueError('Unrecognised argument(s): %s' % ', '.join(kwargs))


def _root_with_handler():
    if not root.handlers:
        basicConfig()
    return root


def critical(msg, *args, **kwargs):
    """Log at CRITICAL on the root logger (configured by basicConfig()
    if it has no handler yet); the same holds for the functions below."""
    _root_with_handler().critical(msg, *args, **kwargs)


fatal = critical


def error(msg, *args, **kwargs):
    _root_with_handler().error(msg, *args, **kwargs)


def exception(msg, *args, exc_info=True, **kwargs):
    _root_with_handler().error(msg, *args, exc_info=exc_info, **kwargs)


def warning(msg, *args, **kwargs):
    _root_with_handler().warning(msg, *args, **kwargs)


def warn(msg, *args, **kwargs):
    import warnings
    warnings.warn("The 'warn' function is deprecated, use 'warning' instead",
                  DeprecationWarning, 2)
    warning(msg, *args, **kwargs)


def info(msg, *args, **kwargs):
    _root_with_handler().info(msg, *args, **kwargs)


def debug(msg, *args, **kwargs):
    _root_with_handler().debug(msg, *args, **kwargs)


def log(level, msg, *args, **kwargs):
    _root_with_handler().log(level, msg, *args, **kwargs)


def disable(level=CRITICAL):
    """Drop every record at or below level, whatever its logger;
    disable(NOTSET) undoes it."""
    root.manager.disable = _as_level(level)


# captureWarnings() puts _warning_to_log in place of warnings.showwarning
# and keeps the one it replaced here.
_replaced_showwarning = None


def _warning_to_log(message, category, filename, lineno, file=None, line=None):
    if file is not None:
        # An explicit file: show it there as warnings would.
        if _replaced_showwarning is not None:
            _replaced_showwarning(message, category, filename, lineno, file, line)
        return
    import warnings
    text = warnings.formatwarning(message, category, filename, lineno, line)
    target = getLogger('py.warnings')
    if not target.handlers:
        target.addHandler(NullHandler())
    target.warning('%s', text)


def captureWarnings(capture):
    """With capture true, warnings go to the 'py.warnings' logger at
    WARNING; with it false, they are shown as before."""
    global _replaced_showwarning
    import warnings
    if capture:
        if _replaced_showwarning is None:
            _replaced_showwarning = warnings.showwarning
            warnings.showwarning = _warning_to_log
    elif _replaced_showwarning is not None:
        warnings.showwarning = _replaced_showwarning
        _replaced_showwarning = None


def _renew_locks_after_fork():
    # In a forked child, a lock held by another thread of the parent would
    # never be released: give the module and every handler a fresh one.
    global _registry_lock
    _registry_lock = threading.RLock()
    for handler in list(_live_handlers.values()):
        if getattr(handler, 'lock', None) is not None:
            handler.createLock()


if hasattr(os, 'register_at_fork'):
    os.register_at_fork(after_in_child=_renew_locks_after_fork)

import atexit
atexit.register(shutdown)
del atexit
