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
# Text: each of the three format languages is a _Language value in
# _LANGUAGES, built from plain functions: one lists the field names a
# format string uses (so usesTime() just looks for asctime), one checks the
# string, one fills it in from a _Lookup mapping, a dict whose missing keys
# raise the ValueError that formatting reports.
#
# Handlers: every handler made is entered, weakly, in _handler_book (for
# shutdown()) and, once named, in _named_handlers (for getHandlerByName
# and dictConfig).  shutdown() winds each one up (Handler._wind_up: flush,
# then close; a MemoryHandler lets its flushOnClose decide), handlers that
# feed others before the ones they feed.
# StreamHandler and the last resort write records through _put_line;
# Handler.handleError prints what _failure_report composes.
#
# The tree: Manager.loggerDict maps each dotted name to its Logger, or to a
# PlaceHolder for a name seen only as a prefix of other loggers' names.  A
# logger made later for such a name takes over, as its children, the
# loggers below it that hang from its own parent.  Effective levels are
# looked up through the parents on every call, so there is no cache to
# invalidate.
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


def _from_loaded(module, ask, fallback):
    # Ask an already imported module (never import it here: a record must
    # not pull in multiprocessing or asyncio); any failure means fallback.
    found = sys.modules.get(module)
    if found is None:
        return fallback
    try:
        return ask(found)
    except Exception:
        return fallback


def _where_from(pathname):
    # (filename, module) of a source path; values that are no path at all
    # (makeLogRecord, hand-made records) are kept as they are.
    if isinstance(pathname, (str, bytes, os.PathLike)):
        base = os.path.basename(pathname)
        return base, os.path.splitext(base)[0]
    return pathname, 'Unknown module'


def _process_name(multiprocessing):
    return multiprocessing.current_process().name


def _task_name(asyncio):
    # Outside a task current_task() gives None, and so does this.
    task = asyncio.current_task()
    return None if task is None else task.get_name()


