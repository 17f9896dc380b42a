"""High-level file operations: copying files and trees, moving, removing
trees, finding programs, disk usage and the terminal size. (Archive
operations are not provided.)"""

import os
import sys
import errno
import stat
import fnmatch
import collections

__all__ = ["copyfileobj", "copyfile", "copymode", "copystat", "copy", "copy2",
           "copytree", "move", "rmtree", "Error", "SpecialFileError",
           "ExecError", "ReadError", "RegistryError", "ignore_patterns",
           "chown", "which", "get_terminal_size", "SameFileError",
           "disk_usage", "COPY_BUFSIZE"]

COPY_BUFSIZE = 256 * 1024


class Error(OSError):
    pass


class SameFileError(Error):
    """Raised when source and destination are the same file."""


class SpecialFileError(OSError):
    """Raised when trying to do a kind of operation (e.g. copying) which is
    not supported on a special file (e.g. a named pipe)"""


class ExecError(OSError):
    """Raised when a command could not be executed"""


class ReadError(OSError):
    """Raised when an archive cannot be read"""


class RegistryError(Exception):
    """Raised when a registry operation with the archiving and unpacking
    registries fails"""


# ---- Copying files ---------------------------------------------------------------------

def copyfileobj(fsrc, fdst, length=0):
    """Copy the data from file object fsrc to file object fdst, length
    bytes (characters) at a time."""
    if not length:
        length = COPY_BUFSIZE
    if length < 0:
        # A negative length reads everything at once.
        data = fsrc.read()
        if data:
            fdst.write(data)
        return
    read = fsrc.read
    write = fdst.write
    while True:
        buf = read(length)
        if not buf:
            break
        write(buf)


# Whether os.sendfile serves file-to-file copies here; cleared the first
# time the kernel refuses a regular file as its output.
_USE_SENDFILE = hasattr(os, "sendfile")


class _GiveupOnFastCopy(Exception):
    """The in-kernel copy cannot be used; the caller copies by reading and
    writing instead."""


def _fastcopy_sendfile(fsrc, fdst):
    """Copy the whole of fsrc to fdst inside the kernel with os.sendfile.
    Raises _GiveupOnFastCopy, before anything was written, when that cannot
    be done."""
    global _USE_SENDFILE
    try:
        infd = fsrc.fileno()
        outfd = fdst.fileno()
    except Exception as err:
        raise _GiveupOnFastCopy(err)
    # Ask for the whole file at once (at least 8 MiB, at most 1 GiB: the
    # count must fit the 32-bit size of the call).
    try:
        blocksize = max(os.fstat(infd).st_size, 2 ** 23)
    except OSError:
        blocksize = 2 ** 27
    blocksize = min(blocksize, 2 ** 30)
    offset = 0
    while True:
        try:
            sent = os.sendfile(outfd, infd, offset, blocksize)
        except OSError as err:
            err.filename = fsrc.name
            err.filename2 = fdst.name
            if err.errno == errno.ENOTSOCK:
                _USE_SENDFILE = False
                raise _GiveupOnFastCopy(err)
            if err.errno == errno.ENOSPC:
                raise err from None
            if offset == 0 and os.lseek(outfd, 0, os.SEEK_CUR) == 0:
                # Nothing written yet (a kernel without the call, a special
                # file): the plain loop can still do the whole copy.
                raise _GiveupOnFastCopy(err)
            raise err
        if sent == 0:
            break
        offset += sent


def _samefile(src, dst):
    if isinstance(src, os.DirEntry):
        try:
            return os.path.samestat(src.stat(), os.stat(dst))
        except OSError:
            return False
    try:
        return os.path.samefile(src, dst)
    except OSError:
        return False


def _stat(fn):
    return fn.stat() if isinstance(fn, os.DirEntry) else os.stat(fn)


def _islink(fn):
    return fn.is_symlink() if isinstance(fn, os.DirEntry) else os.path.islink(fn)


