"""More handlers: files that rotate by size or by time, a file watched for
being moved away, buffering in memory, and passing records through a queue
to another thread."""

# How this module is built
# ------------------------
# Rotating files: BaseRotatingHandler.emit() asks shouldRollover(record)
# and then doRollover() before writing.  Both rotating classes rename
# files through rotation_filename() (the namer hook) and rotate() (the
# rotator hook).  The timed handler keeps the next rollover moment in
# rolloverAt; backups carry the start of the period they cover, written
# with strftime(suffix), and old ones are recognised by reading that
# stamp back (a pattern derived from the suffix, see _stamp_pattern).
#
# The clock is read through time as found in sys.modules at each call
# ("import time" inside the methods), so a program can substitute it.
#
# Buffering: BufferingHandler keeps records in `buffer` until
# shouldFlush(); MemoryHandler passes them on to a target handler.
#
# Queues: QueueHandler formats a record in the logging thread and puts a
# picklable copy on a queue; QueueListener runs a thread that takes
# records off the queue and hands them to its handlers until stop() puts
# the sentinel (None) on the queue.

import io
import logging
import os
import re
import threading

__all__ = ['BaseRotatingHandler', 'RotatingFileHandler', 'TimedRotatingFileHandler',
           'WatchedFileHandler', 'BufferingHandler', 'MemoryHandler',
           'QueueHandler', 'QueueListener']

_DAY = 24 * 60 * 60


def _is_special_file(path):
    # Something other than a regular file (such as /dev/null) never rotates.
    return os.path.exists(path) and not os.path.isfile(path)


class BaseRotatingHandler(logging.FileHandler):
    """A file handler that may switch to a fresh file before a record.

    Set `namer` to a callable to change the names of rotated files, and
    `rotator` to a callable (source, dest) to change how a file is moved
    aside.
    """

    namer = None
    rotator = None

    def __init__(self, filename, mode, encoding=None, delay=False, errors=None):
        logging.FileHandler.__init__(self, filename, mode=mode, encoding=encoding,
                                     delay=delay, errors=errors)

    def emit(self, record):
        try:
            if self.shouldRollover(record):
                self.doRollover()
        except Exception:
            self.handleError(record)
            return
        logging.FileHandler.emit(self, record)

    def rotation_filename(self, default_name):
        """The name a rotated file gets: default_name, passed through
        namer when one is set."""
        if callable(self.namer):
            return self.namer(default_name)
        return default_name

    def rotate(self, source, dest):
        """Move source to dest, by rotator when one is set."""
        if callable(self.rotator):
            self.rotator(source, dest)
        elif os.path.exists(source):
            os.rename(source, dest)


class RotatingFileHandler(BaseRotatingHandler):
    """Starts a new file when the current one would reach maxBytes, keeping
    backupCount old ones as name.1 (newest) to name.N."""

    def __init__(self, filename, mode='a', maxBytes=0, backupCount=0,
                 encoding=None, delay=False, errors=None):
        if maxBytes > 0:
            mode = 'a'    # 'w' would lose what the earlier run wrote
        if 'b' not in mode:
            encoding = io.text_encoding(encoding)
        BaseRotatingHandler.__init__(self, filename, mode, encoding=encoding,
                                     delay=delay, errors=errors)
        self.maxBytes = maxBytes
        self.backupCount = backupCount

    def shouldRollover(self, record):
        """Whether writing record would take a non-empty file to maxBytes."""
        if self.maxBytes <= 0:
            return False
        if self.stream is None:
            self.stream = self._open_stream()
        size = self.stream.tell()
        if not size:
            return False
        if size + len(self.format(record)) + 1 < self.maxBytes:
            return False
        return not _is_special_file(self.baseFilename)

    def doRollover(self):
        """Shift the backups up by one and move the current file to .1."""
        if self.stream:
            self.stream.close()
            self.stream = None
        if self.backupCount > 0:
            backup = lambda n: self.rotation_filename('%s.%d' % (self.baseFilename, n))
            for n in range(self.backupCount - 1, 0, -1):
                older, newer = backup(n), backup(n + 1)
                if os.path.exists(older):
                    if os.path.exists(newer):
                        os.remove(newer)
                    os.rename(older, newer)
            first = backup(1)
            if os.path.exists(first):
                os.remove(first)
            self.rotate(self.baseFilename, first)
        if not self.delay:
            self.stream = self._open_stream()


