"""File operations above single system calls: copying files and trees with
their metadata, removing and moving trees, finding programs, and making and
unpacking archives."""

import os
import sys
import stat
import fnmatch
import collections

__all__ = ["copyfileobj", "copyfile", "copymode", "copystat", "copy", "copy2",
           "copytree", "move", "rmtree", "Error", "SpecialFileError",
           "ExecError", "ReadError", "RegistryError", "ignore_patterns",
           "chown", "which", "get_terminal_size", "SameFileError",
           "disk_usage", "COPY_BUFSIZE", "make_archive", "get_archive_formats",
           "register_archive_format", "unregister_archive_format",
           "get_unpack_formats", "register_unpack_format",
           "unregister_unpack_format", "unpack_archive"]

# Layout of this module.
#   Copying: copyfile() opens both files and hands them to _kernel_copy()
#   on Linux, which drives os.sendfile() and answers False (nothing written)
#   when the kernel declines; copyfileobj() is the portable path. Every
#   argument is a path. copystat() and copymode() run the steps of
#   _metadata_plan(), a table built from what this system's os offers.
#   copytree() keeps one list of work and one list of failures for the
#   whole tree; _directory_work() turns a directory into work items.
#   Removal: rmtree() checks the top itself and then _empty_directory()
#   walks below it with an explicit stack of open directory descriptors.
#   move() renames, or else copies by the kind of src and removes it.
#   Questions: which() turns its search path into a list of folders and
#   tries each; get_terminal_size() merges the environment, the terminal
#   and the fallback one dimension at a time.
#   Archives: _TAR_VARIANTS describes every tar compression once (format
#   name, module it needs, tarfile mode, file suffixes, description).
#   Each built-in format is a _Format: _archive_members() lists the tree
#   once, in entry order, for the format's writer. The registries
#   _archivers and _unpackers map a format name to a tuple (see their
#   comments).

# Chunk size of copies that go through Python file objects.
COPY_BUFSIZE = 256 * 1024

# sendfile(2) on Linux moves at most 0x7ffff000 bytes per call; every call
# asks for that much, and a short answer of 0 marks the end of the source.
_SENDFILE_MOST = 0x7FFFF000


class Error(OSError):
    """A shutil operation failed; copytree() carries a list of failures."""


class SameFileError(Error):
    """Source and destination are the same file."""


class SpecialFileError(OSError):
    """An operation met a special file, such as a named pipe, it cannot copy."""


class ExecError(OSError):
    """A command could not be run."""


class ReadError(OSError):
    """An archive could not be read."""


class RegistryError(Exception):
    """An archive format registration conflicts with an existing one."""


# ------------------------------------------------------------------ copying

def copyfileobj(fsrc, fdst, length=0):
    """Copy the rest of file object fsrc to fdst, length bytes at a time."""
    if not length:
        length = COPY_BUFSIZE
    if length < 0:
        data = fsrc.read()
        if data:
            fdst.write(data)
        return
    read = fsrc.read
    write = fdst.write
    while True:
        block = read(length)
        if not block:
            return
        write(block)


def _kernel_copy(src_file, dst_file):
    """Copy the open regular file src_file into dst_file with os.sendfile().

    Answers False, having written nothing, when the kernel declines these
    two files; True once the whole source is copied. A failure after the
    first byte, or a full disk at any point, is raised naming both files."""
    source = src_file.fileno()
    target = dst_file.fileno()
    offset = 0
    while True:
        try:
            moved = os.sendfile(target, source, offset, _SENDFILE_MOST)
        except OSError as problem:
            disk_full = problem.errno in (_errno("ENOSPC"), _errno("EDQUOT"))
            if offset or disk_full:
                problem.filename = src_file.name
                problem.filename2 = dst_file.name
                raise
            return False
        if not moved:
            return True
        offset += moved


def _errno(name):
    import errno
    return getattr(errno, name, -1)


def _stat_or_none(path):
    # The status of path with links followed, or None when it has none.
    try:
        return os.stat(path)
    except OSError:
        return None


