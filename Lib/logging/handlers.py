"""More handlers: files that rotate by size or by time, a file watched for
being moved away, buffering in memory, and passing records through a queue
to another thread."""

# How this module is built
# ------------------------
# Rotating files: BaseRotatingHandler.emit() asks shouldRollover(record)
# and then doRollover() before writing.  Both rotating classes rename
# files through rotation_filename() (the namer hook) and rotate() (the
# rotator hook), and only ever roll over a regular file
# (BaseRotatingHandler._on_regular_file).  The timed handler keeps the
# next rollover moment in rolloverAt; backups carry the start of the
# period they cover, written with strftime(suffix), and old ones are
# recognised by reading that stamp back (see getFilesToDelete).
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

import logging
import os
import stat
import threading

__all__ = ['BaseRotatingHandler', 'RotatingFileHandler', 'TimedRotatingFileHandler',
           'WatchedFileHandler', 'BufferingHandler', 'MemoryHandler',
           'QueueHandler', 'QueueListener']

_DAY = 24 * 60 * 60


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

    def _on_regular_file(self):
        # A rollover moves the log aside by name, which is only right for a
        # regular file: a device such as /dev/null, a pipe or a socket is
        # never renamed or replaced.  The open stream's descriptor says
        # what is written to; with no stream (delay, or a stream without a
        # descriptor) the path does, and a path with nothing there yet
        # will be made a regular file.
        if self.stream is not None:
            try:
                return stat.S_ISREG(os.fstat(self.stream.fileno()).st_mode)
            except (AttributeError, OSError, ValueError):
                pass
        try:
            return stat.S_ISREG(os.stat(self.baseFilename).st_mode)
        except FileNotFoundError:
            return True
        except OSError:
            return False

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
            return
        try:
            os.rename(source, dest)
        except FileNotFoundError:
            # Nothing has been written under source yet: nothing to move.
            pass


class RotatingFileHandler(BaseRotatingHandler):
    """Starts a new file when the current one would reach maxBytes, keeping
    backupCount old ones as name.1 (newest) to name.N.  With maxBytes or
    backupCount 0 the file never rolls over."""

    def __init__(self, filename, mode='a', maxBytes=0, backupCount=0,
                 encoding=None, delay=False, errors=None):
        # The mode is the caller's to choose: 'w' empties the log once, when
        # the program starts; every rollover opens a fresh file anyway.
        BaseRotatingHandler.__init__(self, filename, mode, encoding=encoding,
                                     delay=delay, errors=errors)
        self.maxBytes = maxBytes
        self.backupCount = backupCount

    def _bytes_in_file(self):
        if self.stream is not None:
            return self.stream.tell()
        try:
            return os.stat(self.baseFilename).st_size
        except FileNotFoundError:
            return 0

    def _bytes_of(self, text):
        # The size text takes in the file: encoded as the stream encodes
        # (UTF-8 when no stream is open yet or its encoding is unknown).
        encoding = getattr(self.stream, 'encoding', None) or 'utf-8'
        try:
            return len(text.encode(encoding, 'replace'))
        except LookupError:
            return len(text.encode('utf-8', 'replace'))

    def shouldRollover(self, record):
        """Whether the file, with record written to it, would be maxBytes
        long or longer.

        Only a regular file that holds something rolls over: a record
        longer than maxBytes goes whole into a fresh file, and is not
        preceded by a rollover that would only push an empty file into the
        backups (and a real backup out of them).
        """
        if self.maxBytes <= 0 or self.backupCount <= 0:
            return False
        if not self._on_regular_file():
            return False
        used = self._bytes_in_file()
        if used == 0:
            return False
        coming = self._bytes_of(self.format(record) + self.terminator)
        return used + coming >= self.maxBytes

    def doRollover(self):
        """Shift the backups up by one and move the current file to .1."""
        self._release_file()
        if self.backupCount > 0:
            chain = [self.baseFilename]
            chain += [self.rotation_filename('%s.%d' % (self.baseFilename, n))
                      for n in range(1, self.backupCount + 1)]
            if os.path.exists(chain[-1]):
                os.remove(chain[-1])
            # Each file moves one place along, starting at the far end so
            # that every destination is free when it is reached.
            for place in range(len(chain) - 2, -1, -1):
                source, dest = chain[place], chain[place + 1]
                if place == 0:
                    self.rotate(source, dest)
                elif os.path.exists(source):
                    os.rename(source, dest)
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

