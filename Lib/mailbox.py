"""Access on-disk mailboxes and the messages stored in them.

Each mailbox class handles one storage format and behaves like a mapping
from keys to messages.  The message classes extend email.message.Message
with what a format keeps beside the headers and body: flags, sequences,
labels and the like.
"""

# How this module is put together
# -------------------------------
# Mailbox is the mapping front: every container operation is written once
# in terms of a small set of per-format primitives (add, remove,
# __setitem__, iterkeys, get_message, get_bytes, get_file, __contains__,
# __len__).
#
# Directory formats keep nothing in memory that the file system does not
# also say.  Maildir lists new/ and cur/ whenever keys or the length
# are asked for; it keeps the last listing only to find a key's file, and
# lists again when that file is no longer where it was seen.  MH lists its
# directory on each call and keeps sequences only in the .mh_sequences file.
#
# The one-file formats (mbox, MMDF, Babyl) share _FileBox.  On first need
# it reads the file into a _Ledger: each key (0, 1, 2, ...) maps to the
# byte range of the message's whole record, or to the content written in
# its place at the next rewrite.  Whether a rewrite is due is read off the
# ledger itself (a record removed or replaced); how much needs an fsync is
# the distance between its recorded and its durable size.  add() appends a
# record at once, after taking in records other programs appended; flush()
# writes all records into a new file beside the old one, locks it if the
# old one was locked, and renames it over.  A format gives _records()
# (where records lie in a file), _wrap()/_unwrap() (a record's framing),
# _entry() (a message to the content stored in a record, given the record
# it replaces so that a plain message keeps that record's envelope or
# labels) and _file_head().
#
# Mailbox messages come into being in __new__, which copies or parses the
# source into a plain email message and gives it the requested class;
# __init__ then adds the format state, one dict in _format_state.
# Converting one kind into another goes through _TRANSLATE, keyed by the
# (source, target) _kind.  _carry() gives just the format state of any
# message (for formats whose state lives outside the headers), so adding a
# message never copies it.
#
# Locking (_Hold) takes flock, then lockf, then a dot-lock file made by
# linking a scratch file to PATH.lock; any refusal becomes
# ExternalClashError.

import contextlib
import copy
import email
import email.message
import errno
import functools
import io
import itertools
import os
import re
import socket
import stat
import time
import warnings

try:
    import fcntl
except ImportError:
    fcntl = None

__all__ = ["Mailbox", "Maildir", "mbox", "MH", "Babyl", "MMDF",
           "Message", "MaildirMessage", "mboxMessage", "MHMessage",
           "BabylMessage", "MMDFMessage", "Error", "NoSuchMailboxError",
           "NotEmptyError", "ExternalClashError", "FormatError"]


class Error(Exception):
    """Base class of this module's exceptions."""


class NoSuchMailboxError(Error):
    """The mailbox was expected to exist and does not."""


class NotEmptyError(Error):
    """A folder still holds messages and cannot be removed."""


class ExternalClashError(Error):
    """Another program holds the mailbox, or changed it under us."""


class FormatError(Error):
    """The mailbox's data could not be understood."""


# ---------------------------------------------------------------------------
# Turning the accepted kinds of message into bytes

def _to_bytes(message, envelope):
    """Return (data, from_text) for any message add() accepts.

    *data* has "\\n" line ends.  With *envelope* true, a leading "From "
    line (or an email message's unixfrom) is taken off and returned as
    *from_text* without its "From " prefix; otherwise *from_text* is None.
    """
    from_text = None
    if isinstance(message, email.message.Message):
        data = message.as_bytes()
        if envelope:
            line = message.get_unixfrom()
            if line:
                from_text = line[5:] if line.startswith("From ") else line
    else:
        if isinstance(message, (bytes, bytearray, memoryview)):
            data = bytes(message)
        elif isinstance(message, str):
            try:
                data = message.encode("ascii")
            except UnicodeEncodeError:
                raise ValueError("str messages are stored as ASCII; encode "
                                 "non-ASCII text into bytes first") from None
        elif hasattr(message, "read"):
            data = message.read()
            if isinstance(data, str):
                # Named after the first caller outside this file, however
                # deep the format's add() or __setitem__ calls us.
                warnings.warn("messages read from text-mode files are "
                              "deprecated; open the file in binary mode",
                              DeprecationWarning,
                              skip_file_prefixes=(__file__,))
                data = data.encode("ascii")
        else:
            raise TypeError("cannot make a message from %s"
                            % type(message).__name__)
        if envelope and data.startswith(b"From "):
            cut = data.find(b"\n")
            if cut < 0:
                cut = len(data)
            from_text = data[5:cut].rstrip(b"\r").decode("utf-8",
                                                        "surrogateescape")
            data = data[cut + 1:]
    if b"\r" in data:
        data = data.replace(b"\r\n", b"\n")
    return data, from_text


# ---------------------------------------------------------------------------
# Locking

_BUSY = {errno.EAGAIN, errno.EACCES, errno.EWOULDBLOCK}
_NO_LINKS = {errno.EPERM, errno.ENOSYS, errno.EXDEV, errno.EOPNOTSUPP}


def _host_label():
    try:
        name = socket.gethostname()
    except OSError:
        name = "localhost"
    # Maildir names and scratch files must not hold "/" or ":".
    return name.replace("/", "\\057").replace(":", "\\072")