def copyfile(src, dst, *, follow_symlinks=True):
    """Copy the data of src to dst (replacing it); returns dst. With
    follow_symlinks false, a symbolic link is copied as a new link."""
    sys.audit("shutil.copyfile", src, dst)
    if _samefile(src, dst):
        raise SameFileError("{!r} and {!r} are the same file".format(src, dst))
    for i, fn in enumerate([src, dst]):
        try:
            st = _stat(fn)
        except OSError:
            pass
        else:
            if stat.S_ISFIFO(st.st_mode):
                fn = fn.path if isinstance(fn, os.DirEntry) else fn
                raise SpecialFileError("`%s` is a named pipe" % fn)
    if not follow_symlinks and _islink(src):
        os.symlink(os.readlink(src), dst)
    else:
        with open(src, "rb") as fsrc:
            try:
                with open(dst, "wb") as fdst:
                    # In the kernel when it can; otherwise a read and
                    # write loop.
                    if _USE_SENDFILE:
                        try:
                            _fastcopy_sendfile(fsrc, fdst)
                            return dst
                        except _GiveupOnFastCopy:
                            pass
                    copyfileobj(fsrc, fdst)
            except IsADirectoryError as e:
                if not os.path.exists(dst):
                    raise FileNotFoundError(f'Directory does not exist: {dst}') from e
                raise
    return dst


def copymode(src, dst, *, follow_symlinks=True):
    """Copy the permission bits of src to dst."""
    sys.audit("shutil.copymode", src, dst)
    if not follow_symlinks and _islink(src) and os.path.islink(dst):
        if not hasattr(os, 'lchmod'):
            return
        st = os.lstat(src)
        os.lchmod(dst, stat.S_IMODE(st.st_mode))
        return
    st = _stat(src)
    os.chmod(dst, stat.S_IMODE(st.st_mode))


def copystat(src, dst, *, follow_symlinks=True):
    """Copy the permission bits, access and modification times (and flags
    where the system has them) of src to dst."""
    sys.audit("shutil.copystat", src, dst)
    follow = follow_symlinks or not (_islink(src) and os.path.islink(dst))
    if isinstance(src, os.DirEntry):
        st = src.stat(follow_symlinks=follow)
    else:
        st = os.stat(src, follow_symlinks=follow)
    mode = stat.S_IMODE(st.st_mode)
    if follow or os.utime in getattr(os, 'supports_follow_symlinks', ()):
        try:
            os.utime(dst, ns=(st.st_atime_ns, st.st_mtime_ns), follow_symlinks=follow)
        except NotImplementedError:
            pass
    if hasattr(os, 'listxattr'):
        _copyxattr(src, dst, follow_symlinks=follow)
    if follow:
        os.chmod(dst, mode)
    elif hasattr(os, 'lchmod'):
        os.lchmod(dst, mode)
    if hasattr(st, 'st_flags') and hasattr(os, 'chflags'):
        try:
            os.chflags(dst, st.st_flags, follow_symlinks=follow)
        except OSError:
            pass


def _copyxattr(src, dst, *, follow_symlinks=True):
    try:
        names = os.listxattr(src, follow_symlinks=follow_symlinks)
    except OSError:
        return
    for name in names:
        try:
            value = os.getxattr(src, name, follow_symlinks=follow_symlinks)
            os.setxattr(dst, name, value, follow_symlinks=follow_symlinks)
        except OSError:
            pass


def copy(src, dst, *, follow_symlinks=True):
    """Copy data and permission bits; dst may be a directory. Returns the
    path of the new file."""
    if os.path.isdir(dst):
        dst = os.path.join(dst, os.path.basename(src))
    copyfile(src, dst, follow_symlinks=follow_symlinks)
    copymode(src, dst, follow_symlinks=follow_symlinks)
    return dst


def copy2(src, dst, *, follow_symlinks=True):
    """Like copy(), and also the times (and other metadata copystat()
    copies)."""
    if os.path.isdir(dst):
        dst = os.path.join(dst, os.path.basename(src))
    copyfile(src, dst, follow_symlinks=follow_symlinks)
    copystat(src, dst, follow_symlinks=follow_symlinks)
    return dst


# ---- Trees -----------------------------------------------------------------------------

def ignore_patterns(*patterns):
    """An ignore function for copytree(): the names matching any of the
    glob-style patterns."""
    def _ignore_patterns(path, names):
        ignored_names = []
        for pattern in patterns:
            ignored_names.extend(fnmatch.filter(names, pattern))
        return set(ignored_names)
    return _ignore_patterns