# A moment whose stamp shows where a stamp sits in a backup's name
# (Saturday 2001-02-03 04:05:06).
_SAMPLE_MOMENT = (2001, 2, 3, 4, 5, 6, 5, 34, 0)


def _stamp_like(text, sample):
    # Whether text could be a stamp written with the suffix that made
    # sample: digits where sample has digits, letters where it has letters,
    # and the same other characters.
    if len(text) != len(sample):
        return False
    for got, want in zip(text, sample):
        if want in '0123456789':
            if got not in '0123456789':
                return False
        elif want.isalpha():
            if not got.isalpha():
                return False
        elif got != want:
            return False
    return True


class TimedRotatingFileHandler(BaseRotatingHandler):
    """Starts a new file at regular times: every `interval` seconds (when
    'S'), minutes ('M'), hours ('H') or days ('D'); at midnight, or at
    atTime, ('midnight'); or weekly on a weekday ('W0' Monday to 'W6').
    Backups are named with the start of the period they cover."""

    def __init__(self, filename, when='h', interval=1, backupCount=0,
                 encoding=None, delay=False, utc=False, atTime=None, errors=None):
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

    def _on_day(self, moment, parts, ahead, clock):
        # The moment `clock` seconds into the day `ahead` days after the day
        # of `moment` (whose time tuple is parts), on the handler's clock.
        # Local days are counted on the calendar, so a change of daylight
        # saving time in between leaves the time of day where it is.
        if self.utc:
            return moment - moment % _DAY + ahead * _DAY + clock
        import time
        return int(time.mktime((parts[0], parts[1], parts[2] + ahead, 0, 0, clock, 0, 0, -1)))

    def computeRollover(self, currentTime):
        """The moment of the first rollover after currentTime."""
        weekly = self.when.startswith('W')
        if not weekly and self.when != 'MIDNIGHT':
            return currentTime + self.interval
        # These rollovers fall at a time of day (atTime, or else the end of
        # the day), weekly ones only on day dayOfWeek.  The earliest such
        # moment after currentTime ends a first period of one day or week;
        # an interval of n days or weeks moves it n - 1 of them further.
        at = self.atTime
        clock = _DAY if at is None else (at.hour * 60 + at.minute) * 60 + at.second
        parts = self._time_tuple(currentTime)
        ahead = 0
        while (weekly and (parts[6] + ahead) % 7 != self.dayOfWeek
               or self._on_day(currentTime, parts, ahead, clock) <= currentTime):
            ahead += 1
        ahead += self.interval // _DAY - (7 if weekly else 1)
        return self._on_day(currentTime, parts, ahead, clock)

    def shouldRollover(self, record):
        """Whether the rollover moment has come (a special file such as
        /dev/null never rolls over)."""
        import time
        return int(time.time()) >= self.rolloverAt and self._on_regular_file()

    def _period_start(self):
        # Time tuple of the start of the period now ending; the backup is
        # named after it.  Whole days are counted back on the calendar.
        days, rest = divmod(self.interval, _DAY)
        if self.utc or rest:
            return self._time_tuple(self.rolloverAt - self.interval)
        import time
        end = time.localtime(self.rolloverAt)
        return time.localtime(time.mktime((end[0], end[1], end[2] - days, end[3], end[4],
                                           end[5], 0, 0, -1)))

    def getFilesToDelete(self):
        """Paths of the backups beyond the newest backupCount, oldest
        first."""
        import heapq
        import time
        folder = os.path.dirname(self.baseFilename)
        # A backup's name is the sample's name with another stamp in the
        # sample stamp's place; the namer, if any, is applied to both.
        sample = time.strftime(self.suffix, _SAMPLE_MOMENT)
        model = os.path.basename(self.rotation_filename(self.baseFilename + '.' + sample))
        place = model.rfind(sample)
        if place < 0:
            return []
        head, tail = model[:place], model[place + len(sample):]
        backups = []
        for name in os.listdir(folder):
            if len(name) == len(model) and name.startswith(head) and name.endswith(tail):
                stamp = name[place:place + len(sample)]
                if _stamp_like(stamp, sample):
                    backups.append((stamp, name))
        surplus = len(backups) - self.backupCount
        if surplus <= 0:
            return []
        return [os.path.join(folder, name) for _, name in heapq.nsmallest(surplus, backups)]

    def _path_shows_our_file(self):
        # Whether the file at the handler's path is the one its stream
        # writes to.  It is not when another process writing the same log
        # has rolled it over already: the stream then writes to that
        # process's backup, and the path names the fresh file it started.
        if self.stream is None:
            return True
        try:
            at_path = os.stat(self.baseFilename)
        except FileNotFoundError:
            return False
        try:
            ours = os.fstat(self.stream.fileno())
        except (AttributeError, OSError, ValueError):
            return True     # no descriptor to compare: take the path's word
        return os.path.samestat(at_path, ours)

    def doRollover(self):
        """Move the current file to the name of the period just ended,
        drop the oldest backups and set the next rollover moment.

        Nothing is moved when the file at the path is not the one this
        handler wrote (another process has rolled the log over), nor onto
        a backup that exists already: existing logs are never overwritten,
        and writing goes on in the file at the path, to be moved at a
        later rollover.
        """
        import time
        move = self._path_shows_our_file()
        self._release_file()
        now = int(time.time())
        stamp = time.strftime(self.suffix, self._period_start())
        backup = self.rotation_filename(self.baseFilename + '.' + stamp)
        if move and not os.path.exists(backup):
            self.rotate(self.baseFilename, backup)
        if self.backupCount > 0:
            for path in self.getFilesToDelete():
                os.remove(path)
        if not self.delay:
            self.stream = self._open_stream()
        self.rolloverAt = self.computeRollover(now)