def copyfile(src, dst, *, follow_symlinks=True):
    """Copy the data of file src to file dst and return dst."""
    sys.audit("shutil.copyfile", src, dst)
    # One status per name serves both refusals below.
    found = (_stat_or_none(src), _stat_or_none(dst))
    if None not in found and os.path.samestat(*found):
        raise SameFileError("{!r} and {!r} are the same file".format(src, dst))
    for name, info in zip((src, dst), found):
        if info is not None and stat.S_ISFIFO(info.st_mode):
            raise SpecialFileError("`%s` is a named pipe" % os.fspath(name))
    if not follow_symlinks and os.path.islink(src):
        os.symlink(os.readlink(src), dst)
        return dst
    with open(src, "rb") as source:
        with open(dst, "wb") as target:
            in_kernel = sys.platform.startswith("linux")
            if not (in_kernel and _kernel_copy(source, target)):
                copyfileobj(source, target)
    return dst


# ---------------------------------------------------------------- metadata

def _errnos(*names):
    return frozenset(_errno(name) for name in names) - {-1}


def _copy_xattrs(src, dst, follow):
    # Each attribute is copied on its own; a failure below leaves the rest
    # to go on, because it only concerns that one attribute or namespace:
    #   ENOTSUP, EOPNOTSUPP  a file system keeps no attributes of this kind;
    #   EPERM   Linux takes user.* attributes only on regular files and
    #           directories, and trusted.* only from a privileged process;
    #   EACCES  security.* and similar namespaces need rights we lack;
    #   ENODATA the attribute went away between listing and reading it;
    #   EINVAL  dst's file system refuses the value, such as an access list
    #           naming ids it cannot map.
    # A failure to list src is passed over for the first three reasons only.
    unlisted = _errnos("ENOTSUP", "EOPNOTSUPP", "EPERM", "EACCES")
    per_name = unlisted | _errnos("ENODATA", "EINVAL")
    try:
        names = os.listxattr(src, follow_symlinks=follow)
    except OSError as problem:
        if problem.errno in unlisted:
            return
        raise
    for name in names:
        try:
            value = os.getxattr(src, name, follow_symlinks=follow)
            os.setxattr(dst, name, value, follow_symlinks=follow)
        except OSError as problem:
            if problem.errno not in per_name:
                raise


def _metadata_plan(on_links):
    """What copystat() can carry from src to dst on this system, in the order
    it is applied, as (kind, apply, passable) triples: apply(info, src, dst)
    copies one kind of metadata, info being the status of src, and a failure
    whose errno is in passable only says dst cannot keep that kind, so it is
    passed over. on_links means both names are symbolic links to be changed
    themselves; steps the system cannot take on a link are left out.

    Extended attributes go first: writing them needs write access that the
    copied permission bits may take away. Flags go last: an immutable or
    append-only flag would refuse every later change."""
    follow = not on_links
    # On a link, a system able to address it may still refuse one kind of
    # change (Linux keeps no permission bits on links); elsewhere the times
    # and bits must be copied or the failure reported.
    no_support = _errnos("ENOTSUP", "EOPNOTSUPP")
    refused_on_links = no_support if on_links else frozenset()

    def reaches(function):
        return follow or function in os.supports_follow_symlinks

    plan = []
    if hasattr(os, "listxattr"):
        plan.append(("xattrs", lambda info, s, d: _copy_xattrs(s, d, follow),
                     frozenset()))
    if reaches(os.utime):
        plan.append(("times", lambda info, s, d: os.utime(
            d, ns=(info.st_atime_ns, info.st_mtime_ns), follow_symlinks=follow),
            refused_on_links))
    if on_links and hasattr(os, "lchmod"):
        plan.append(("mode", lambda info, s, d: os.lchmod(d, stat.S_IMODE(info.st_mode)),
                     refused_on_links))
    elif reaches(os.chmod):
        plan.append(("mode", lambda info, s, d: os.chmod(
            d, stat.S_IMODE(info.st_mode), follow_symlinks=follow), refused_on_links))
    if hasattr(os, "chflags") and reaches(os.chflags):
        def flags(info, s, d):
            if hasattr(info, "st_flags"):
                os.chflags(d, info.st_flags, follow_symlinks=follow)
        plan.append(("flags", flags, no_support))
    return plan