# when -> (seconds in one unit, strftime suffix of the backups)
_PERIODS = {
    'S': (1, '%Y-%m-%d_%H-%M-%S'),
    'M': (60, '%Y-%m-%d_%H-%M'),
    'H': (60 * 60, '%Y-%m-%d_%H'),
    'D': (_DAY, '%Y-%m-%d'),
    'MIDNIGHT': (_DAY, '%Y-%m-%d'),
}


class TimedRotatingFileHandler(BaseRotatingHandler):
    """Starts a new file at regular times: every `interval` seconds (when
    'S'), minutes ('M'), hours ('H') or days ('D'); at midnight, or at
    atTime, ('midnight'); or weekly on a weekday ('W0' Monday to 'W6').
    Backups are named with the start of the period they cover."""

    def __init__(self, filename, when='h', interval=1, backupCount=0,
                 encoding=None, delay=False, utc=False, atTime=None, errors=None):
        encoding = io.text_encoding(encoding)
        BaseRotatingHandler.__init__(self, filename, 'a', encoding=encoding,
                                     delay=delay, errors=errors)
        self.when = when.upper()
        self.backupCount = backupCount
        self.utc = utc
        self.atTime = atTime
        if self.when.startswith('W'):
            if len(self.when) != 2:
                raise ValueError('You must specify a day for weekly rollover '
                                 'from 0 to 6 (0 is Monday): %s' % self.when)
            if not '0' <= self.when[1] <= '6':
                raise ValueError('Invalid day specified for weekly rollover: %s' % self.when)
            self.dayOfWeek = int(self.when[1])
            unit, self.suffix = 7 * _DAY, '%Y-%m-%d'
        elif self.when in _PERIODS:
            unit, self.suffix = _PERIODS[self.when]
        else:
            raise ValueError('Invalid rollover interval specified: %s' % self.when)
        self.interval = unit * interval
        import time
        if os.path.exists(self.baseFilename):
            start = int(os.stat(self.baseFilename).st_mtime)
        else:
            start = int(time.time())
        self.rolloverAt = self.computeRollover(start)

    def _time_tuple(self, moment):
        import time
        return time.gmtime(moment) if self.utc else time.localtime(moment)

    def computeRollover(self, currentTime):
        """The moment of the first rollover after currentTime."""
        if self.when != 'MIDNIGHT' and not self.when.startswith('W'):
            return currentTime + self.interval
        parts = self._time_tuple(currentTime)
        now_in_day = (parts[3] * 60 + parts[4]) * 60 + parts[5]
        at = self.atTime
        target = _DAY if at is None else (at.hour * 60 + at.minute) * 60 + at.second
        wait = target - now_in_day
        weekday = parts[6]
        if wait <= 0:
            # Today's moment has passed: tomorrow's.
            wait += _DAY
            weekday = (weekday + 1) % 7
        if self.when.startswith('W'):
            wait += (self.dayOfWeek - weekday) % 7 * _DAY
        else:
            wait += self.interval - _DAY
        result = currentTime + wait
        if not self.utc:
            # Across a change of daylight saving time the wall-clock moment
            # is an hour nearer or further.
            dst_now = parts[-1]
            dst_then = self._time_tuple(result)[-1]
            if dst_now != dst_then:
                result += 3600 if dst_now else -3600
        return result

    def shouldRollover(self, record):
        """Whether the rollover moment has come."""
        import time
        now = int(time.time())
        if now < self.rolloverAt:
            return False
        if _is_special_file(self.baseFilename):
            self.rolloverAt = self.computeRollover(now)
            return False
        return True

    def _stamp_pattern(self):
        # A pattern matching the text strftime(suffix) makes, for finding
        # the backups among the files beside the log.
        numbers = {'Y': r'\d{4}', 'j': r'\d{3}'}
        pieces = []
        for literal, code in re.findall(r'([^%]*)(?:%(.))?', self.suffix):
            pieces.append(re.escape(literal))
            if code:
                pieces.append(numbers.get(code, r'\d\d' if code in 'mdHMSyUW' else '.+?'))
        return re.compile(r'(?<!\d)' + ''.join(pieces) + r'(?!\d)', re.ASCII)

    def getFilesToDelete(self):
        """Paths of the backups beyond the newest backupCount, oldest
        first."""
        folder, base = os.path.split(self.baseFilename)
        stamp = self._stamp_pattern()
        found = []
        for name in os.listdir(folder):
            if not name.startswith(base) and self.namer is None:
                continue
            for match in stamp.finditer(name):
                written = self.rotation_filename(self.baseFilename + '.' + match.group())
                if os.path.basename(written) == name:
                    found.append((match.group(), name))
                    break
        found.sort()
        if len(found) <= self.backupCount:
            return []
        return [os.path.join(folder, name) for _, name in found[:len(found) - self.backupCount]]

    def doRollover(self):
        """Move the current file to the name of the period just ended,
        drop the oldest backups and set the next rollover moment."""
        import time
        if self.stream:
            self.stream.close()
            self.stream = None
        now = int(time.time())
        began = self.rolloverAt - self.interval
        parts = self._time_tuple(began)
        if not self.utc:
            dst_now = self._time_tuple(now)[-1]
            if dst_now != parts[-1]:
                parts = self._time_tuple(began + (3600 if dst_now else -3600))
        backup = self.rotation_filename(self.baseFilename + '.' + time.strftime(self.suffix, parts))
        if not os.path.exists(backup):
            self.rotate(self.baseFilename, backup)
        if self.backupCount > 0:
            for path in self.getFilesToDelete():
                os.remove(path)
        if not self.delay:
            self.stream = self._open_stream()
        upcoming = self.computeRollover(now)
        while upcoming <= now:
            upcoming += self.interval
        self.rolloverAt = upcoming