def copytree(src, dst, symlinks=False, ignore=None, copy_function=copy2,
             ignore_dangling_symlinks=False, dirs_exist_ok=False):
    """Copy the directory tree src to dst (created, with its parents; with
    dirs_exist_ok it may exist). Errors are gathered and raised together
    as Error at the end. Returns dst."""
    sys.audit("shutil.copytree", src, dst)
    with os.scandir(src) as itr:
        entries = list(itr)
    if ignore is not None:
        ignored_names = ignore(os.fspath(src), [x.name for x in entries])
    else:
        ignored_names = ()
    os.makedirs(dst, exist_ok=dirs_exist_ok)
    errors = []
    use_srcentry = copy_function is copy2 or copy_function is copy
    for srcentry in entries:
        if srcentry.name in ignored_names:
            continue
        srcname = os.path.join(src, srcentry.name)
        dstname = os.path.join(dst, srcentry.name)
        srcobj = srcentry if use_srcentry else srcname
        try:
            is_symlink = srcentry.is_symlink()
            if is_symlink:
                linkto = os.readlink(srcname)
                if symlinks:
                    os.symlink(linkto, dstname)
                    copystat(srcobj, dstname, follow_symlinks=not symlinks)
                else:
                    if not os.path.exists(srcname) and ignore_dangling_symlinks:
                        continue
                    if srcentry.is_dir():
                        copytree(srcobj, dstname, symlinks, ignore, copy_function,
                                 ignore_dangling_symlinks, dirs_exist_ok)
                    else:
                        copy_function(srcobj, dstname)
            elif srcentry.is_dir():
                copytree(srcobj, dstname, symlinks, ignore, copy_function,
                         ignore_dangling_symlinks, dirs_exist_ok)
            else:
                copy_function(srcobj, dstname)
        except Error as err:
            errors.extend(err.args[0])
        except OSError as why:
            errors.append((srcname, dstname, str(why)))
    try:
        copystat(src, dst)
    except OSError as why:
        errors.append((src, dst, str(why)))
    if errors:
        raise Error(errors)
    return dst


# Removing a tree works through directory descriptors where the system
# allows it, so a directory swapped for a symbolic link during the walk is
# never followed out of the tree.
_use_fd_functions = (
    {os.open, os.stat, os.unlink, os.rmdir} <= os.supports_dir_fd and
    os.scandir in os.supports_fd and os.stat in os.supports_follow_symlinks)

_O_DIR = os.O_RDONLY | getattr(os, 'O_DIRECTORY', 0) | getattr(os, 'O_NONBLOCK', 0) \
    | getattr(os, 'O_CLOEXEC', 0)


def _rmtree_safe_fd(topfd, path, onexc):
    try:
        with os.scandir(topfd) as scandir_it:
            entries = list(scandir_it)
    except OSError as err:
        err.filename = path
        onexc(os.scandir, path, err)
        return
    for entry in entries:
        fullname = os.path.join(path, entry.name)
        try:
            is_dir = entry.is_dir(follow_symlinks=False)
        except OSError:
            is_dir = False
        if is_dir:
            try:
                orig_st = entry.stat(follow_symlinks=False)
                is_dir = stat.S_ISDIR(orig_st.st_mode)
            except OSError as err:
                onexc(os.lstat, fullname, err)
                continue
        if is_dir:
            try:
                dirfd = os.open(entry.name, _O_DIR, dir_fd=topfd)
            except FileNotFoundError:
                continue
            except OSError as err:
                onexc(os.open, fullname, err)
                continue
            try:
                if os.path.samestat(orig_st, os.fstat(dirfd)):
                    _rmtree_safe_fd(dirfd, fullname, onexc)
                    try:
                        os.rmdir(entry.name, dir_fd=topfd)
                    except FileNotFoundError:
                        pass
                    except OSError as err:
                        onexc(os.rmdir, fullname, err)
                else:
                    # The directory was replaced by a link meanwhile.
                    try:
                        raise OSError("Cannot call rmtree on a symbolic link")
                    except OSError as err:
                        onexc(os.path.islink, fullname, err)
            finally:
                os.close(dirfd)
        else:
            try:
                os.unlink(entry.name, dir_fd=topfd)
            except FileNotFoundError:
                pass
            except OSError as err:
                onexc(os.unlink, fullname, err)