def _carry_metadata(src, dst, follow_symlinks, kinds):
    on_links = (not follow_symlinks and os.path.islink(src)
                and os.path.islink(dst))
    info = os.lstat(src) if on_links else os.stat(src)
    for kind, apply, passable in _metadata_plan(on_links):
        if kind not in kinds:
            continue
        try:
            apply(info, src, dst)
        except NotImplementedError:
            # The os module's way of saying this variant is missing here.
            pass
        except OSError as problem:
            if problem.errno not in passable:
                raise


def copymode(src, dst, *, follow_symlinks=True):
    """Copy the permission bits of src to dst."""
    sys.audit("shutil.copymode", src, dst)
    _carry_metadata(src, dst, follow_symlinks, ("mode",))


def copystat(src, dst, *, follow_symlinks=True):
    """Copy permission bits, times, flags and extended attributes of src to dst."""
    sys.audit("shutil.copystat", src, dst)
    _carry_metadata(src, dst, follow_symlinks, ("xattrs", "times", "mode", "flags"))


def _into_directory(src, dst):
    if os.path.isdir(dst):
        return os.path.join(dst, os.path.basename(os.fspath(src)))
    return dst


def copy(src, dst, *, follow_symlinks=True):
    """Copy file data and permission bits; dst may be a directory."""
    dst = _into_directory(src, dst)
    copyfile(src, dst, follow_symlinks=follow_symlinks)
    copymode(src, dst, follow_symlinks=follow_symlinks)
    return dst


def copy2(src, dst, *, follow_symlinks=True):
    """Copy file data and all its metadata; dst may be a directory."""
    dst = _into_directory(src, dst)
    copyfile(src, dst, follow_symlinks=follow_symlinks)
    copystat(src, dst, follow_symlinks=follow_symlinks)
    return dst


def ignore_patterns(*patterns):
    """An ignore callable for copytree() that skips names matching patterns."""
    def skip(path, names):
        chosen = set()
        for pattern in patterns:
            chosen.update(fnmatch.filter(names, pattern))
        return chosen
    return skip


def copytree(src, dst, symlinks=False, ignore=None, copy_function=copy2,
             ignore_dangling_symlinks=False, dirs_exist_ok=False):
    """Copy the directory tree src to dst and return dst.

    Failures below the top are gathered as (source, destination, reason)
    and raised together as one Error once everything else is copied."""
    options = (symlinks, ignore, ignore_dangling_symlinks, dirs_exist_ok)
    # The top directory's own failures are raised as they are.
    work = _directory_work(src, dst, options)
    work.reverse()
    failures = []
    while work:
        action, source, target = work.pop()
        try:
            if action == "dir":
                below = _directory_work(source, target, options)
                below.reverse()
                work.extend(below)
            elif action == "link":
                os.symlink(os.readlink(source), target)
                copystat(source, target, follow_symlinks=False)
            elif action == "finish":
                copystat(source, target)
            else:
                copy_function(source, target)
        except OSError as problem:
            failures.extend(_failure_list(problem, source, target))
    if failures:
        raise Error(failures)
    return dst


def _failure_list(problem, source, target):
    # An Error carrying a list (a copy_function that copies trees itself)
    # adds that list; any other failure is one entry.
    if isinstance(problem, Error) and problem.args and isinstance(problem.args[0], list):
        return problem.args[0]
    return [(source, target, str(problem))]