class WatchedFileHandler(logging.FileHandler):
    """A file handler that reopens its file when the file at its path is no
    longer the one it has open (moved away or deleted, by logrotate say)."""

    def __init__(self, filename, mode='a', encoding=None, delay=False, errors=None):
        if 'b' not in mode:
            encoding = io.text_encoding(encoding)
        self._identity = None
        logging.FileHandler.__init__(self, filename, mode=mode, encoding=encoding,
                                     delay=delay, errors=errors)

    def _open_stream(self):
        stream = logging.FileHandler._open_stream(self)
        info = os.fstat(stream.fileno())
        self._identity = (info.st_dev, info.st_ino)
        return stream

    def reopenIfNeeded(self):
        """Reopen the file if the path now names another file or none."""
        if self.stream is None:
            return
        try:
            info = os.stat(self.baseFilename)
            if (info.st_dev, info.st_ino) == self._identity:
                return
        except FileNotFoundError:
            pass
        self.stream.flush()
        self.stream.close()
        self.stream = None
        self.stream = self._open_stream()

    def emit(self, record):
        try:
            self.reopenIfNeeded()
        except Exception:
            self.handleError(record)
            return
        logging.FileHandler.emit(self, record)


class BufferingHandler(logging.Handler):
    """Keeps records in `buffer`; flush() (here: simply emptying it) runs
    when shouldFlush() says so, by default when capacity is reached."""

    def __init__(self, capacity):
        logging.Handler.__init__(self)
        self.capacity = capacity
        self.buffer = []

    def shouldFlush(self, record):
        return len(self.buffer) >= self.capacity

    def emit(self, record):
        self.buffer.append(record)
        if self.shouldFlush(record):
            self.flush()

    def flush(self):
        self.acquire()
        try:
            self.buffer.clear()
        finally:
            self.release()

    def close(self):
        try:
            self.flush()
        finally:
            logging.Handler.close(self)