class WatchedFileHandler(logging.FileHandler):
    """A file handler that reopens its file when the file at its path is no
    longer the one it has open (moved away or deleted, by logrotate say)."""

    def _moved_away(self):
        # Whether the path no longer names the file the stream writes to.
        try:
            at_path = os.stat(self.baseFilename)
        except FileNotFoundError:
            return True
        return not os.path.samestat(at_path, os.fstat(self.stream.fileno()))

    def reopenIfNeeded(self):
        """Reopen the file if the path now names another file or none."""
        # With no stream open, emit() opens the file at the path anyway.
        if self.stream is not None and self._moved_away():
            replaced = self.setStream(self._open_stream())
            replaced.close()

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

    def _wind_up(self):
        # At shutdown, closing alone: close() hands the buffer on or keeps
        # it as flushOnClose says.
        self.close()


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

    def _serve(self):
        # The thread's work.  Every item taken off the queue, the stop
        # marker too, is answered with task_done() once it has been dealt
        # with, on queues that count unfinished items (queue.Queue and
        # multiprocessing's JoinableQueue do; SimpleQueue does not), so that
        # a join() on the queue returns when everything has been handled.
        # A queue that cannot give an item (shut down, say) ends the work.
        answer = getattr(self.queue, 'task_done', None)
        while True:
            try:
                item = self.dequeue(True)
            except Exception:
                return
            try:
                if item is not None:
                    self.handle(item)
            finally:
                if answer is not None:
                    answer()
            if item is None:
                return

    def start(self):
        """Start the thread that passes records on."""
        if self._worker is not None:
            raise RuntimeError('Listener already started')
        self._worker = threading.Thread(target=self._serve, daemon=True)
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