def _directory_work(src, dst, options):
    """Create the copy dst of directory src and say what copying its
    contents takes: a list of (action, source, destination) in the order
    they are to be done, where action is "dir" (a directory to treat like
    this one), "link" (a symbolic link to make again), "copy" (handed to
    copy_function) or, last, "finish" (dst gets src's metadata once full)."""
    symlinks, ignore, ignore_dangling_symlinks, dirs_exist_ok = options
    sys.audit("shutil.copytree", src, dst)
    # src is read, and the ignore callable asked, before dst is made, so a
    # source that cannot be read leaves nothing behind.
    with os.scandir(src) as listing:
        entries = list(listing)
    skipped = ()
    if ignore is not None:
        skipped = ignore(os.fspath(src), [entry.name for entry in entries])
    os.makedirs(dst, exist_ok=dirs_exist_ok)
    work = []
    for entry in entries:
        if entry.name in skipped:
            continue
        source = os.path.join(src, entry.name)
        target = os.path.join(dst, entry.name)
        if not entry.is_symlink():
            action = "dir" if entry.is_dir() else "copy"
        elif symlinks:
            action = "link"
        elif os.path.isdir(source):
            action = "dir"
        elif ignore_dangling_symlinks and not os.path.exists(source):
            continue
        else:
            # A dangling link not ignored reaches copy_function, whose
            # failure is then reported for it.
            action = "copy"
        work.append((action, source, target))
    work.append(("finish", src, dst))
    return work


# ----------------------------------------------------------------- removal

def _raise_it(func, path, exc):
    raise exc


def _symlink_refusal(path, onexc):
    try:
        raise OSError("Cannot call rmtree on a symbolic link")
    except OSError as problem:
        onexc(os.path.islink, path, problem)


def _empty_directory(top_fd, top_path, onexc):
    """Remove everything below the open directory top_fd without following
    symbolic links; every descriptor opened here is closed here."""
    # Each level: [descriptor, path, name in parent, remaining entries].
    # Listings by descriptor give str names; reports name paths in the
    # caller's type.
    as_path_name = os.fsencode if isinstance(top_path, bytes) else str
    levels = [[top_fd, top_path, None, None]]
    try:
        while levels:
            level = levels[-1]
            fd, path = level[0], level[1]
            if level[3] is None:
                try:
                    with os.scandir(fd) as listing:
                        level[3] = iter([(e.name, e.is_dir(follow_symlinks=False))
                                         for e in listing])
                except OSError as problem:
                    onexc(os.scandir, path, problem)
                    level[3] = iter(())
            descended = False
            for name, is_dir in level[3]:
                full = os.path.join(path, as_path_name(name))
                if is_dir:
                    try:
                        before = os.lstat(name, dir_fd=fd)
                    except FileNotFoundError:
                        continue
                    except OSError as problem:
                        onexc(os.lstat, full, problem)
                        continue
                    if stat.S_ISDIR(before.st_mode):
                        try:
                            child = os.open(name, os.O_RDONLY | os.O_NONBLOCK, dir_fd=fd)
                        except FileNotFoundError:
                            continue
                        except OSError as problem:
                            onexc(os.open, full, problem)
                            continue
                        if os.path.samestat(before, os.fstat(child)):
                            levels.append([child, full, name, None])
                            descended = True
                            break
                        os.close(child)
                        _symlink_refusal(full, onexc)
                        continue
                try:
                    os.unlink(name, dir_fd=fd)
                except FileNotFoundError:
                    pass
                except OSError as problem:
                    onexc(os.unlink, full, problem)
            if descended:
                continue
            levels.pop()
            if fd != top_fd:
                os.close(fd)
            if levels:
                try:
                    os.rmdir(level[2], dir_fd=levels[-1][0])
                except FileNotFoundError:
                    pass
                except OSError as problem:
                    onexc(os.rmdir, path, problem)
    finally:
        for level in levels:
            if level[0] != top_fd:
                os.close(level[0])