class MemoryHandler(BufferingHandler):
    """Buffers records and passes them to `target` when the buffer is full
    or a record of flushLevel or above arrives (and, if flushOnClose, when
    closed)."""

    def __init__(self, capacity, flushLevel=logging.ERROR, target=None, flushOnClose=True):
        BufferingHandler.__init__(self, capacity)
        self.flushLevel = flushLevel
        self.target = target
        self.flushOnClose = flushOnClose

    def shouldFlush(self, record):
        return len(self.buffer) >= self.capacity or record.levelno >= self.flushLevel

    def setTarget(self, target):
        self.acquire()
        try:
            self.target = target
        finally:
            self.release()

    def flush(self):
        """Hand the buffered records to the target and empty the buffer;
        without a target the records stay."""
        self.acquire()
        try:
            if self.target:
                for record in self.buffer:
                    self.target.handle(record)
                self.buffer.clear()
        finally:
            self.release()

    def close(self):
        try:
            if self.flushOnClose:
                self.flush()
        finally:
            self.acquire()
            try:
                self.target = None
                logging.Handler.close(self)
            finally:
                self.release()


class QueueHandler(logging.Handler):
    """Puts records on a queue, for a QueueListener (or any consumer) in
    another thread or process.  `listener` is set by dictConfig."""

    def __init__(self, queue):
        logging.Handler.__init__(self)
        self.queue = queue
        self.listener = None

    def enqueue(self, record):
        self.queue.put_nowait(record)

    def prepare(self, record):
        """A copy of record whose msg and message hold the formatted text,
        with args, exc_info, exc_text and stack_info cleared (the text has
        them), so that it pickles."""
        import copy
        text = self.format(record)
        record = copy.copy(record)
        record.message = text
        record.msg = text
        record.args = None
        record.exc_info = None
        record.exc_text = None
        record.stack_info = None
        return record

    def emit(self, record):
        try:
            self.enqueue(self.prepare(record))
        except Exception:
            self.handleError(record)


class QueueListener:
    """Takes records off a queue in a thread of its own and passes them to
    handlers (only those whose level they reach, if
    respect_handler_level).  Usable as a context manager: started on
    entry, stopped on exit."""

    def __init__(self, queue, *handlers, respect_handler_level=False):
        self.queue = queue
        self.handlers = handlers
        self.respect_handler_level = respect_handler_level
        self._worker = None

    def dequeue(self, block):
        return self.queue.get(block)

    def prepare(self, record):
        """The record to hand on; as it came, here."""
        return record

    def handle(self, record):
        record = self.prepare(record)
        for handler in self.handlers:
            if self.respect_handler_level and record.levelno < handler.level:
                continue
            handler.handle(record)

    def enqueue_sentinel(self):
        """Put the stop marker (None) on the queue."""
        self.queue.put_nowait(None)

    def _drain(self):
        # The thread's work: hand on records until the stop marker.
        done = getattr(self.queue, 'task_done', None)
        while True:
            try:
                record = self.dequeue(True)
            except Exception:
                break
            try:
                if record is None:
                    break
                self.handle(record)
            finally:
                if done is not None:
                    done()

    def start(self):
        """Start the thread that passes records on."""
        if self._worker is not None:
            raise RuntimeError('Listener already started')
        self._worker = threading.Thread(target=self._drain, daemon=True)
        self._worker.start()

    def stop(self):
        """Ask the thread to finish the records queued so far, and wait."""
        worker = self._worker
        if worker is not None:
            self.enqueue_sentinel()
            worker.join()
            self._worker = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