def _rmtree_safe(path, dir_fd, onexc):
    try:
        orig_st = os.lstat(path, dir_fd=dir_fd)
    except OSError as err:
        onexc(os.lstat, path, err)
        return
    try:
        fd = os.open(path, _O_DIR, dir_fd=dir_fd)
    except OSError as err:
        if stat.S_ISLNK(orig_st.st_mode):
            try:
                raise OSError("Cannot call rmtree on a symbolic link")
            except OSError as e:
                onexc(os.path.islink, path, e)
            return
        onexc(os.open, path, err)
        return
    try:
        if os.path.samestat(orig_st, os.fstat(fd)):
            _rmtree_safe_fd(fd, path, onexc)
            try:
                os.rmdir(path, dir_fd=dir_fd)
            except OSError as err:
                onexc(os.rmdir, path, err)
        else:
            try:
                raise OSError("Cannot call rmtree on a symbolic link")
            except OSError as err:
                onexc(os.path.islink, path, err)
    finally:
        os.close(fd)


def _rmtree_unsafe(path, onexc):
    try:
        if os.path.islink(path):
            raise OSError("Cannot call rmtree on a symbolic link")
    except OSError as err:
        onexc(os.path.islink, path, err)
        return
    try:
        with os.scandir(path) as scandir_it:
            entries = list(scandir_it)
    except OSError as err:
        onexc(os.scandir, path, err)
        entries = []
    for entry in entries:
        fullname = entry.path
        try:
            is_dir = entry.is_dir(follow_symlinks=False)
        except OSError:
            is_dir = False
        if is_dir:
            _rmtree_unsafe(fullname, onexc)
        else:
            try:
                os.unlink(fullname)
            except OSError as err:
                onexc(os.unlink, fullname, err)
    try:
        os.rmdir(path)
    except OSError as err:
        onexc(os.rmdir, path, err)


def rmtree(path, ignore_errors=False, onerror=None, *, onexc=None, dir_fd=None):
    """Remove the directory tree at path. With ignore_errors, failures are
    ignored; otherwise onexc(function, path, exception) is called for each,
    or, when neither onexc nor the deprecated onerror is given, the error
    is raised."""
    sys.audit("shutil.rmtree", path, dir_fd)
    if onerror is not None:
        import warnings
        warnings.warn("onerror argument is deprecated, use onexc instead",
                      DeprecationWarning, stacklevel=2)
    if ignore_errors:
        def onexc(*args):
            pass
    elif onerror is None and onexc is None:
        def onexc(*args):
            raise args[2]
    elif onexc is None:
        def onexc(func, path, exc):
            return onerror(func, path, (type(exc), exc, exc.__traceback__))
    if _use_fd_functions:
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        _rmtree_safe(path, dir_fd, onexc)
    else:
        if dir_fd is not None:
            raise NotImplementedError("dir_fd unavailable on this platform")
        _rmtree_unsafe(path, onexc)


rmtree.avoids_symlink_attacks = _use_fd_functions


# ---- Moving ----------------------------------------------------------------------------

def _basename(path):
    path = os.fspath(path)
    sep = os.path.sep + (os.path.altsep or '')
    return os.path.basename(path.rstrip(sep))


def _destinsrc(src, dst):
    src = os.path.abspath(src)
    dst = os.path.abspath(dst)
    if not src.endswith(os.path.sep):
        src += os.path.sep
    if not dst.endswith(os.path.sep):
        dst += os.path.sep
    return dst.startswith(src)


def move(src, dst, copy_function=copy2):
    """Move a file or tree to dst (into it when dst is a directory),
    renaming where possible and copying then removing otherwise. Returns
    the destination."""
    sys.audit("shutil.move", src, dst)
    real_dst = dst
    if os.path.isdir(dst):
        if _samefile(src, dst) and not os.path.islink(src):
            os.rename(src, dst)
            return
        real_dst = os.path.join(dst, _basename(src))
        if os.path.exists(real_dst):
            raise Error("Destination path '%s' already exists" % real_dst)
    try:
        os.rename(src, real_dst)
    except OSError:
        if os.path.islink(src):
            linkto = os.readlink(src)
            os.symlink(linkto, real_dst)
            os.unlink(src)
        elif os.path.isdir(src):
            if _destinsrc(src, dst):
                raise Error("Cannot move a directory '%s' into itself"
                            " '%s'." % (src, dst))
            copytree(src, real_dst, copy_function=copy_function, symlinks=True)
            rmtree(src)
        else:
            copy_function(src, real_dst)
            os.unlink(src)
    return real_dst