def _take_dot_lock(path):
    target = path + ".lock"
    scratch = "%s.%s.%d.%s.part" % (path, _host_label(), os.getpid(),
                                    os.urandom(4).hex())
    os.close(os.open(scratch, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
    try:
        try:
            os.link(scratch, target)
        except FileExistsError:
            raise ExternalClashError("dot lock held: %s" % target) from None
        except OSError as exc:
            if exc.errno not in _NO_LINKS:
                raise
            # No hard links here: an exclusive create does the same job.
            try:
                os.close(os.open(target,
                                 os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
            except FileExistsError:
                raise ExternalClashError("dot lock held: %s"
                                         % target) from None
    finally:
        os.unlink(scratch)


def _file_locks(fh, path, take):
    """Take (or with take false, drop) flock and lockf on *fh*."""
    if fcntl is None:
        return
    fd = fh.fileno()
    if not take:
        fcntl.lockf(fd, fcntl.LOCK_UN)
        fcntl.flock(fd, fcntl.LOCK_UN)
        return
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as exc:
        if exc.errno in _BUSY:
            raise ExternalClashError("lock held on %s" % path) from None
        raise
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as exc:
        # A file opened read-only cannot carry a write lock; flock is
        # enough for it.
        if exc.errno == errno.EBADF:
            return
        fcntl.flock(fd, fcntl.LOCK_UN)
        if exc.errno in _BUSY:
            raise ExternalClashError("lock held on %s" % path) from None
        raise


class _Hold:
    """The locks one mailbox object holds on *path* through the open file
    *fh*: flock and lockf on the file, then the PATH.lock dot file."""

    def __init__(self, fh, path):
        _file_locks(fh, path, True)
        try:
            _take_dot_lock(path)
        except BaseException:
            _file_locks(fh, path, False)
            raise
        self.fh = fh
        self.path = path

    def release(self):
        try:
            _file_locks(self.fh, self.path, False)
        finally:
            with contextlib.suppress(FileNotFoundError):
                os.remove(self.path + ".lock")


# ---------------------------------------------------------------------------
# The mapping front

_NOTHING = object()


class Mailbox:
    """A collection of messages; subclasses give the storage format."""

    def __init__(self, path, factory=None, create=True):
        self._path = os.path.abspath(os.path.expanduser(path))
        self._factory = factory

    def add(self, message):
        """Store *message* and return its new key."""
        raise NotImplementedError("add is provided by each format")

    def remove(self, key):
        """Delete the message under *key* (KeyError when there is none)."""
        raise NotImplementedError("remove is provided by each format")

    def __delitem__(self, key):
        self.remove(key)

    def discard(self, key):
        """Delete the message under *key* if there is one."""
        try:
            self.remove(key)
        except KeyError:
            pass

    def __setitem__(self, key, message):
        raise NotImplementedError("__setitem__ is provided by each format")

    def iterkeys(self):
        """Iterate over the keys."""
        raise NotImplementedError("iterkeys is provided by each format")

    def keys(self):
        return list(self.iterkeys())

    def _still_there(self):
        """(key, message) for each listed key; a message removed between
        listing the keys and reading it is passed over."""
        for key in self.iterkeys():
            try:
                message = self[key]
            except KeyError:
                pass
            else:
                yield key, message

    def itervalues(self):
        """Iterate over the messages (through the factory, if any)."""
        return (message for key, message in self._still_there())

    def __iter__(self):
        return self.itervalues()

    def values(self):
        return list(self.itervalues())

    def iteritems(self):
        """Iterate over (key, message) pairs."""
        return self._still_there()

    def items(self):
        return list(self.iteritems())

    def get(self, key, default=None):
        try:
            return self[key]
        except KeyError:
            return default

    def __getitem__(self, key):
        if self._factory is None:
            return self.get_message(key)
        fh = self.get_file(key)
        try:
            return self._factory(fh)
        finally:
            fh.close()

    def get_message(self, key):
        """The message under *key* as this format's Message subclass."""
        raise NotImplementedError("get_message is provided by each format")

    def get_bytes(self, key):
        """The message under *key* as bytes."""
        raise NotImplementedError("get_bytes is provided by each format")

    def get_string(self, key):
        """The message under *key* as text, through email.message."""
        return email.message_from_bytes(self.get_bytes(key)).as_string()

    def get_file(self, key):
        """A binary file-like object reading the message under *key*."""
        raise NotImplementedError("get_file is provided by each format")

    def __contains__(self, key):
        raise NotImplementedError("__contains__ is provided by each format")

    def __len__(self):
        raise NotImplementedError("__len__ is provided by each format")

    def clear(self):
        """Delete every message."""
        for key in self.keys():
            self.discard(key)

    def pop(self, key, default=None):
        """Return the message under *key*, removing it from the mailbox;
        *default* when no message has that key."""
        try:
            item = self[key]
        except KeyError:
            return default
        self.discard(key)
        return item

    def popitem(self):
        """Return a (key, message) pair for one message, chosen by the
        mailbox, and remove that message; KeyError when it is empty."""
        key = next(iter(self.iterkeys()), _NOTHING)
        if key is _NOTHING:
            raise KeyError("the mailbox is empty")
        return key, self.pop(key)

    def update(self, arg=None):
        """Replace the messages under existing keys from a mapping or an
        iterable of (key, message) pairs.  Every key is checked first; when
        some are missing the others are still replaced and KeyError names
        the missing ones."""
        if arg is None:
            return
        if hasattr(arg, "keys"):
            pairs = [(key, arg[key]) for key in arg.keys()]
        else:
            pairs = list(arg)
        missing = [key for key, message in pairs if key not in self]
        for key, message in pairs:
            if key not in missing:
                self[key] = message
        if missing:
            raise KeyError("not in the mailbox: %s"
                           % ", ".join(map(repr, missing)))

    def flush(self):
        """Write pending changes to the file system."""
        raise NotImplementedError("flush is provided by each format")

    def lock(self):
        """Take an exclusive advisory lock on the mailbox."""
        raise NotImplementedError("lock is provided by each format")

    def unlock(self):
        """Give up the lock taken by lock()."""
        raise NotImplementedError("unlock is provided by each format")

    def close(self):
        """Flush, unlock and let go of open files."""
        raise NotImplementedError("close is provided by each format")

    @classmethod
    def __class_getitem__(cls, item):
        import types
        return types.GenericAlias(cls, item)


# ---------------------------------------------------------------------------
# Maildir

_DAY_AND_HALF = 36 * 60 * 60


def _touch(path):
    """Make *path* an empty file only its owner may read, unless it
    exists already."""
    with open(path, "ab", opener=lambda name, flags: os.open(name, flags,
                                                              0o600)):
        pass


def _maildir_name():
    """A name for a new message file, unique across hosts and processes."""
    now = time.time()
    whole = int(now)
    return "%d.M%dP%dR%s.%s" % (whole, int((now - whole) * 1e6),
                                os.getpid(), os.urandom(4).hex(),
                                _host_label())


class Maildir(Mailbox):
    """A Maildir directory: one file per message in new/ or cur/."""

    colon = ":"

    def __init__(self, dirname, factory=None, create=True):
        super().__init__(dirname, factory, create)
        if not os.path.exists(self._path):
            if not create:
                raise NoSuchMailboxError(self._path)
            # The mailbox directory itself ("") first, then its parts.
            for part in ("", "cur", "new", "tmp"):
                os.mkdir(os.path.join(self._path, part), 0o700)
        # What the latest listing of new/ and cur/ found: key -> (subdir,
        # file name).  Keys and length list the directories afresh; this
        # table only saves a listing when the file of a key being looked
        # up is still where it was last seen.
        self._where = {}

    # -- finding message files

    def _list_messages(self):
        found = {}
        for sub in ("new", "cur"):
            for name in os.listdir(os.path.join(self._path, sub)):
                if not name.startswith("."):
                    found[name.partition(self.colon)[0]] = (sub, name)
        self._where = found
        return found

    def _resolve(self, key):
        """(subdir, file name) of *key*'s message as it is on disk now.
        Another mail program may have moved it from new/ to cur/ or
        changed its flags since we last looked."""
        spot = self._where.get(key)
        if spot is None or not os.path.isfile(self._full(spot)):
            spot = self._list_messages().get(key)
            if spot is None:
                raise KeyError(key)
        return spot

    def _full(self, spot):
        return os.path.join(self._path, *spot)

    def _reader(self, key):
        """(open binary file, spot) for *key*'s message."""
        spot = self._resolve(key)
        try:
            return open(self._full(spot), "rb"), spot
        except FileNotFoundError:
            raise KeyError(key) from None

    # -- writing

    def _write_scratch(self, message):
        """Write *message* into tmp/ and return (unique name, path)."""
        data = _to_bytes(message, False)[0]
        for attempt in range(8):
            unique = _maildir_name()
            scratch = os.path.join(self._path, "tmp", unique)
            try:
                fd = os.open(scratch, os.O_WRONLY | os.O_CREAT | os.O_EXCL,
                             0o600)
            except FileExistsError:
                continue
            break
        else:
            raise ExternalClashError("could not make a unique file in %s"
                                     % os.path.join(self._path, "tmp"))
        try:
            with open(fd, "wb") as out:
                out.write(data)
                out.flush()
                os.fsync(out.fileno())
        except BaseException:
            os.remove(scratch)
            raise
        return unique, scratch

    def _placement(self, message, unique, fallback):
        """(subdir, file name, date or None) for storing *message*."""
        state = _carry(message, MaildirMessage)
        if state is None:
            sub, suffix = fallback
            date = None
        else:
            sub = state.get_subdir()
            info = state.get_info()
            suffix = self.colon + info if info else ""
            date = state.get_date() if isinstance(message,
                                                  MaildirMessage) else None
        return sub, unique + suffix, date

    def add(self, message):
        unique, scratch = self._write_scratch(message)
        try:
            sub, name, date = self._placement(message, unique, ("new", ""))
            target = os.path.join(self._path, sub, name)
            try:
                os.link(scratch, target)
            except FileExistsError:
                raise ExternalClashError("%s is taken by another message"
                                         % target) from None
            except OSError as exc:
                if exc.errno not in _NO_LINKS:
                    raise
                os.rename(scratch, target)
        finally:
            if os.path.exists(scratch):
                os.remove(scratch)
        if date is not None:
            os.utime(target, (os.path.getatime(target), date))
        self._where[unique] = (sub, name)
        return unique

    def remove(self, key):
        spot = self._resolve(key)
        try:
            os.remove(self._full(spot))
        except FileNotFoundError:
            raise KeyError(key) from None
        self._where.pop(key, None)

    def __setitem__(self, key, message):
        old = self._resolve(key)
        # Used when the replacement is not a mailbox Message (bytes, text,
        # a file or a plain email message): it stays where the old one was,
        # with the same flags.  A mailbox Message brings its own state.
        keep = (old[0], old[1][len(key):])
        unique, scratch = self._write_scratch(message)
        try:
            sub, name, date = self._placement(message, key, keep)
            target = os.path.join(self._path, sub, name)
            os.replace(scratch, target)
        except BaseException:
            if os.path.exists(scratch):
                os.remove(scratch)
            raise
        if (sub, name) != old:
            os.remove(self._full(old))
        if date is not None:
            os.utime(target, (os.path.getatime(target), date))
        self._where[key] = (sub, name)

    # -- reading

    def get_message(self, key):
        fh, (sub, name) = self._reader(key)
        with fh:
            data = fh.read()
            mtime = os.fstat(fh.fileno()).st_mtime
        msg = MaildirMessage(data)
        msg.set_subdir(sub)
        if self.colon in name:
            msg.set_info(name.partition(self.colon)[2])
        msg.set_date(mtime)
        return msg

    def get_bytes(self, key):
        with self._reader(key)[0] as fh:
            return fh.read()

    def get_file(self, key):
        return self._reader(key)[0]

    def iterkeys(self):
        yield from sorted(self._list_messages())

    def __contains__(self, key):
        try:
            self._resolve(key)
        except KeyError:
            return False
        return True

    def __len__(self):
        return len(self._list_messages())

    # -- flags and info kept in the file name

    def get_info(self, key):
        """The info part of *key*'s file name ("" when there is none)."""
        return self._resolve(key)[1].partition(self.colon)[2]

    def set_info(self, key, info):
        """Rename *key*'s file to carry *info*."""
        if not isinstance(info, str):
            raise TypeError("Maildir info is a str, got %s"
                            % type(info).__name__)
        sub, name = old = self._resolve(key)
        new = (sub, key + self.colon + info if info else key)
        if new != old:
            os.rename(self._full(old), self._full(new))
            self._where[key] = new

    def get_flags(self, key):
        info = self.get_info(key)
        return info[2:] if info.startswith("2,") else ""

    def set_flags(self, key, flags):
        self.set_info(key, "2," + "".join(sorted(set(flags))))

    def add_flag(self, key, flag):
        self.set_flags(key, self.get_flags(key) + flag)

    def remove_flag(self, key, flag):
        flags = self.get_flags(key)
        if flags:
            self.set_flags(key, "".join(c for c in flags if c not in flag))

    # -- nothing is held open, so these have nothing to do

    def flush(self):
        pass

    def lock(self):
        pass

    def unlock(self):
        pass

    def close(self):
        pass

    # -- folders: sub-mailboxes named ".NAME"

    def list_folders(self):
        with os.scandir(self._path) as entries:
            names = [entry.name[1:] for entry in entries
                     if entry.name.startswith(".") and entry.is_dir()]
        return sorted(names)

    def get_folder(self, folder):
        return Maildir(os.path.join(self._path, "." + folder),
                       factory=self._factory, create=False)

    def add_folder(self, folder):
        box = Maildir(os.path.join(self._path, "." + folder),
                      factory=self._factory)
        # An empty "maildirfolder" file marks a sub-folder for other mail
        # programs.
        _touch(os.path.join(box._path, "maildirfolder"))
        return box

    def remove_folder(self, folder):
        top = os.path.join(self._path, "." + folder)
        if len(Maildir(top, create=False)):
            raise NotEmptyError("folder holds messages: %s" % folder)
        # Only what a Maildir folder is made of goes: the files in tmp/,
        # new/ and cur/, those directories and the marker file.  Anything
        # else left in the folder makes the final rmdir fail, keeping it.
        for sub in ("tmp", "new", "cur"):
            part = os.path.join(top, sub)
            with os.scandir(part) as entries:
                for entry in entries:
                    if not entry.is_dir(follow_symlinks=False):
                        os.remove(entry.path)
            os.rmdir(part)
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(top, "maildirfolder"))
        os.rmdir(top)

    def clean(self):
        """Delete files in tmp/ not accessed for 36 hours."""
        scratch = os.path.join(self._path, "tmp")
        now = time.time()
        for name in os.listdir(scratch):
            path = os.path.join(scratch, name)
            if now - os.path.getatime(path) > _DAY_AND_HALF:
                os.remove(path)


# ---------------------------------------------------------------------------
# One-file formats

def _open_store(path, create):
    """Open a one-file mailbox for reading and writing (creating the file
    when *create* is true).  A file we may read but not write is opened
    read-only, so that it can still be browsed."""
    flags = os.O_RDWR | (os.O_CREAT if create else 0)
    try:
        fd = os.open(path, flags, 0o666)
    except FileNotFoundError:
        if create:
            raise
        raise NoSuchMailboxError(path) from None
    except PermissionError as refused:
        try:
            fd = os.open(path, os.O_RDONLY)
        except FileNotFoundError:
            raise refused from None
        return open(fd, "rb")
    return open(fd, "rb+")


class _Ledger:
    """What one mailbox object knows about its file.

    *places* maps each key to the (start, stop) byte range of the message's
    whole record in the file, or to the content bytes that replace it at
    the next rewrite.  *in_file* counts the records the file holds for us,
    so a removal shows as fewer places than records.  *identity* and *size*
    describe the file as we last read or wrote it; *durable* is how much of
    it is known to be on disk.  *numbers* hands out keys for new records.
    """

    def __init__(self, places, numbers, info):
        self.places = places
        self.numbers = numbers
        self.in_file = len(places)
        self.identity = (info.st_dev, info.st_ino)
        self.size = info.st_size
        self.durable = info.st_size

    def edited(self):
        return (len(self.places) != self.in_file
                or any(isinstance(p, bytes) for p in self.places.values()))

    def appended(self, span):
        key = next(self.numbers)
        self.places[key] = span
        self.in_file += 1
        self.size = span[1]
        return key


class _FileBox(Mailbox):
    """The shared machinery of mbox, MMDF and Babyl.

    A format gives _records(data) (the byte ranges of the records in a
    file), _wrap(content) and _unwrap(record) (adding and taking off the
    bytes that frame one message's content), _entry(message, old) (the
    content stored for a message; *old* is the content it replaces, None
    when it is added) and _file_head() (the bytes a file starts with).
    """

    def __init__(self, path, factory=None, create=True):
        super().__init__(path, factory, create)
        self._fh = _open_store(self._path, create)
        self._hold = None

    # -- what the file holds

    @functools.cached_property
    def _ledger(self):
        return self._survey(None)

    def _survey(self, earlier):
        """Read the whole file into a new ledger.  Records that *earlier*
        knew keep their keys; records past them get new ones."""
        fh = self._fh
        fh.seek(0)
        spans = self._records(fh.read())
        if earlier is None:
            numbers = itertools.count()
            known = []
        else:
            numbers = earlier.numbers
            known = list(earlier.places)
        if len(spans) < len(known):
            self._clash()
        keys = known + [next(numbers) for _ in spans[len(known):]]
        return _Ledger(dict(zip(keys, spans)), numbers,
                       os.fstat(fh.fileno()))

    def _clash(self):
        raise ExternalClashError("mailbox file changed since it was read: %s"
                                 % self._path)

    def _growth(self, ledger):
        """How many bytes other programs appended since we last read or
        wrote the file.  Any other change (the file shrank, or another file
        was renamed over ours) raises ExternalClashError."""
        self._fh.flush()
        try:
            now = os.stat(self._path)
        except FileNotFoundError:
            self._clash()
        if ((now.st_dev, now.st_ino) != ledger.identity
                or now.st_size < ledger.size):
            self._clash()
        return now.st_size - ledger.size

    def _content(self, key):
        place = self._ledger.places[key]
        if isinstance(place, bytes):
            return place
        self._fh.seek(place[0])
        return self._unwrap(self._fh.read(place[1] - place[0]))

    def _file_head(self):
        return b""

    def _seam(self, last_byte):
        """Bytes to put between the file's last byte and an appended
        record."""
        return b""

    def _needs_rewrite(self, ledger):
        return ledger.edited()

    # -- changing it

    def add(self, message):
        content = self._entry(message, None)
        ledger = self._ledger
        if self._growth(ledger):
            # Another program appended messages: take them in first, which
            # is safe only while nothing of ours waits for a rewrite.
            if self._needs_rewrite(ledger):
                self._clash()
            ledger = self._ledger = self._survey(ledger)
        fh = self._fh
        end = ledger.size
        if end:
            fh.seek(end - 1)
            glue = self._seam(fh.read(1))
        else:
            glue = self._file_head()
        record = self._wrap(content)
        fh.seek(end)
        fh.write(glue + record)
        # Readers see the message at once; flush() makes it durable.
        fh.flush()
        start = end + len(glue)
        return ledger.appended((start, start + len(record)))

    def remove(self, key):
        del self._ledger.places[key]

    def __setitem__(self, key, message):
        places = self._ledger.places
        if key not in places:
            raise KeyError(key)
        places[key] = self._entry(message, self._content(key))

    def iterkeys(self):
        yield from list(self._ledger.places)

    def __contains__(self, key):
        return key in self._ledger.places

    def __len__(self):
        return len(self._ledger.places)

    def get_file(self, key):
        return io.BytesIO(self.get_bytes(key))

    # -- locking

    def lock(self):
        if self._hold is None:
            self._hold = _Hold(self._fh, self._path)

    def unlock(self):
        hold, self._hold = self._hold, None
        if hold is not None:
            hold.release()

    # -- writing back

    def flush(self):
        ledger = vars(self).get("_ledger")
        if ledger is None:
            return          # never read, so never changed
        self._fh.flush()
        if self._needs_rewrite(ledger):
            if self._growth(ledger):
                self._clash()
            self._rewrite(ledger)
        elif ledger.durable < ledger.size:
            os.fsync(self._fh.fileno())
            ledger.durable = ledger.size

    def _rewrite(self, ledger):
        """Write the current messages into a new file beside the old one
        and rename it over."""
        old = self._fh
        scratch = "%s.new.%d.%s" % (self._path, os.getpid(),
                                    os.urandom(4).hex())
        fd = os.open(scratch, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o600)
        new = open(fd, "rb+")
        try:
            os.fchmod(fd, stat.S_IMODE(os.fstat(old.fileno()).st_mode))
            head = self._file_head()
            new.write(head)
            places = {}
            at = len(head)
            for key in ledger.places:
                record = self._wrap(self._content(key))
                new.write(record)
                places[key] = (at, at + len(record))
                at += len(record)
            new.flush()
            os.fsync(fd)
            if self._hold is not None:
                # Locked before it takes the name, so the lock never lapses.
                _file_locks(new, self._path, True)
            os.replace(scratch, self._path)
        except BaseException:
            new.close()
            with contextlib.suppress(FileNotFoundError):
                os.remove(scratch)
            raise
        # Closing the old file drops its fcntl locks; the dot lock names
        # the path and stays.
        self._fh = new
        if self._hold is not None:
            self._hold.fh = new
        old.close()
        self._ledger = _Ledger(places, ledger.numbers, os.fstat(fd))

    def close(self):
        if self._fh.closed:
            return
        with contextlib.ExitStack() as last:
            last.callback(lambda: self._fh.close())
            last.callback(self.unlock)
            self.flush()


class _FromLineBox(_FileBox):
    """mbox and MMDF: each entry is a "From " line and the message.  A
    format gives _as_message (its message class applied to bytes or a
    message)."""

    def _shield(self, data):
        """The message bytes as stored; mbox escapes "From " lines."""
        return data

    def _entry(self, message, old):
        if (isinstance(message, Message)
                and not isinstance(message, _FromLineMessage)):
            message = self._as_message(message)
        data, from_text = _to_bytes(message, True)
        if isinstance(message, _FromLineMessage):
            from_text = message.get_from()
        if from_text is None and old is not None:
            # Replacing with a message that brings no envelope line of its
            # own keeps the one stored.
            from_text = self._split(old)[0][5:].decode("utf-8",
                                                       "surrogateescape")
        if from_text is None:
            from_text = "MAILER-DAEMON " + time.asctime(time.gmtime())
        data = self._shield(data)
        if data and not data.endswith(b"\n"):
            data += b"\n"
        return (b"From " + from_text.encode("utf-8", "surrogateescape")
                + b"\n" + data)

    @staticmethod
    def _split(content):
        line, newline, body = content.partition(b"\n")
        return line, body

    def get_message(self, key):
        line, body = self._split(self._content(key))
        msg = self._as_message(body)
        msg.set_from(line[5:].decode("utf-8", "surrogateescape"))
        return msg

    def get_bytes(self, key, from_=False):
        content = self._content(key)
        return content if from_ else self._split(content)[1]

    def get_file(self, key, from_=False):
        return io.BytesIO(self.get_bytes(key, from_))

    def get_string(self, key, from_=False):
        line, body = self._split(self._content(key))
        text = email.message_from_bytes(body).as_string()
        if from_:
            text = line.decode("utf-8", "surrogateescape") + "\n" + text
        return text


_FROM_AT_LINE_START = re.compile(rb"^From ", re.MULTILINE)


class mbox(_FromLineBox):
    """The mbox format: messages one after another, each starting with a
    "From " line; "From " at the start of a body line is written as
    ">From "."""

    def _as_message(self, source):
        return mboxMessage(source)

    def _shield(self, data):
        return _FROM_AT_LINE_START.sub(b">From ", data)

    # A record is the content and the blank line that ends it.
    def _wrap(self, content):
        return content + b"\n"

    def _unwrap(self, record):
        return record[:-1] if record.endswith(b"\n\n") else record

    def _seam(self, last_byte):
        # A file written by someone else may lack its last newline.
        return b"" if last_byte == b"\n" else b"\n"

    @staticmethod
    def _records(data):
        starts = [m.start() for m in _FROM_AT_LINE_START.finditer(data)]
        return list(zip(starts, starts[1:] + [len(data)]))


_MMDF_MARK = b"\x01\x01\x01\x01\n"
_MMDF_MARK_LINE = re.compile(rb"^\x01\x01\x01\x01\n", re.MULTILINE)


class MMDF(_FromLineBox):
    """The MMDF format: each message between lines of four ^A."""

    def _as_message(self, source):
        return MMDFMessage(source)

    def _wrap(self, content):
        return _MMDF_MARK + content + _MMDF_MARK

    def _unwrap(self, record):
        inner = record[len(_MMDF_MARK):]
        closed = (len(record) >= 2 * len(_MMDF_MARK)
                  and record.endswith(b"\n" + _MMDF_MARK))
        return inner[:-len(_MMDF_MARK)] if closed else inner

    @staticmethod
    def _records(data):
        # Marks at line starts open and close records in turn; a record
        # left open runs to the end of the file.
        marks = [m.start() for m in _MMDF_MARK_LINE.finditer(data)]
        opens = marks[0::2]
        ends = [at + len(_MMDF_MARK) for at in marks[1::2]]
        ends += [len(data)] * (len(opens) - len(ends))
        return list(zip(opens, ends))


# Babyl --------------------------------------------------------------------

_BABYL_ATTRIBUTES = frozenset(("unseen", "deleted", "filed", "answered",
                               "forwarded", "edited", "resent"))
_EOOH = b"*** EOOH ***\n"
_SHOWN_FIELDS = ("Date", "From", "Reply-To", "To", "CC", "Subject")


def _read_labels(line):
    """The labels of a Babyl status line: attributes, then user labels."""
    attrs, _, users = line.partition(b",,")
    # The first field is the status digit, not a label.
    words = attrs.split(b",")[1:] + users.split(b",")
    return [w.strip().decode("utf-8", "surrogateescape")
            for w in words if w.strip()]


def _split_babyl(content):
    """(labels, original header block, visible header block, body)."""
    cut = content.find(b"\n")
    line = content[:cut] if cut >= 0 else content
    rest = content[cut + 1:] if cut >= 0 else b""
    labels = _read_labels(line)
    mark = rest.find(_EOOH)
    if mark < 0:
        original, after = b"", rest
    else:
        original, after = rest[:mark], rest[mark + len(_EOOH):]
    if after.startswith(b"\n"):
        shown, body = b"", after[1:]
    else:
        gap = after.find(b"\n\n")
        if gap < 0:
            shown, body = after, b""
        else:
            shown, body = after[:gap + 1], after[gap + 2:]
    if not original:
        original = shown
    return labels, original, shown, body


def _header_block(msg):
    """The header lines of *msg* as bytes, without the blank line."""
    data = msg.as_bytes()
    if data.endswith(b"\n\n"):
        return data[:-1]
    return b"" if data == b"\n" else data


class Babyl(_FileBox):
    """The Babyl format of Emacs Rmail: an options block, then entries
    holding labels, original headers, visible headers and a body."""

    def __init__(self, path, factory=None, create=True):
        super().__init__(path, factory, create)
        # User labels the file's options block names, and labels of
        # messages stored since that it does not name yet.
        self._listed = set()
        self._unlisted = set()

    def _records(self, data):
        options_end = data.find(b"\x1f")
        if options_end < 0:
            return []
        for line in data[:options_end].split(b"\n"):
            if line.startswith(b"Labels:"):
                self._listed = {w.strip().decode("utf-8", "surrogateescape")
                                for w in line[7:].split(b",") if w.strip()}
        spans = []
        at = data.find(b"\x1f\x0c", options_end)
        while at >= 0:
            stop = data.find(b"\x1f", at + 2)
            stop = len(data) if stop < 0 else stop + 1
            spans.append((at + 1, stop))
            at = data.find(b"\x1f\x0c", stop - 1)
        return spans

    # A record is a form feed and newline, the content, and ^_.
    def _wrap(self, content):
        return b"\x0c\n" + content + b"\x1f"

    def _unwrap(self, record):
        inner = record[1:]
        if inner.startswith(b"\n"):
            inner = inner[1:]
        return inner[:-1] if inner.endswith(b"\x1f") else inner

    def _file_head(self):
        names = ",".join(self.get_labels()).encode("utf-8", "surrogateescape")
        return b"BABYL OPTIONS:\nVersion: 5\nLabels:" + names + b"\n\x1f"

    def _needs_rewrite(self, ledger):
        return bool(self._unlisted) or ledger.edited()

    def _rewrite(self, ledger):
        named = set(self.get_labels())
        super()._rewrite(ledger)
        self._listed = named
        self._unlisted = set()

    def _entry(self, message, old):
        state = _carry(message, BabylMessage)
        data = _to_bytes(message, False)[0]
        if data.startswith(b"\n"):
            head, body = b"", data[1:]
        else:
            gap = data.find(b"\n\n")
            if gap < 0:
                head, body = data, b""
                if head and not head.endswith(b"\n"):
                    head += b"\n"
            else:
                head, body = data[:gap + 1], data[gap + 2:]
        shown = state.get_visible() if state is not None else None
        if shown is None or not len(shown):
            source = email.message_from_bytes(head + b"\n")
            shown = Message()
            for name in _SHOWN_FIELDS:
                for value in source.get_all(name, ()):
                    shown[name] = value
        if state is not None:
            labels = state.get_labels()
        elif old is not None:
            labels = _read_labels(old.partition(b"\n")[0])
        else:
            labels = []
        attrs = [n for n in labels if n in _BABYL_ATTRIBUTES]
        users = [n for n in labels if n not in _BABYL_ATTRIBUTES]
        line = ("1," + "".join(" %s," % n for n in attrs) + ","
                + "".join(" %s," % n for n in users))
        if body and not body.endswith(b"\n"):
            body += b"\n"
        return (line.encode("utf-8", "surrogateescape") + b"\n" + head
                + _EOOH + _header_block(shown) + b"\n" + body)

    def _note_labels(self, message):
        if isinstance(message, BabylMessage):
            self._unlisted |= {n for n in message.get_labels()
                               if n not in _BABYL_ATTRIBUTES
                               and n not in self._listed}

    def add(self, message):
        key = super().add(message)
        self._note_labels(message)
        return key

    def __setitem__(self, key, message):
        super().__setitem__(key, message)
        self._note_labels(message)

    def get_message(self, key):
        labels, original, shown, body = _split_babyl(self._content(key))
        msg = BabylMessage(original + b"\n" + body)
        msg.set_labels(labels)
        msg.set_visible(Message(shown + b"\n"))
        return msg

    def get_bytes(self, key):
        labels, original, shown, body = _split_babyl(self._content(key))
        return original + b"\n" + body

    def get_labels(self):
        """The user-defined labels used by the messages of the mailbox."""
        seen = {}
        for key in self._ledger.places:
            line = self._content(key).partition(b"\n")[0]
            for name in _read_labels(line):
                if name not in _BABYL_ATTRIBUTES:
                    seen[name] = None
        return list(seen)


# ---------------------------------------------------------------------------
# MH

def _read_sequences(text, path):
    found = {}
    for line in text.splitlines():
        if not line.strip():
            continue
        name, colon, numbers = line.partition(":")
        if not colon:
            raise FormatError("bad line in %s: %r" % (path, line))
        keys = []
        try:
            for item in numbers.split():
                low, dash, high = item.partition("-")
                if dash:
                    keys.extend(range(int(low), int(high) + 1))
                else:
                    keys.append(int(low))
        except ValueError:
            raise FormatError("bad line in %s: %r" % (path, line)) from None
        found[name.strip()] = sorted(set(keys))
    return found


def _write_ranges(keys):
    """1 2 3 5 7 8 -> "1-3 5 7-8"."""
    out = []
    run_start = prev = None
    for key in sorted(set(keys)):
        if prev is not None and key == prev + 1:
            prev = key
            continue
        if run_start is not None:
            out.append(str(run_start) if run_start == prev
                       else "%d-%d" % (run_start, prev))
        run_start = prev = key
    if run_start is not None:
        out.append(str(run_start) if run_start == prev
                   else "%d-%d" % (run_start, prev))
    return " ".join(out)


class MH(Mailbox):
    """An MH folder: one file per message named by its number, with
    sequences listed in .mh_sequences."""

    def __init__(self, path, factory=None, create=True):
        super().__init__(path, factory, create)
        self._sequence_file = os.path.join(self._path, ".mh_sequences")
        if not os.path.exists(self._path):
            if not create:
                raise NoSuchMailboxError(self._path)
            os.mkdir(self._path, 0o700)
            # A new folder starts with an empty sequences file.
            self.set_sequences({})
        self._hold = None

    def _numbers(self):
        return sorted(int(name) for name in os.listdir(self._path)
                      if name.isdigit() and name.isascii())

    def _file(self, key):
        return os.path.join(self._path, str(key))

    # -- sequences

    def get_sequences(self):
        """A dict from sequence name to the sorted list of its keys."""
        try:
            with open(self._sequence_file, "r", encoding="ascii") as fh:
                text = fh.read()
        except FileNotFoundError:
            return {}
        return _read_sequences(text, self._sequence_file)

    def set_sequences(self, sequences):
        """Replace the .mh_sequences file with *sequences*."""
        lines = ["%s: %s\n" % (name, _write_ranges(keys))
                 for name, keys in sequences.items() if keys]
        data = "".join(lines).encode("ascii")
        # Written over the old contents and cut to length afterwards: cutting
        # a file to nothing first makes some file systems flush it at close.
        fd = os.open(self._sequence_file, os.O_RDWR | os.O_CREAT, 0o600)
        with open(fd, "rb+") as fh:
            fh.write(data)
            fh.truncate()

    def _place_in_sequences(self, key, names):
        """Make *key* a member of exactly the sequences *names*."""
        before = self.get_sequences()
        after = {}
        for name in dict.fromkeys(list(before) + list(names)):
            members = set(before.get(name, ()))
            members.discard(key)
            if name in names:
                members.add(key)
            after[name] = sorted(members)
        if after != before:
            self.set_sequences(after)

    def pack(self):
        """Renumber the messages 1, 2, 3, ... keeping their order."""
        table = self.get_sequences()
        moved = {}
        for fresh, old in enumerate(self._numbers(), 1):
            if fresh != old:
                os.rename(self._file(old), self._file(fresh))
            moved[old] = fresh
        self.set_sequences({name: [moved[k] for k in keys if k in moved]
                            for name, keys in table.items()})

    # -- messages

    def _sequence_names(self, message):
        """The sequences *message* asks for, or None for a message that
        is no mailbox Message and so has no say in them."""
        state = _carry(message, MHMessage)
        return None if state is None else state.get_sequences()

    def add(self, message):
        data = _to_bytes(message, False)[0]
        numbers = self._numbers()
        key = numbers[-1] + 1 if numbers else 1
        while True:
            try:
                fd = os.open(self._file(key),
                             os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            except FileExistsError:
                key += 1
                continue
            break
        try:
            with open(fd, "wb") as out:
                out.write(data)
        except BaseException:
            os.remove(self._file(key))
            raise
        names = self._sequence_names(message)
        if names:
            self._place_in_sequences(key, names)
        return key

    def remove(self, key):
        try:
            os.remove(self._file(key))
        except FileNotFoundError:
            raise KeyError(key) from None
        try:
            self._place_in_sequences(int(key), [])
        except ValueError:
            pass

    def __setitem__(self, key, message):
        data = _to_bytes(message, False)[0]
        try:
            fh = open(self._file(key), "rb+")
        except FileNotFoundError:
            raise KeyError(key) from None
        with fh:
            if fcntl is not None:
                fcntl.flock(fh.fileno(), fcntl.LOCK_EX)
            fh.write(data)
            fh.truncate()
        names = self._sequence_names(message)
        if names is not None:
            self._place_in_sequences(int(key), names)

    def get_message(self, key):
        data = self.get_bytes(key)
        msg = MHMessage(data)
        number = int(key)
        for name, keys in self.get_sequences().items():
            if number in keys:
                msg.add_sequence(name)
        return msg

    def get_bytes(self, key):
        try:
            with open(self._file(key), "rb") as fh:
                return fh.read()
        except FileNotFoundError:
            raise KeyError(key) from None

    def get_file(self, key):
        try:
            return open(self._file(key), "rb")
        except FileNotFoundError:
            raise KeyError(key) from None

    def iterkeys(self):
        return iter(self._numbers())

    def __contains__(self, key):
        return os.path.exists(self._file(key))

    def __len__(self):
        return len(self._numbers())

    # -- locking the sequences file

    def lock(self):
        if self._hold is None:
            fh = open(self._sequence_file, "ab+")
            try:
                self._hold = _Hold(fh, self._sequence_file)
            except BaseException:
                fh.close()
                raise

    def unlock(self):
        hold, self._hold = self._hold, None
        if hold is not None:
            with hold.fh:
                hold.release()

    def flush(self):
        pass

    def close(self):
        self.unlock()

    # -- folders: subdirectories

    def list_folders(self):
        return [name for name in sorted(os.listdir(self._path))
                if os.path.isdir(os.path.join(self._path, name))]

    def get_folder(self, folder):
        return MH(os.path.join(self._path, folder), factory=self._factory,
                  create=False)

    def add_folder(self, folder):
        return MH(os.path.join(self._path, folder), factory=self._factory)

    def remove_folder(self, folder):
        top = os.path.join(self._path, folder)
        # The folder may go once nothing but its sequences file is left.
        if set(os.listdir(top)) - {".mh_sequences"}:
            raise NotEmptyError("%s still holds files" % top)
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(top, ".mh_sequences"))
        os.rmdir(top)


# ---------------------------------------------------------------------------
# Messages

def _as_email(source):
    """A plain email message holding *source*: a copy of an email message,
    or one parsed from bytes, text or a binary file."""
    if source is None:
        return email.message.Message()
    if isinstance(source, email.message.Message):
        # The policy is a shared setting, not part of the message.
        policy = source.policy
        return copy.deepcopy(source, {id(policy): policy})
    data = source
    if not isinstance(data, (bytes, bytearray, str)):
        if not hasattr(data, "read"):
            raise TypeError("cannot make a message from %s"
                            % type(source).__name__)
        data = data.read()
    if isinstance(data, str):
        return email.message_from_string(data)
    return email.message_from_bytes(bytes(data))


class Message(email.message.Message):
    """An email message that may carry the state of a mailbox format.

    Making one takes two steps: __new__ copies or parses the source into
    a plain email message and gives it the requested class, and __init__
    adds the format's state, converted from the source when that is a
    mailbox message of any kind.  The state lives in one dict,
    _format_state, whose keys each class chooses.
    """

    _kind = None

    def __new__(cls, message=None):
        made = _as_email(message)
        made.__class__ = cls
        return made

    def __init__(self, message=None):
        self._format_state = self._initial_state()
        if isinstance(message, Message):
            step = _TRANSLATE.get((message._kind, self._kind))
            if step is not None:
                step(message, self)

    def _initial_state(self):
        return {}

    def __copy__(self):
        # Setting state on a shallow copy leaves the original alone.
        twin = super().__copy__()
        twin._format_state = dict(self._format_state)
        return twin


class MaildirMessage(Message):
    """A message with Maildir state: subdirectory, info and date."""

    _kind = "maildir"

    def _initial_state(self):
        return {"delivered": time.time(), "folder": "new", "info": ""}

    def get_subdir(self):
        return self._format_state["folder"]

    def set_subdir(self, subdir):
        if subdir not in ("new", "cur"):
            raise ValueError("unknown Maildir subdirectory %r "
                             "(use 'new' or 'cur')" % (subdir,))
        self._format_state["folder"] = subdir

    def get_flags(self):
        info = self._format_state["info"]
        return info[2:] if info.startswith("2,") else ""

    def set_flags(self, flags):
        self._format_state["info"] = "2," + "".join(sorted(set(flags)))

    def add_flag(self, flag):
        self.set_flags(self.get_flags() + flag)

    def remove_flag(self, flag):
        flags = self.get_flags()
        if flags:
            self.set_flags("".join(c for c in flags if c not in flag))

    def get_date(self):
        return self._format_state["delivered"]

    def set_date(self, date):
        self._format_state["delivered"] = float(date)

    def get_info(self):
        return self._format_state["info"]

    def set_info(self, info):
        if not isinstance(info, str):
            raise TypeError("Maildir info is a str, got %s"
                            % type(info).__name__)
        self._format_state["info"] = info


class _FromLineMessage(Message):
    """State shared by mbox and MMDF messages: the "From " line, and flags
    kept in the Status and X-Status headers."""

    _kind = "mbox"

    def _initial_state(self):
        # The envelope line the message came with, when it had one.
        line = self.get_unixfrom()
        if line and line.startswith("From "):
            return {"envelope": line[5:]}
        return {"envelope": "MAILER-DAEMON " + time.asctime(time.gmtime())}

    def get_from(self):
        return self._format_state["envelope"]

    def set_from(self, from_, time_=None):
        if time_ is not None:
            if time_ is True:
                time_ = time.gmtime()
            from_ = from_ + " " + time.asctime(time_)
        self._format_state["envelope"] = from_

    def get_flags(self):
        return str(self.get("Status", "")) + str(self.get("X-Status", ""))

    def set_flags(self, flags):
        wanted = set(flags)
        for header, order in (("Status", "RO"), ("X-Status", "DFA")):
            value = "".join(c for c in order if c in wanted)
            if header in self:
                if value:
                    self.replace_header(header, value)
                else:
                    del self[header]
            elif value:
                self[header] = value

    def add_flag(self, flag):
        self.set_flags(self.get_flags() + flag)

    def remove_flag(self, flag):
        self.set_flags("".join(c for c in self.get_flags() if c not in flag))


class mboxMessage(_FromLineMessage):
    """A message with mbox state: From line and flags."""


class MMDFMessage(_FromLineMessage):
    """A message with MMDF state: From line and flags."""


class MHMessage(Message):
    """A message with MH state: the sequences it belongs to."""

    _kind = "mh"

    def _initial_state(self):
        return {"member of": []}

    def get_sequences(self):
        return list(self._format_state["member of"])

    def set_sequences(self, sequences):
        self._format_state["member of"] = list(sequences)

    def add_sequence(self, sequence):
        if not isinstance(sequence, str):
            raise TypeError("sequence names are str, got %s"
                            % type(sequence).__name__)
        names = self._format_state["member of"]
        if sequence not in names:
            names.append(sequence)

    def remove_sequence(self, sequence):
        names = self._format_state["member of"]
        if sequence in names:
            names.remove(sequence)


class BabylMessage(Message):
    """A message with Babyl state: labels and visible headers."""

    _kind = "babyl"

    def _initial_state(self):
        return {"labels": [], "shown": Message()}

    def get_labels(self):
        return list(self._format_state["labels"])

    def set_labels(self, labels):
        self._format_state["labels"] = list(labels)

    def add_label(self, label):
        if not isinstance(label, str):
            raise TypeError("labels are str, got %s"
                            % type(label).__name__)
        labels = self._format_state["labels"]
        if label not in labels:
            labels.append(label)

    def remove_label(self, label):
        labels = self._format_state["labels"]
        if label in labels:
            labels.remove(label)

    def get_visible(self):
        return Message(self._format_state["shown"])

    def set_visible(self, visible):
        self._format_state["shown"] = Message(visible)

    def update_visible(self):
        """Bring the visible headers in line with the message's own: each
        keeps its place with the message's value, or goes when the message
        lacks it, and the usual summary fields the message has are added."""
        order = {}
        for name in (list(self._format_state["shown"].keys())
                     + list(_SHOWN_FIELDS)):
            order.setdefault(name.lower(), name)
        fresh = Message()
        for name in order.values():
            if name in self:
                fresh[name] = self[name]
        self._format_state["shown"] = fresh


# ---------------------------------------------------------------------------
# Conversions between the message kinds

def _flags_to_flags(source_flags, pairs):
    return "".join(new for old, new in pairs if old in source_flags)


def _mark_unseen_and(flags, seen, pairs, add):
    # Flag letters to sequence or label names: "unseen" unless the `seen`
    # letter is there, then the name of each (letter, name) pair whose
    # letter is, in the order given.
    if seen not in flags:
        add("unseen")
    for letter, name in pairs:
        if letter in flags:
            add(name)


def _letters_of(names, start, seen, pairs):
    # The reverse: `start`, the `seen` letter unless "unseen" is among the
    # names, then the letter of each (name, letter) pair whose name is.
    flags = start if "unseen" in names else start + seen
    return flags + "".join(letter for name, letter in pairs if name in names)


def _maildir_to_mbox(src, dst):
    flags = src.get_flags()
    new = _flags_to_flags(flags, (("S", "R"), ("T", "D"), ("F", "F"),
                                  ("R", "A")))
    if src.get_subdir() == "cur":
        new += "O"
    dst.set_flags(new)
    dst.set_from("MAILER-DAEMON", time.gmtime(src.get_date()))


def _mbox_to_maildir(src, dst):
    flags = src.get_flags()
    if "O" in flags:
        dst.set_subdir("cur")
    dst.set_flags(_flags_to_flags(flags, (("F", "F"), ("A", "R"),
                                          ("R", "S"), ("D", "T"))))


def _maildir_to_mh(src, dst):
    _mark_unseen_and(src.get_flags(), "S", (("R", "replied"), ("F", "flagged")),
                     dst.add_sequence)


def _mh_to_maildir(src, dst):
    dst.set_subdir("cur")
    dst.set_flags(_letters_of(src.get_sequences(), "", "S",
                              (("flagged", "F"), ("replied", "R"))))


def _maildir_to_babyl(src, dst):
    flags = src.get_flags()
    for flag, label, wanted in (("S", "unseen", False), ("T", "deleted", True),
                                ("R", "answered", True),
                                ("P", "forwarded", True)):
        if (flag in flags) == wanted:
            dst.add_label(label)


def _babyl_to_maildir(src, dst):
    labels = src.get_labels()
    dst.set_subdir("cur")
    flags = ""
    if "unseen" not in labels:
        flags += "S"
    if "forwarded" in labels or "resent" in labels:
        flags += "P"
    if "answered" in labels:
        flags += "R"
    if "deleted" in labels:
        flags += "T"
    dst.set_flags(flags)


def _mbox_to_mbox(src, dst):
    dst.set_from(src.get_from())


def _mbox_to_mh(src, dst):
    _mark_unseen_and(src.get_flags(), "R", (("A", "replied"), ("F", "flagged")),
                     dst.add_sequence)


def _mh_to_mbox(src, dst):
    dst.set_flags(_letters_of(src.get_sequences(), "O", "R",
                              (("flagged", "F"), ("replied", "A"))))


def _mbox_to_babyl(src, dst):
    _mark_unseen_and(src.get_flags(), "R", (("D", "deleted"), ("A", "answered")),
                     dst.add_label)


def _babyl_to_mbox(src, dst):
    dst.set_flags(_letters_of(src.get_labels(), "O", "R",
                              (("deleted", "D"), ("answered", "A"))))


def _mh_to_babyl(src, dst):
    names = src.get_sequences()
    if "unseen" in names:
        dst.add_label("unseen")
    if "replied" in names:
        dst.add_label("answered")


def _babyl_to_mh(src, dst):
    labels = src.get_labels()
    if "unseen" in labels:
        dst.add_sequence("unseen")
    if "answered" in labels:
        dst.add_sequence("replied")


def _maildir_to_maildir(src, dst):
    dst.set_subdir(src.get_subdir())
    dst.set_info(src.get_info())
    dst.set_date(src.get_date())


def _mh_to_mh(src, dst):
    dst.set_sequences(src.get_sequences())


def _babyl_to_babyl(src, dst):
    dst.set_labels(src.get_labels())
    dst.set_visible(src.get_visible())


_TRANSLATE = {
    ("maildir", "maildir"): _maildir_to_maildir,
    ("maildir", "mbox"): _maildir_to_mbox,
    ("maildir", "mh"): _maildir_to_mh,
    ("maildir", "babyl"): _maildir_to_babyl,
    ("mbox", "maildir"): _mbox_to_maildir,
    ("mbox", "mbox"): _mbox_to_mbox,
    ("mbox", "mh"): _mbox_to_mh,
    ("mbox", "babyl"): _mbox_to_babyl,
    ("mh", "maildir"): _mh_to_maildir,
    ("mh", "mbox"): _mh_to_mbox,
    ("mh", "mh"): _mh_to_mh,
    ("mh", "babyl"): _mh_to_babyl,
    ("babyl", "maildir"): _babyl_to_maildir,
    ("babyl", "mbox"): _babyl_to_mbox,
    ("babyl", "mh"): _babyl_to_mh,
    ("babyl", "babyl"): _babyl_to_babyl,
}


def _carry(message, cls):
    """The *cls* state of *message*: the message itself when it is a *cls*,
    a blank *cls* given its converted state when it is another mailbox
    message, None for anything else."""
    if isinstance(message, cls):
        return message
    if isinstance(message, Message):
        holder = cls()
        step = _TRANSLATE.get((message._kind, cls._kind))
        if step is not None:
            step(message, holder)
        return holder
    return None