def rmtree(path, ignore_errors=False, onerror=None, *, onexc=None, dir_fd=None):
    """Remove the directory tree at path.

    Errors go to onexc(function, path, exception) when given; to the
    deprecated onerror(function, path, exc_info) when that is given instead;
    are dropped when ignore_errors is true; and are raised otherwise."""
    sys.audit("shutil.rmtree", path, dir_fd)
    if ignore_errors:
        def onexc(func, where, exc):
            pass
    elif onexc is None:
        if onerror is not None:
            import warnings
            warnings.warn("onerror argument is deprecated, use onexc instead",
                          DeprecationWarning, stacklevel=2)
            report = onerror

            def onexc(func, where, exc):
                report(func, where, (type(exc), exc, exc.__traceback__))
        else:
            onexc = _raise_it
    try:
        before = os.lstat(path, dir_fd=dir_fd)
    except OSError as problem:
        onexc(os.lstat, path, problem)
        return
    if stat.S_ISLNK(before.st_mode):
        _symlink_refusal(path, onexc)
        return
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK, dir_fd=dir_fd)
    except OSError as problem:
        onexc(os.open, path, problem)
        return
    try:
        if not os.path.samestat(before, os.fstat(fd)):
            _symlink_refusal(path, onexc)
            return
        if not stat.S_ISDIR(before.st_mode):
            try:
                raise NotADirectoryError(_errno("ENOTDIR"), "Not a directory", path)
            except OSError as problem:
                onexc(os.scandir, path, problem)
            return
        _empty_directory(fd, path, onexc)
    finally:
        os.close(fd)
    try:
        os.rmdir(path, dir_fd=dir_fd)
    except FileNotFoundError:
        pass
    except OSError as problem:
        onexc(os.rmdir, path, problem)


rmtree.avoids_symlink_attacks = True


def _depth_inside(tree, path):
    # How far path lies inside the directory whose status is tree: 0 when
    # it is that directory (under any spelling), 1 for a child, and so on;
    # None when it is not inside. path's real parents are compared with
    # tree by device and inode, so links and other spellings count too.
    here = os.path.realpath(path)
    depth = 0
    while True:
        info = _stat_or_none(here)
        if info is not None and os.path.samestat(tree, info):
            return depth
        parent = os.path.dirname(here)
        if parent == here:
            return None
        here = parent
        depth += 1


def _last_name(path):
    # The name path gives its file; "folder/" names folder.
    return os.path.basename(path) or os.path.basename(os.path.dirname(path))


def _move_link(src, target, copy_function):
    os.symlink(os.readlink(src), target)
    os.unlink(src)


def _move_tree(src, target, copy_function):
    copytree(src, target, copy_function=copy_function, symlinks=True)
    rmtree(src)


def _move_other(src, target, copy_function):
    copy_function(src, target)
    os.unlink(src)


def move(src, dst, copy_function=copy2):
    """Move a file or tree to dst (into it if it is a directory); return the
    final path."""
    sys.audit("shutil.move", src, dst)
    src = os.fspath(src)
    dst = os.fspath(dst)
    try:
        info = os.lstat(src)
    except OSError:
        info = None       # left for the rename (or copy) to report
    kind = 0 if info is None else stat.S_IFMT(info.st_mode)
    # Where the moved thing is a directory, where dst lies relative to it
    # settles the target: dst that is the directory itself (the same path,
    # or another case on a file system that ignores case) can only mean
    # "give it this spelling"; dst below it is refused.
    depth = _depth_inside(info, dst) if kind == stat.S_IFDIR else None
    if depth:
        raise Error("Cannot move a directory '%s' into itself '%s'." % (src, dst))
    target = dst
    if depth is None and os.path.isdir(dst):
        target = os.path.join(dst, _last_name(src))
        if os.path.exists(target):
            raise Error("Destination path '%s' already exists" % target)
    carry = _move_other
    if kind == stat.S_IFLNK:
        carry = _move_link
    elif kind == stat.S_IFDIR:
        carry = _move_tree
    try:
        os.rename(src, target)
    except OSError:
        # Most often another file system: copy, then remove the original.
        carry(src, target, copy_function)
    return target


# ------------------------------------------------------- system questions

_usage = collections.namedtuple("usage", "total used free")


def disk_usage(path):
    """Total, used and free bytes of the file system holding path."""
    info = os.statvfs(path)
    total = info.f_blocks * info.f_frsize
    free = info.f_bavail * info.f_frsize
    used = (info.f_blocks - info.f_bfree) * info.f_frsize
    return _usage(total, used, free)


def _user_id(user):
    if user is None:
        return -1
    if isinstance(user, int):
        return user
    import pwd
    try:
        return pwd.getpwnam(user).pw_uid
    except KeyError:
        raise LookupError("no such user: {!r}".format(user)) from None


def _group_id(group):
    if group is None:
        return -1
    if isinstance(group, int):
        return group
    import grp
    try:
        return grp.getgrnam(group).gr_gid
    except KeyError:
        raise LookupError("no such group: {!r}".format(group)) from None