# ---- The system ------------------------------------------------------------------------

_ntuple_diskusage = collections.namedtuple('usage', 'total used free')

if hasattr(os, 'statvfs'):
    def disk_usage(path):
        """(total, used, free) bytes of the file system holding path."""
        st = os.statvfs(path)
        free = st.f_bavail * st.f_frsize
        total = st.f_blocks * st.f_frsize
        used = (st.f_blocks - st.f_bfree) * st.f_frsize
        return _ntuple_diskusage(total, used, free)


def _lookup_id(name, database, field):
    """The id of a user or group name. The pwd and grp modules are used
    when present; otherwise the system's /etc/passwd or /etc/group file is
    read directly."""
    module = 'pwd' if database == '/etc/passwd' else 'grp'
    try:
        mod = __import__(module)
    except ImportError:
        mod = None
    if mod is not None:
        try:
            if module == 'pwd':
                return mod.getpwnam(name)[2]
            return mod.getgrnam(name)[2]
        except KeyError:
            return None
    try:
        with open(database, encoding='utf-8', errors='surrogateescape') as f:
            for line in f:
                fields = line.rstrip('\n').split(':')
                if len(fields) > field and fields[0] == name:
                    return int(fields[field])
    except (OSError, ValueError):
        pass
    return None


def chown(path, user=None, group=None, *, dir_fd=None, follow_symlinks=True):
    """Change the owner user and/or group (names or numbers) of path."""
    sys.audit('shutil.chown', path, user, group)
    if user is None and group is None:
        raise ValueError("user and/or group must be set")
    _user = user
    _group = group
    if user is None:
        _user = -1
    elif isinstance(user, str):
        _user = _lookup_id(user, '/etc/passwd', 2)
        if _user is None:
            raise LookupError("no such user: {!r}".format(user))
    if group is None:
        _group = -1
    elif not isinstance(group, int):
        _group = _lookup_id(group, '/etc/group', 2)
        if _group is None:
            raise LookupError("no such group: {!r}".format(group))
    os.chown(path, _user, _group, dir_fd=dir_fd, follow_symlinks=follow_symlinks)


def get_terminal_size(fallback=(80, 24)):
    """The terminal's size: the COLUMNS and LINES environment variables
    when set, else the size of the terminal on standard output, else
    fallback."""
    try:
        columns = int(os.environ['COLUMNS'])
    except (KeyError, ValueError):
        columns = 0
    try:
        lines = int(os.environ['LINES'])
    except (KeyError, ValueError):
        lines = 0
    if columns <= 0 or lines <= 0:
        try:
            size = os.get_terminal_size(sys.__stdout__.fileno())
        except (AttributeError, ValueError, OSError):
            size = os.terminal_size(fallback)
        if columns <= 0:
            columns = size.columns or fallback[0]
        if lines <= 0:
            lines = size.lines or fallback[1]
    return os.terminal_size((columns, lines))


def _access_check(fn, mode):
    return (os.path.exists(fn) and os.access(fn, mode)
            and not os.path.isdir(fn))


def which(cmd, mode=os.F_OK | os.X_OK, path=None):
    """The path of the program cmd as found on PATH (or path), or None."""
    use_bytes = isinstance(cmd, bytes)
    if os.path.dirname(cmd):
        if _access_check(cmd, mode):
            return cmd
        return None
    if path is None:
        path = os.environ.get("PATH", None)
        if path is None:
            try:
                path = os.confstr("CS_PATH")
            except (AttributeError, ValueError):
                path = os.defpath
    if not path:
        return None
    if use_bytes:
        path = os.fsencode(path)
        path = path.split(os.fsencode(os.pathsep))
    else:
        path = os.fsdecode(path)
        path = path.split(os.pathsep)
    seen = set()
    for dir in path:
        normdir = os.path.normcase(dir)
        if normdir not in seen:
            seen.add(normdir)
            name = os.path.join(dir, cmd)
            if _access_check(name, mode):
                return name
    return None