class LogRecord:
    """Everything known about one logged event."""

    def __init__(self, name, level, pathname, lineno, msg, args, exc_info,
                 func=None, sinfo=None, **kwargs):
        now = time.time_ns()
        # What happened: the logger, the level and the message.
        self.name = name
        self.levelno = level
        self.levelname = getLevelName(level)
        self.msg = msg
        # A single non-empty mapping is the source of %(key)s values.
        if args and len(args) == 1:
            only = args[0]
            if isinstance(only, Mapping) and only:
                args = only
        self.args = args
        # Where in the source it was logged.
        self.pathname = pathname
        self.filename, self.module = _where_from(pathname)
        self.lineno = lineno
        self.funcName = func
        # When, in three forms.
        self.created = now / 1e9
        self.msecs = float(now // 1_000_000 % 1000)
        self.relativeCreated = (now - _loaded_ns) / 1e6
        # The exception and stack that came with it; exc_text is filled by
        # the first Formatter that renders exc_info.
        self.exc_info = exc_info
        self.exc_text = None
        self.stack_info = sinfo
        # Who logged: thread, process and asyncio task, each only while its
        # log* switch is on.
        here = threading.current_thread() if logThreads else None
        self.thread = threading.get_ident() if here else None
        self.threadName = here.name if here else None
        self.process = os.getpid() if logProcesses else None
        self.processName = (_from_loaded('multiprocessing', _process_name, 'MainProcess')
                            if logMultiprocessing else None)
        self.taskName = (_from_loaded('asyncio', _task_name, None)
                         if logAsyncioTasks else None)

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


class _Lookup(dict):
    # The values a format string draws on: the record's attributes over the
    # formatter's defaults.  A name found in neither is a ValueError, which
    # is what Formatter.format raises for it in all three styles.
    def __missing__(self, key):
        raise ValueError('Formatting field not found in record: %r' % (key,))


def _word(text):
    return bool(text) and all(ch == '_' or ch.isalnum() for ch in text)


# -- '%' style: printf-like fields %(name)<flags><width>.<precision><kind>

_PRINTF_KINDS = frozenset('diouxXeEfFgGcrsa%')


def _skip_number(text, at):
    # Past a '*' or a run of digits starting at `at`.
    if text[at:at + 1] == '*':
        return at + 1
    while at < len(text) and text[at].isdigit():
        at += 1
    return at


def _percent_names(fmt, strict=False):
    # The names of the well-formed %(name)X fields, wherever they stand.
    start = fmt.find('%(')
    while start != -1:
        close = fmt.find(')', start + 2)
        if close == -1:
            return
        at = close + 1
        while at < len(fmt) and fmt[at] in '#0- +':
            at += 1
        at = _skip_number(fmt, at)
        if fmt[at:at + 1] == '.':
            at = _skip_number(fmt, at + 1)
        name = fmt[start + 2:close]
        if at < len(fmt) and fmt[at] in _PRINTF_KINDS and _word(name):
            yield name
        start = fmt.find('%(', start + 1)


def _percent_check(fmt):
    for _ in _percent_names(fmt):
        return
    raise ValueError("Invalid format '%s' for '%%' style" % fmt)


# -- '{' style: str.format fields

_SPEC_KINDS = frozenset('bcdeEfFgGnosxX%')


def _skip_count(spec, at):
    # A width or precision: digits, or a nested {name} field.
    if spec[at:at + 1] == '{':
        close = spec.find('}', at)
        return close + 1 if close != -1 and _word(spec[at + 1:close]) else at
    while at < len(spec) and spec[at].isdigit():
        at += 1
    return at


def _spec_is_sound(spec):
    # Reads [[fill]align][sign][z][#][0][width][grouping][.precision]
    # [grouping][type] and says whether that used up the whole spec.
    at = 0
    if spec[1:2] and spec[1] in '<>=^':
        at = 2
    elif spec[:1] and spec[0] in '<>=^':
        at = 1
    for optional in ('+- ', 'z', '#', '0'):
        if spec[at:at + 1] and spec[at] in optional:
            at += 1
    at = _skip_count(spec, at)
    if spec[at:at + 1] and spec[at] in ',_':
        at += 1
    if spec[at:at + 1] == '.':
        after = _skip_count(spec, at + 1)
        if spec[after:after + 1] and spec[after] in ',_':
            after += 1
        if after == at + 1:
            return False
        at = after
    if spec[at:at + 1] and spec[at] in _SPEC_KINDS:
        at += 1
    return at == len(spec)


def _field_is_sound(field):
    # A name or an index, then any number of .attribute and [key] parts.
    head = len(field)
    for mark in '.[':
        cut = field.find(mark)
        if cut != -1:
            head = min(head, cut)
    if not _word(field[:head]):
        return False
    rest = field[head:]
    while rest:
        if rest[0] == '.':
            end = len(rest)
            for mark in '.[':
                cut = rest.find(mark, 1)
                if cut != -1:
                    end = min(end, cut)
            if not _word(rest[1:end]):
                return False
        else:
            end = rest.find(']') + 1
            if end < 3:
                return False
        rest = rest[end:]
    return True


def _brace_parts(fmt):
    import string
    try:
        return list(string.Formatter().parse(fmt))
    except ValueError as problem:
        raise ValueError('invalid format: %s' % problem) from None


def _brace_names(fmt, strict=False):
    try:
        parts = _brace_parts(fmt)
    except ValueError:
        if strict:
            raise
        return
    for _, field, spec, conversion in parts:
        if field:
            yield field.partition('.')[0].partition('[')[0]


def _brace_check(fmt):
    named = 0
    for _, field, spec, conversion in _brace_parts(fmt):
        fault = None
        if field and not _field_is_sound(field):
            fault = 'invalid field name/expression: %r' % field
        elif conversion is not None and conversion not in ('r', 's', 'a'):
            fault = 'invalid conversion: %r' % conversion
        elif spec and not _spec_is_sound(spec):
            fault = 'bad specifier: %r' % spec
        if fault:
            raise ValueError('invalid format: ' + fault)
        named += bool(field)
    if not named:
        raise ValueError('invalid format: no fields')


# -- '$' style: string.Template placeholders $name and ${name}

_TEMPLATE_WORD = frozenset('_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789')


def _template_name_at(fmt, at):
    # End of the ASCII identifier string.Template accepts, starting at `at`.
    end = at
    while end < len(fmt) and fmt[end] in _TEMPLATE_WORD:
        end += 1
    return end if end > at and not fmt[at].isdigit() else at


def _dollar_names(fmt, strict=False):
    at = fmt.find('$')
    while at != -1:
        if fmt[at + 1:at + 2] == '$':
            at = fmt.find('$', at + 2)
            continue
        braced = fmt[at + 1:at + 2] == '{'
        first = at + 1 + braced
        end = _template_name_at(fmt, first)
        if end == first or (braced and fmt[end:end + 1] != '}'):
            if strict:
                raise ValueError("invalid format: bare '$' not allowed")
            end = first
        else:
            yield fmt[first:end]
        at = fmt.find('$', end)


def _dollar_check(fmt):
    if not list(_dollar_names(fmt, strict=True)):
        raise ValueError('invalid format: no fields')


def _dollar_render(fmt, values):
    from string import Template
    return Template(fmt).substitute(values)


class _Language:
    # One of the three format languages: the format a bare Formatter uses,
    # the one basicConfig uses, how to list the names a format string
    # refers to, how to check it and how to fill it in.
    def __init__(self, mark, bare, basic, names, check, render):
        self.mark = mark
        self.bare = bare
        self.basic = basic
        self.names = names
        self.check = check
        self.render = render


_LANGUAGES = (
    _Language('%', '%(message)s', BASIC_FORMAT, _percent_names,
              _percent_check, lambda fmt, values: fmt % values),
    _Language('{', '{message}', '{levelname}:{name}:{message}', _brace_names,
              _brace_check, lambda fmt, values: fmt.format_map(values)),
    _Language('$', '${message}', '${levelname}:${name}:${message}', _dollar_names,
              _dollar_check, _dollar_render),
)


def _language_for(mark):
    for style in _LANGUAGES:
        if style.mark == mark:
            return style
    raise ValueError('Style must be one of: %s'
                     % ','.join(style.mark for style in _LANGUAGES))
class Formatter:
    """Turns a LogRecord into text, following a format string written in
    one of three styles: '%' (printf), '{' (str.format) or '$'
    (string.Template)."""

    converter = time.localtime
    default_time_format = '%Y-%m-%d %H:%M:%S'
    default_msec_format = '%s,%03d'

    def __init__(self, fmt=None, datefmt=None, style='%', validate=True, *,
                 defaults=None):
        chosen = _language_for(style)
        self._language = chosen
        self._format_text = fmt or chosen.bare
        self._fallbacks = defaults
        if validate:
            chosen.check(self._format_text)
        # Whether records need asctime: one of the fields is named so.
        self._wants_asctime = 'asctime' in chosen.names(self._format_text)
        self.datefmt = datefmt

    def usesTime(self):
        """Whether the format refers to asctime."""
        return self._wants_asctime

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
        values = _Lookup(self._fallbacks or ())
        values.update(record.__dict__)
        return self._language.render(self._format_text, values)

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


class _HandlerBook:
    # Every handler made, held weakly and in the order of making, so that
    # shutdown() can reach the ones still alive.  A handler that is
    # collected drops out by itself (the weak reference's callback); the
    # callback takes no lock, since collection may run in any thread.
    def __init__(self):
        self._entries = {}
        self._tickets = itertools.count()

    def enter(self, handler):
        ticket = next(self._tickets)
        entries = self._entries
        entries[ticket] = weakref.ref(handler, lambda _ref: entries.pop(ticket, None))

    def alive(self):
        found = (ref() for ref in list(self._entries.values()))
        return [handler for handler in found if handler is not None]

    def take_all(self):
        found = self.alive()
        self._entries.clear()
        return found


_handler_book = _HandlerBook()


def getHandlerByName(name):
    """The handler that carries this name (dictConfig names them), or None."""
    return _named_handlers.get(name)


def getHandlerNames():
    """A frozenset of the names of all named handlers."""
    with _registry_lock:
        return frozenset(_named_handlers.keys())


_UNPRINTABLE = ('Unable to print the message and arguments - possible '
                'formatting error.\nUse the traceback above to help find '
                'the error.\n')


def _first_caller_outside(frame):
    # Walking out from frame: the first frame whose code is not in the
    # logging package, or None.
    import traceback
    if frame is None:
        return None
    for candidate, _ in traceback.walk_stack(frame):
        if os.path.dirname(candidate.f_code.co_filename) != _package_dir:
            return candidate
    return None


def _failure_report(record):
    # The text Handler.handleError shows: the exception, the calls that
    # led to the logging call, then the message and its arguments.
    import traceback
    kind, value, trace = sys.exc_info()
    lines = ['--- Logging error ---\n']
    lines += traceback.format_exception(kind, value, trace)
    lines.append('Call stack:\n')
    caller = _first_caller_outside(trace.tb_frame if trace else None)
    if caller is None:
        lines.append('Logged from file %s, line %s\n' % (record.filename, record.lineno))
    else:
        lines += traceback.format_stack(caller)
    try:
        lines.append('Message: %r\nArguments: %s\n' % (record.msg, record.args))
    except Exception:
        lines.append(_UNPRINTABLE)
    return ''.join(lines)


def _hand_over(sink, text):
    # Write a failure report and push it out.  When the sink itself fails
    # (closed, or a pipe nobody reads any more) there is nowhere left to
    # report to, and the report is dropped.
    try:
        sink.write(text)
        _push(sink)
    except (OSError, ValueError):
        return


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
            _handler_book.enter(self)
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
        """Report, on sys.stderr, the exception being handled while record
        was emitted, with where the record was logged.  Nothing is shown
        while raiseExceptions is false; a RecursionError is raised again
        rather than reported.  Call it from an except clause."""
        if isinstance(sys.exc_info()[1], RecursionError):
            raise
        sink = sys.stderr if raiseExceptions else None
        # sink is None too when the program runs without a stderr at all.
        if sink is not None:
            _hand_over(sink, _failure_report(record))

    def _wind_up(self):
        # What shutdown() does with the handler: push out what it holds,
        # then close it (also when pushing out failed).
        try:
            self.flush()
        finally:
            self.close()

    def __repr__(self):
        return '<%s (%s)>' % (type(self).__name__, getLevelName(self.level))


def _push(stream):
    # Flush stream, when there is one and it can be flushed.
    pusher = getattr(stream, 'flush', None) if stream else None
    if pusher is not None:
        pusher()


def _put_line(handler, stream, record):
    # One record, formatted by handler and ended by its terminator, written
    # to stream and pushed out; a failure is the handler's to report.
    try:
        stream.write(handler.format(record) + handler.terminator)
        handler.flush()
    except Exception:
        handler.handleError(record)


def _attempt(step, failures):
    # Run step (if any), noting rather than raising what it raises.
    if step is not None:
        try:
            step()
        except BaseException as failure:
            failures.append(failure)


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
            _push(self.stream)
        finally:
            self.release()

    def emit(self, record):
        _put_line(self, self.stream, record)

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
        self.errors = errors
        self.delay = delay
        # A text file's encoding is settled here (io.text_encoding picks
        # the default); a binary file has none.
        binary = 'b' in mode
        self.encoding = encoding if binary else io.text_encoding(encoding)
        opened = None if delay else self._open_stream()
        Handler.__init__(self)
        self.stream = opened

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

    def _release_file(self):
        # Let go of the open file, if any: it is closed and forgotten, so
        # the next record opens the file afresh (rollovers rely on this).
        # The handler stays usable.
        stream = self.stream
        if stream is not None:
            try:
                stream.close()
            finally:
                self.stream = None

    def close(self):
        # Write out and let go of the file, then retire the handler; a
        # failure in one step does not skip the others, and the first one
        # is raised at the end.
        failures = []
        self.acquire()
        try:
            if self.stream is not None:
                _attempt(self.flush, failures)
                _attempt(self._release_file, failures)
            _attempt(super().close, failures)
        finally:
            self.release()
        if failures:
            raise failures[0]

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


class _StderrFallback(Handler):
    # Where a record goes when it finds no handler at all: straight to
    # whatever sys.stderr is at that moment, as plain message text.
    terminator = '\n'

    def emit(self, record):
        _put_line(self, sys.stderr, record)

    def flush(self):
        _push(sys.stderr)


lastResort = _StderrFallback(WARNING)

# Set once the one-line notice about a record having nowhere to go has
# been printed (only with lastResort set to None): it is printed once.
_said_nowhere = False


def _nowhere_to_go(logger, record):
    # A record that met no handler: lastResort shows it when set and the
    # level is high enough; with lastResort switched off, the program is
    # told once (while raiseExceptions is on) that records are going
    # nowhere, naming the first logger that had one.
    global _said_nowhere
    fallback = lastResort
    if fallback is not None:
        if record.levelno >= fallback.level:
            fallback.handle(record)
        return
    if raiseExceptions and not _said_nowhere:
        _said_nowhere = True
        sys.stderr.write('No handlers could be found for logger "%s"\n' % logger.name)


def _feeders_first(handlers):
    # The handlers in the order shutdown() winds them up: one that passes
    # records on to another (a MemoryHandler and its `target`) comes
    # before the handler it feeds, so what it still holds reaches a handler
    # that is open; otherwise the order of making is kept.
    fed_by = {}
    for handler in handlers:
        target = getattr(handler, 'target', None)
        if isinstance(target, Handler):
            fed_by.setdefault(id(target), []).append(handler)
    ordered, placed = [], set()

    def place(handler):
        if id(handler) not in placed:
            placed.add(id(handler))
            for feeder in fed_by.get(id(handler), ()):
                place(feeder)
            ordered.append(handler)

    for handler in handlers:
        place(handler)
    return ordered


def _destination_gone(handler, failure):
    # At exit a handler may write to a stream its owner has closed already
    # (the stream says so) or to a device or pipe that has gone away (an
    # OSError): such a handler has nowhere left to write, and that is no
    # fault of the program's.
    if isinstance(failure, OSError):
        return True
    stream = getattr(handler, 'stream', None)
    return bool(getattr(stream, 'closed', False))


def _wind_up_all(handlers):
    # Every handler is wound up, whatever the others do.  Failures of
    # handlers whose destination is gone are expected and dropped; the
    # first other failure is raised once all are done, while
    # raiseExceptions is set.
    unexpected = None
    for handler in _feeders_first(handlers):
        try:
            handler._wind_up()
        except Exception as failure:
            if unexpected is None and not _destination_gone(handler, failure):
                unexpected = failure
    if unexpected is not None and raiseExceptions:
        raise unexpected


def _retire_all_handlers():
    # Wind up every handler there is and forget them all, names included,
    # so that neither shutdown() nor getHandlerByName() finds them again
    # (a full dictConfig starts this way).
    with _registry_lock:
        found = _handler_book.take_all()
        _named_handlers.clear()
    _wind_up_all(found)


def shutdown():
    """Flush and close all handlers (run at exit)."""
    with _registry_lock:
        found = _handler_book.alive()
    _wind_up_all(found)


# --------------------------------------------------------------- loggers

class PlaceHolder:
    """Stands in Manager.loggerDict for a dotted name that has no logger
    yet, only loggers below it."""
    # It keeps nothing: a logger made for its name later finds the loggers
    # to take over as children by their names (see Manager._adopt).


class Manager:
    """Keeps the tree of loggers below a root."""

    def __init__(self, rootnode):
        self.root = rootnode
        self.disable = 0
        self.loggerDict = {}
        self.loggerClass = None

    def getLogger(self, name):
        """The logger called name, made (and put in the tree) if needed."""
        if not isinstance(name, str):
            raise TypeError('A logger name must be a string')
        with _registry_lock:
            known = self.loggerDict.get(name)
            if known is None or isinstance(known, PlaceHolder):
                known = self._grow(name, known is not None)
            return known

    def setLoggerClass(self, klass):
        _check_logger_class(klass)
        self.loggerClass = klass

    def _grow(self, name, had_placeholder):
        kind = self.loggerClass if self.loggerClass is not None else _logger_class
        made = kind(name)
        made.manager = self     # the class attribute names the default manager
        self.loggerDict[name] = made
        made.parent = self._hang(name)
        if had_placeholder:
            self._adopt(made)
        return made

    def _hang(self, name):
        # The nearest logger above name: try each dotted prefix, longest
        # first, marking the ones without a logger with a PlaceHolder.  A
        # name's leading dot starts no prefix.
        dots = [at for at, ch in enumerate(name) if ch == '.' and at]
        for at in reversed(dots):
            above = self.loggerDict.setdefault(name[:at], PlaceHolder())
            if not isinstance(above, PlaceHolder):
                return above
        return self.root

    def _adopt(self, made):
        # Loggers made earlier below this name hang from the logger that
        # was then nearest above it, which is made's parent now; they move
        # under made.  Those with a parent inside made's subtree stay.
        inside = made.name + '.'
        for entry in tuple(self.loggerDict.values()):
            if (isinstance(entry, Logger) and entry.parent is made.parent
                    and entry.name.startswith(inside)):
                entry.parent = made


# Finding who logged.  Frames of this file are passed over (the module
# functions, Logger's methods and LoggerAdapter all run here), and so are
# the frozen import machinery's, so that a stacklevel counts only the
# program's own calls, also while a module logs as it is imported.
_this_file = sys._getframe(0).f_code.co_filename
_package_dir = os.path.dirname(_this_file)
_IMPORT_MACHINERY = frozenset({
    '_frozen_importlib', '_frozen_importlib_external',
    '<frozen importlib._bootstrap>', '<frozen importlib._bootstrap_external>'})
# Setting this to None saves looking up the caller of every record.
_srcfile = os.path.normcase(_this_file)
_NO_CALLER = ('(unknown file)', 0, '(unknown function)', None)


def _program_frames(frame):
    # frame and those it was called from, without logging's and the
    # import machinery's.
    while frame is not None:
        filename = frame.f_code.co_filename
        if filename != _this_file and filename not in _IMPORT_MACHINERY:
            yield frame
        frame = frame.f_back


def _stack_text(frame):
    import traceback
    text = 'Stack (most recent call last):\n' + ''.join(traceback.format_stack(frame))
    return text.removesuffix('\n')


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
        if _srcfile:
            pathname, lineno, func, sinfo = self.findCaller(stack_info, stacklevel)
        else:
            pathname, lineno, func, sinfo = _NO_CALLER
        if isinstance(exc_info, BaseException):
            exc_info = (type(exc_info), exc_info, exc_info.__traceback__)
        elif exc_info and not isinstance(exc_info, tuple):
            exc_info = sys.exc_info()
        record = self.makeRecord(self.name, level, pathname, lineno, msg, args,
                                 exc_info, func, extra, sinfo)
        self.handle(record)

    def findCaller(self, stack_info=False, stacklevel=1):
        """(filename, line number, function name, stack text or None) of
        the code that logged: the stacklevel-th frame out from here that
        is not part of logging (the outermost one when the stack is not
        that deep)."""
        chosen = None
        for depth, frame in enumerate(_program_frames(sys._getframe(1)), 1):
            chosen = frame
            if depth >= stacklevel:
                break
        if chosen is None:
            return _NO_CALLER
        code = chosen.f_code
        return (code.co_filename, chosen.f_lineno, code.co_name,
                _stack_text(chosen) if stack_info else None)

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

    def _handlers_on_the_way(self):
        # Every handler a record from this logger meets: this logger's,
        # then each ancestor's while propagation lets it climb.
        node = self
        while node is not None:
            yield from tuple(node.handlers)
            node = node.parent if node.propagate else None

    def callHandlers(self, record):
        """Give the record to each handler from here up (while propagate
        holds) whose level it reaches; with none at all, to lastResort."""
        met_any = False
        for handler in self._handlers_on_the_way():
            met_any = True
            if record.levelno >= handler.level:
                handler.handle(record)
        if not met_any:
            _nowhere_to_go(self, record)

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
        return next(self._handlers_on_the_way(), None) is not None

    # -- the tree

    def getChild(self, suffix):
        """The logger named suffix below this one ('a'.getChild('b.c') is
        'a.b.c')."""
        if self.root is not self:
            suffix = self.name + '.' + suffix
        return self.manager.getLogger(suffix)

    def getChildren(self):
        """The set of loggers one name level below this one."""
        # A child's name is this name, a dot, and one more part without a
        # dot of its own; for the root, a name without any dot.
        prefix = '' if self is self.manager.root else self.name + '.'
        with _registry_lock:
            named = list(self.manager.loggerDict.items())
        return {item for name, item in named
                if isinstance(item, Logger) and name.startswith(prefix)
                and '.' not in name[len(prefix):]}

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
    # issubclass also refuses what is not a class at all, with TypeError.
    if not issubclass(klass, Logger):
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
    if name and name != root.name:
        return Logger.manager.getLogger(name)
    return root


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

# The keywords basicConfig takes.  Records go to ready-made `handlers`, to
# a file (`filename`, opened with `filemode`, `encoding` and `errors`) or
# to a `stream` (sys.stderr when nothing is said); `format`, `datefmt` and
# `style` make the formatter, `level` is the root's, `force` replaces
# what the root has.
_BASIC_KEYWORDS = ('filename', 'filemode', 'encoding', 'errors', 'stream',
                   'handlers', 'format', 'datefmt', 'style', 'level', 'force')


def _basic_call_fault(options):
    # What is wrong with a basicConfig call, as the text of its ValueError,
    # or None.  Two destinations at once are refused, and so is a keyword
    # outside _BASIC_KEYWORDS; 'filemode' counts as one of those beside
    # ready-made handlers, since no file is opened for it to apply to.
    ready_made = options.get('handlers') is not None
    if ready_made and ('stream' in options or 'filename' in options):
        return ("'stream' or 'filename' should not be specified "
                "together with 'handlers'")
    if 'stream' in options and 'filename' in options:
        return "'stream' and 'filename' should not be specified together"
    strangers = [key for key in options if key not in _BASIC_KEYWORDS
                 or (ready_made and key == 'filemode')]
    if strangers:
        return 'Unrecognised argument(s): %s' % ', '.join(strangers)
    return None


def _basic_handlers(options):
    # The handlers a checked basicConfig call installs.
    if options.get('handlers') is not None:
        return list(options['handlers'])
    if not options.get('filename'):
        return [StreamHandler(options.get('stream'))]
    mode = options.get('filemode', 'a')
    # A binary file takes no error handler.
    errors = None if 'b' in mode else options.get('errors', 'backslashreplace')
    return [FileHandler(options['filename'], mode,
                        encoding=options.get('encoding'), errors=errors)]


def basicConfig(**kwargs):
    """Give the root logger a handler and a formatter, unless it already
    has handlers (force=True removes and closes those first).

    Arguments: filename, filemode, stream or handlers (where records go),
    format, datefmt, style (how they look), level (of the root logger),
    encoding and errors (for the file).

    Keywords that do not fit (unknown ones, two destinations) are refused
    with ValueError whatever the root has.  The values are looked at only
    when the call acts, and a bad style, format or level is refused before
    anything is changed.
    """
    fault = _basic_call_fault(kwargs)
    if fault:
        raise ValueError(fault)
    with _registry_lock:
        if root.handlers and not kwargs.get('force'):
            return
        language = _language_for(kwargs.get('style', '%'))
        formatter = Formatter(kwargs.get('format', language.basic),
                              kwargs.get('datefmt'), language.mark)
        level = kwargs.get('level')
        if level is not None:
            level = _as_level(level)
        for old in tuple(root.handlers):
            root.removeHandler(old)
            old.close()
        for handler in _basic_handlers(kwargs):
            if handler.formatter is None:
                handler.setFormatter(formatter)
            root.addHandler(handler)
        if level is not None:
            root.setLevel(level)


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


def _warning_to_log(message, category, filename, lineno, file=None, line=None):
    # Stands in for warnings.showwarning while warnings are captured.  The
    # text warnings.formatwarning makes is logged as it is (no arguments,
    # so a '%' in it stays literal).  A caller naming a file of its own
    # gets the text written there, as showwarning would write it.
    import warnings
    text = warnings.formatwarning(message, category, filename, lineno, line)
    if file is None:
        # Captured warnings go where the logging configuration sends them;
        # with no handler anywhere on the way they are dropped instead of
        # reaching the last-resort handler, which is for the program's own
        # records.
        route = getLogger('py.warnings')
        if route.hasHandlers():
            route.warning(text)
    else:
        file.write(text)


# The showwarning that _warning_to_log displaced, while it is in place.
_shown_before_capture = None


def captureWarnings(capture):
    """With capture true, warnings go to the 'py.warnings' logger at
    WARNING; with it false, they are shown as before."""
    # Whether capture is on is read from warnings.showwarning itself, so a
    # program (or warnings.catch_warnings) that put another function there
    # meanwhile is neither undone by mistake nor left uncaptured.
    global _shown_before_capture
    import warnings
    current = warnings.showwarning
    if capture:
        if current is not _warning_to_log:
            _shown_before_capture = current
            warnings.showwarning = _warning_to_log
    else:
        if current is _warning_to_log and _shown_before_capture is not None:
            warnings.showwarning = _shown_before_capture
        _shown_before_capture = None


def _renew_locks_after_fork():
    # In a forked child, a lock held by another thread of the parent would
    # never be released: give the module and every handler a fresh one.
    global _registry_lock
    _registry_lock = threading.RLock()
    for handler in _handler_book.alive():
        if getattr(handler, 'lock', None) is not None:
            handler.createLock()


if hasattr(os, 'register_at_fork'):
    os.register_at_fork(after_in_child=_renew_locks_after_fork)

import atexit
atexit.register(shutdown)
del atexit