def chown(path, user=None, group=None, *, dir_fd=None, follow_symlinks=True):
    """Change the owner and/or group of path, by name or number."""
    sys.audit("shutil.chown", path, user, group)
    if user is None and group is None:
        raise ValueError("user and/or group must be set")
    os.chown(path, _user_id(user), _group_id(group), dir_fd=dir_fd,
             follow_symlinks=follow_symlinks)


def _size_from_env(variable):
    # A positive whole number in the environment, or None.
    text = os.environ.get(variable)
    if text is None:
        return None
    try:
        number = int(text)
    except ValueError:
        return None
    return number if number > 0 else None


def _measure_stdout():
    # The size of the terminal behind the original standard output, or
    # None when there is none (no stream, a closed one, not a terminal).
    try:
        return tuple(os.get_terminal_size(sys.__stdout__.fileno()))
    except (AttributeError, ValueError, OSError):
        return None


def get_terminal_size(fallback=(80, 24)):
    """The terminal's (columns, lines): COLUMNS and LINES first, then the
    terminal on standard output, then fallback."""
    size = [_size_from_env("COLUMNS"), _size_from_env("LINES")]
    if None in size:
        measured = _measure_stdout()
        for axis in (0, 1):
            if size[axis] is None:
                # A terminal that reports 0 for an axis counts as unknown.
                if measured is not None and measured[axis] > 0:
                    size[axis] = measured[axis]
                else:
                    size[axis] = fallback[axis]
    return os.terminal_size(size)


def _is_program(candidate, mode):
    return (os.path.exists(candidate) and os.access(candidate, mode)
            and not os.path.isdir(candidate))


def _search_folders(path, as_bytes):
    # The folders of a search path as a list of the same type as the
    # command; the environment's PATH (or os.defpath) when path is None.
    if path is None:
        path = os.environ.get("PATH", os.defpath)
    if not path:
        return []
    if as_bytes:
        return os.fsencode(path).split(os.fsencode(os.pathsep))
    return os.fsdecode(path).split(os.pathsep)


def which(cmd, mode=os.F_OK | os.X_OK, path=None):
    """The path of the program cmd found on path (PATH by default), or None."""
    if os.path.dirname(cmd):
        # A name with a folder in it is checked as it stands.
        return cmd if _is_program(cmd, mode) else None
    for folder in _search_folders(path, isinstance(cmd, bytes)):
        candidate = os.path.join(folder, cmd)
        if _is_program(candidate, mode):
            return candidate
    return None


# ---------------------------------------------------------------- archives

# Tar compressions, one record each: (format name, module that must import,
# tarfile write-mode letters, file suffixes with the written one first,
# description shown by the format listings).
_TAR_VARIANTS = (
    ("tar", None, "", (".tar",), "uncompressed tar file"),
    ("gztar", "zlib", "gz", (".tar.gz", ".tgz"), "gzip'ed tar-file"),
    ("bztar", "_bz2", "bz2", (".tar.bz2", ".tbz2"), "bzip2'ed tar-file"),
    ("xztar", "_lzma", "xz", (".tar.xz", ".txz"), "xz'ed tar-file"),
    ("zstdtar", "_zstd", "zst", (".tar.zst", ".tzst"), "zstd'ed tar-file"),
)

_archivers = {}     # name -> (function, extra args, description)
_unpackers = {}     # name -> (extensions, function, extra args, description)


def _importable(module):
    try:
        __import__(module)
    except ImportError:
        return False
    return True


def _archive_destination(base_name, suffix, dry_run, logger):
    # The archive's file name; its folder is made (and logged) when missing.
    archive = os.fspath(base_name) + suffix
    folder = os.path.dirname(archive)
    if folder and not os.path.exists(folder):
        if logger is not None:
            logger.info("creating %s", folder)
        if not dry_run:
            os.makedirs(folder)
    return archive


def _archive_members(root_dir, base_dir, enter_linked_top):
    """The members of an archive of base_dir as (path, arcname) pairs in
    entry order: base_dir first, then each directory's entries by name,
    every one followed at once by its own contents. path is where a member
    is read (below root_dir when that is given) and arcname its name in the
    archive. A symbolic link is a member of its own and is not entered,
    except a linked base_dir when enter_linked_top says so."""
    top = base_dir if root_dir is None else os.path.join(root_dir, base_dir)
    pending = [(top, base_dir, enter_linked_top)]
    while pending:
        path, arcname, follow = pending.pop()
        yield path, arcname
        try:
            info = os.stat(path) if follow else os.lstat(path)
        except OSError:
            continue          # the writer reports (or skips) it
        if stat.S_ISDIR(info.st_mode):
            names = sorted(os.listdir(path), reverse=True)
            pending.extend((os.path.join(path, name), os.path.join(arcname, name),
                            False) for name in names)


def _tar_writer(letters):
    # A writer for tarfile's streamed mode "w|" + letters.
    def write(archive, members, owner, group):
        import tarfile
        # Owner and group become (number, name) pairs, or None to keep the
        # file's own.
        user = None if owner is None else (_user_id(owner), owner)
        team = None if group is None else (_group_id(group), group)

        def restamp(member):
            if user is not None:
                member.uid, member.uname = user
            if team is not None:
                member.gid, member.gname = team
            return member

        with tarfile.open(archive, "w|" + letters) as tar:
            for path, arcname in members:
                tar.add(path, arcname=arcname, recursive=False, filter=restamp)
    return write


def _write_zip(archive, members, owner, group):
    # A zip entry has no owner or group, so those are accepted and unused.
    # Only directories and regular files (links followed) are stored, and
    # "." (the root itself) has no entry.
    import zipfile
    with zipfile.ZipFile(archive, "w", compression=zipfile.ZIP_DEFLATED) as zf:
        for path, arcname in members:
            arcname = os.path.normpath(arcname)
            if arcname != os.curdir and (os.path.isdir(path) or os.path.isfile(path)):
                zf.write(path, arcname)


class _Format:
    """A make_archive() format of this module: names the archive, tells the
    logger, and hands the tree's members to its writer, which is called as
    write(archive, members, owner, group)."""

    supports_root_dir = True

    def __init__(self, suffix, write, announce, enter_linked_top):
        self.suffix = suffix
        self.write = write
        self.announce = announce      # (archive, base_dir) -> logger.info args
        self.enter_linked_top = enter_linked_top

    def __call__(self, base_name, base_dir, *, dry_run=False, logger=None,
                 owner=None, group=None, root_dir=None):
        archive = _archive_destination(base_name, self.suffix, dry_run, logger)
        if logger is not None:
            logger.info(*self.announce(archive, base_dir))
        if not dry_run:
            members = _archive_members(root_dir, base_dir, self.enter_linked_top)
            self.write(archive, members, owner, group)
        return archive


def _check_extra_args(extra_args):
    if extra_args is None:
        return []
    if not isinstance(extra_args, (tuple, list)):
        raise TypeError("extra_args needs to be a sequence")
    for item in extra_args:
        if not isinstance(item, (tuple, list)) or len(item) != 2:
            raise TypeError("extra_args elements are : (arg_name, value)")
    return list(extra_args)


def get_archive_formats():
    """A sorted list of (name, description) of the formats make_archive() knows."""
    return sorted((name, entry[2]) for name, entry in _archivers.items())


def register_archive_format(name, function, extra_args=None, description=""):
    """Let make_archive() write format name by calling function."""
    extra = _check_extra_args(extra_args)
    if not callable(function):
        raise TypeError("The %s object is not callable" % function)
    _archivers[name] = (function, extra, description)


def unregister_archive_format(name):
    del _archivers[name]


def make_archive(base_name, format, root_dir=None, base_dir=None, verbose=0,
                 dry_run=0, owner=None, group=None, logger=None):
    """Write an archive of base_dir (relative to root_dir) and return its name."""
    sys.audit("shutil.make_archive", base_name, format, root_dir, base_dir)
    try:
        function, extra, _ = _archivers[format]
    except KeyError:
        raise ValueError("unknown archive format '%s'" % format) from None
    base_name = os.fspath(base_name)
    if base_dir is None:
        base_dir = os.curdir
    options = dict(extra)
    options.update(dry_run=dry_run, logger=logger, owner=owner, group=group)
    if getattr(function, "supports_root_dir", False):
        if root_dir is not None:
            options["root_dir"] = os.fspath(root_dir)
        return function(base_name, base_dir, **options)
    previous = None
    if root_dir is not None:
        base_name = os.path.abspath(base_name)
        previous = os.getcwd()
        os.chdir(root_dir)
    try:
        return function(base_name, base_dir, **options)
    finally:
        if previous is not None:
            os.chdir(previous)


def get_unpack_formats():
    """A sorted list of (name, extensions, description) unpack_archive() knows."""
    return sorted((name, entry[0], entry[3]) for name, entry in _unpackers.items())


def register_unpack_format(name, extensions, function, extra_args=None,
                           description=""):
    """Let unpack_archive() read format name, chosen by extension, with function."""
    for other, entry in _unpackers.items():
        for ext in extensions:
            if ext in entry[0]:
                raise RegistryError('%s is already registered for "%s"' % (ext, other))
    if not callable(function):
        raise TypeError("The registered function must be a callable")
    _unpackers[name] = (list(extensions), function, _check_extra_args(extra_args),
                        description)


def unregister_unpack_format(name):
    del _unpackers[name]


def _unpack_tar(filename, extract_dir, *, filter=None):
    import tarfile
    try:
        archive = tarfile.open(filename)
    except tarfile.TarError:
        raise ReadError("%s is not a compressed or uncompressed tar file" % filename)
    with archive:
        if filter is None:
            archive.extractall(extract_dir)
        else:
            archive.extractall(extract_dir, filter=filter)


def _unpack_zip(filename, extract_dir):
    import zipfile
    if not zipfile.is_zipfile(filename):
        raise ReadError("%s is not a zip file" % filename)
    with zipfile.ZipFile(filename) as archive:
        for info in archive.infolist():
            name = info.filename
            parts = name.split("/")
            if name.startswith("/") or ".." in parts:
                continue
            target = os.path.join(extract_dir, *[p for p in parts if p])
            if name.endswith("/"):
                os.makedirs(target, exist_ok=True)
                continue
            folder = os.path.dirname(target)
            if folder:
                os.makedirs(folder, exist_ok=True)
            with archive.open(info) as source, open(target, "wb") as sink:
                copyfileobj(source, sink)


def _format_for(filename):
    for name, entry in _unpackers.items():
        for ext in entry[0]:
            if filename.endswith(ext):
                return name
    return None


def unpack_archive(filename, extract_dir=None, format=None, *, filter=None):
    """Unpack an archive into extract_dir (the current directory by default)."""
    sys.audit("shutil.unpack_archive", filename, extract_dir, format)
    filename = os.fspath(filename)
    extract_dir = os.getcwd() if extract_dir is None else os.fspath(extract_dir)
    if format is None:
        format = _format_for(filename)
        if format is None:
            raise ReadError("Unknown archive format '{0}'".format(filename))
    try:
        _, function, extra, _ = _unpackers[format]
    except KeyError:
        raise ValueError("Unknown unpack format '{0}'".format(format)) from None
    options = dict(extra)
    if filter is not None:
        options["filter"] = filter
    function(filename, extract_dir, **options)


def _register_builtin_formats():
    def tar_news(archive, base_dir):
        return ("Creating tar archive",)

    def zip_news(archive, base_dir):
        return ("creating '%s' and adding '%s' to it", archive, base_dir)

    for name, needs, letters, suffixes, text in _TAR_VARIANTS:
        if needs is None or _importable(needs):
            writer = _Format(suffixes[0], _tar_writer(letters), tar_news, False)
            _archivers[name] = (writer, [], text)
            _unpackers[name] = (list(suffixes), _unpack_tar, [], text)
    if _importable("zlib"):
        _archivers["zip"] = (_Format(".zip", _write_zip, zip_news, True), [], "ZIP file")
        _unpackers["zip"] = ([".zip"], _unpack_zip, [], "ZIP file")


_register_builtin_formats()
