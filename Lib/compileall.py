"""Compile every Python source file of directory trees, of sys.path or of
a list of files into compiled files, with a command line of its own."""

# Design
# ------
# The options of one run are gathered once into a `_Job` (what to skip,
# which levels to compile, where tracebacks should say the files live,
# how much to print). compile_dir() lists the trees itself (`_sources`,
# an explicit stack of open folders, so depth is bounded
# by maxlevels and never by recursion) and hands each source to
# `_Job.run_file`, in this thread or through a thread pool when workers
# are asked for. compile_file() and compile_path() build the same job.
#
# The name compiled code reports comes from ddir (the folder the sources
# will be found at; for compile_dir it stands for `dir`, so a file keeps
# its place below it, for compile_file it stands for the file's folder) or
# from stripdir and prependdir; never from both.
#
# A compiled file is brought up to date only when its header no longer
# matches the source (`_Job.header_now`): for timestamp files the mtime
# and size, for hash-based ones the source hash; `force` skips the check.
# With several optimization levels and hardlink_dupes, a level whose
# compiled bytes equal those of the level before becomes a hard link.

import importlib.util
import os
import py_compile
import sys

__all__ = ['compile_dir', 'compile_file', 'compile_path']


def _levels(optimize):
    # -1 stands for the level this interpreter runs at.
    if isinstance(optimize, int):
        optimize = [optimize]
    return sorted({sys.flags.optimize if level < 0 else level for level in optimize})


class _Job:
    """The options of one compiling run, applied to one file at a time."""

    def __init__(self, ddir, force, rx, quiet, legacy, optimize, invalidation_mode,
                 stripdir, prependdir, limit_sl_dest, hardlink_dupes, ddir_stands_for=None):
        if ddir is not None and (stripdir is not None or prependdir is not None):
            raise ValueError('Destination dir (ddir) cannot be used in combination '
                             'with stripdir or prependdir')
        self.ddir = ddir
        # The folder whose place ddir takes: a tree's top for compile_dir,
        # None for each file's own folder.
        self.ddir_stands_for = ddir_stands_for
        self.force = force
        self.rx = rx
        self.quiet = quiet
        self.legacy = legacy
        self.levels = _levels(optimize)
        self.mode = invalidation_mode
        self.stripdir = stripdir
        self.prependdir = prependdir
        self.limit_sl_dest = limit_sl_dest
        self.hardlink_dupes = hardlink_dupes

    def say(self, text):
        if not self.quiet:
            print(text)

    def shown_name(self, fullname):
        """The file name compiled code reports for `fullname`."""
        if self.ddir is not None:
            if self.ddir_stands_for is None:
                return os.path.join(self.ddir, os.path.basename(fullname))
            return os.path.join(self.ddir, os.path.relpath(fullname, self.ddir_stands_for))
        shown = fullname
        if self.stripdir is not None:
            have = shown.split(os.sep)
            drop = self.stripdir.rstrip(os.sep).split(os.sep)
            if have[:len(drop)] == drop:
                shown = os.sep.join(have[len(drop):]) or os.curdir
        if self.prependdir is not None:
            shown = os.path.join(self.prependdir, shown)
        return None if shown == fullname else shown

    def target_of(self, fullname, level):
        if self.legacy:
            return fullname + 'c'
        return importlib.util.cache_from_source(fullname, optimization=level or '')

    def header_now(self, fullname):
        """The header a compiled file of `fullname` made now would start with."""
        mode = self.mode or py_compile._mode_from_environment()
        if mode is py_compile.PycInvalidationMode.TIMESTAMP:
            st = os.stat(fullname)
            want = (bytes(4) + (int(st.st_mtime) & 0xFFFFFFFF).to_bytes(4, 'little')
                    + (st.st_size & 0xFFFFFFFF).to_bytes(4, 'little'))
        else:
            flags = 3 if mode is py_compile.PycInvalidationMode.CHECKED_HASH else 1
            with open(fullname, 'rb') as stream:
                digest = importlib.util.source_hash(stream.read())
            want = flags.to_bytes(4, 'little') + digest
        return importlib.util.MAGIC_NUMBER + want

    def link_escapes(self, fullname):
        """True for a symbolic link leading outside limit_sl_dest."""
        if self.limit_sl_dest is None or not os.path.islink(fullname):
            return False
        allowed = os.path.realpath(self.limit_sl_dest)
        real = os.path.realpath(fullname)
        return os.path.commonpath([allowed, real]) != allowed

    def run_file(self, fullname):
        """Bring the compiled files of one source up to date; False when
        it does not compile."""
        if self.rx is not None and self.rx.search(fullname):
            return True
        if not os.path.isfile(fullname) or not fullname.endswith('.py'):
            return True
        if self.link_escapes(fullname):
            return True
        targets = [(level, self.target_of(fullname, level)) for level in self.levels]
        if not self.force and _all_start_with(self.header_now(fullname), targets):
            return True
        self.say(f'Compiling {fullname!r}...')
        shown = self.shown_name(fullname)
        previous = None
        for level, cfile in targets:
            if previous is not None and cfile == previous:
                continue
            try:
                written = py_compile.compile(fullname, cfile=cfile, dfile=shown, doraise=True,
                                             optimize=level, invalidation_mode=self.mode)
            except (py_compile.PyCompileError, OSError) as err:
                # A compile error carries its printable text; a file that
                # cannot be read or written is named with its class.
                if isinstance(err, OSError):
                    self.report(fullname, f'{err.__class__.__name__}: {err}')
                else:
                    self.report(fullname, err.msg)
                return False
            if (self.hardlink_dupes and previous is not None
                    and _same_bytes(previous, written)):
                os.unlink(written)
                os.link(previous, written)
            previous = written
        return True

    def report(self, fullname, text):
        # Quiet 2 says nothing; quiet 1 names the file on a line of its own
        # above the error, otherwise the error line itself is marked.
        if self.quiet < 2:
            lead = f"*** Error compiling {fullname!r}...\n" if self.quiet else "*** "
            print(f"{lead}{text}")


def _same_bytes(first, second):
    with open(first, 'rb') as a, open(second, 'rb') as b:
        return a.read() == b.read()


def _all_start_with(header, targets):
    for _, cfile in targets:
        try:
            with open(cfile, "rb") as stream:
                if stream.read(len(header)) != header:
                    return False
        except OSError:
            return False
    return True


def _sources(job, top, maxlevels):
    """The files below `top` to hand to run_file, in name order, a
    folder's contents taking the folder's place; at most maxlevels
    folders down."""
    # One entry per open folder: its path, the names not yet visited (in
    # reverse, so pop() gives the next), and the levels left below it.
    stack = []

    def enter(folder, levels_left):
        job.say(f'Listing {folder!r}...')
        try:
            names = sorted(os.listdir(folder), reverse=True)
        except OSError:
            if job.quiet < 2:
                print(f"Can't list {folder!r}")
            return
        stack.append((folder, names, levels_left))

    enter(os.fspath(top), maxlevels)
    while stack:
        folder, names, levels_left = stack[-1]
        if not names:
            stack.pop()
            continue
        name = names.pop()
        if name == '__pycache__':
            continue
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            if levels_left > 0:
                enter(path, levels_left - 1)
        else:
            yield path


def compile_dir(dir, maxlevels=None, ddir=None, force=False, rx=None, quiet=0,
                legacy=False, optimize=-1, workers=1, invalidation_mode=None, *,
                stripdir=None, prependdir=None, limit_sl_dest=None, hardlink_dupes=False):
    """Compile the .py files of the tree at `dir`, going at most maxlevels
    folders down (the recursion limit by default). True when all compile."""
    if workers < 0:
        raise ValueError('workers must be greater or equal to 0')
    if maxlevels is None:
        maxlevels = sys.getrecursionlimit()
    top = os.fspath(dir)
    # ddir names the folder `dir` will be found at: each file keeps its
    # place below `dir` in the name its code reports.
    job = _Job(ddir, force, rx, quiet, legacy, optimize, invalidation_mode,
               stripdir, prependdir, limit_sl_dest, hardlink_dupes, ddir_stands_for=top)
    return _run_all(job, _sources(job, top, maxlevels), workers)


def _run_all(job, paths, workers):
    if workers == 0:
        workers = os.cpu_count() or 1
    if workers > 1:
        try:
            from concurrent.futures import ThreadPoolExecutor
        except ImportError:
            workers = 1
    if workers <= 1:
        ok = True
        for path in paths:
            if not job.run_file(path):
                ok = False
        return ok
    with ThreadPoolExecutor(max_workers=workers) as pool:
        return all(list(pool.map(job.run_file, paths)))


def compile_file(fullname, ddir=None, force=False, rx=None, quiet=0, legacy=False,
                 optimize=-1, invalidation_mode=None, *, stripdir=None, prependdir=None,
                 limit_sl_dest=None, hardlink_dupes=False):
    """Compile one source file. True when it compiles (or is skipped)."""
    job = _Job(ddir, force, rx, quiet, legacy, optimize, invalidation_mode,
               stripdir, prependdir, limit_sl_dest, hardlink_dupes)
    return job.run_file(os.fspath(fullname))


def compile_path(skip_curdir=True, maxlevels=0, force=False, quiet=0, legacy=False,
                 optimize=-1, invalidation_mode=None):
    """Compile the sources of every folder on sys.path (the current
    folder left out unless skip_curdir is false). True when all compile."""
    # One job serves every entry: no entry has a ddir, a filter or links
    # to keep out.
    job = _Job(None, force, None, quiet, legacy, optimize, invalidation_mode,
               None, None, None, False)
    results = []
    for entry in sys.path:
        # The current directory stands on sys.path as '' or as os.curdir.
        if skip_curdir and entry in ('', os.curdir):
            if quiet < 2:
                print('Skipping current directory')
        else:
            results.append(_run_all(job, _sources(job, entry or os.curdir, maxlevels), 1))
    return all(results)


_MODE_CHOICES = {'timestamp': 'TIMESTAMP', 'checked-hash': 'CHECKED_HASH',
                 'unchecked-hash': 'UNCHECKED_HASH'}


def _command_line():
    import argparse
    parser = argparse.ArgumentParser(
        description='Compile the Python source files of folders and files.')
    add = parser.add_argument
    add('targets', metavar='FILE|DIR', nargs='*',
        help='files and folders to compile (default: the folders of sys.path, as with -l)')
    add('-l', action='store_true', dest='top_only',
        help='compile only the files directly inside each folder named')
    add('-r', type=int, dest='recursion',
        help='go at most this many folder levels down (wins over -l)')
    add('-f', action='store_true', dest='force',
        help='compile even files whose compiled file matches the source')
    add('-q', action='count', dest='quiet', default=0,
        help='print no file names, only errors (-qq: print nothing)')
    add('-b', action='store_true', dest='legacy',
        help='write FILE.pyc beside each source instead of into __pycache__')
    add('-d', metavar='DESTDIR', dest='ddir', default=None,
        help='folder the compiled code names as its place in tracebacks')
    add('-s', metavar='STRIPDIR', dest='stripdir', default=None,
        help='prefix taken off the file names recorded in the compiled code')
    add('-p', metavar='PREPENDDIR', dest='prependdir', default=None,
        help='prefix put before the file names recorded in the compiled code')
    add('-x', metavar='REGEXP', dest='rx', default=None,
        help='leave out files whose path the regular expression finds a match in')
    add('-i', metavar='FILE', dest='list_file',
        help="also compile the files and folders listed in FILE, one per line ('-': standard input)")
    add('-j', '--workers', default=1, type=int,
        help='compile with this many threads (0: one per processor)')
    add('--invalidation-mode', choices=sorted(_MODE_CHOICES),
        help='how imports tell that a compiled file is stale')
    add('-o', action='append', type=int, dest='opt_levels',
        help='optimization level to compile for; may be repeated')
    add('-e', metavar='DIR', dest='limit_sl_dest',
        help='leave out symbolic links leading outside DIR')
    add('--hardlink-dupes', action='store_true', dest='hardlink_dupes',
        help='make equal compiled files of several levels hard links of one file')
    return parser


def _listed_names(where):
    """The non-blank lines of the file `where` (standard input for '-'),
    stripped."""
    if where == '-':
        lines = sys.stdin.readlines()
    else:
        with open(where, encoding='utf-8') as stream:
            lines = stream.readlines()
    return [name for name in map(str.strip, lines) if name]


def main():
    """The command line; True when every file compiled."""
    parser = _command_line()
    args = parser.parse_args()
    if args.ddir is not None and (args.stripdir is not None or args.prependdir is not None):
        parser.error('-d cannot be used in combination with -s or -p')
    rx = None
    if args.rx:
        import re
        rx = re.compile(args.rx)
    if args.recursion is not None:
        maxlevels = args.recursion
    elif args.top_only:
        maxlevels = 0
    else:
        maxlevels = sys.getrecursionlimit()
    mode = None
    if args.invalidation_mode:
        mode = py_compile.PycInvalidationMode[_MODE_CHOICES[args.invalidation_mode]]
    optimize = args.opt_levels if args.opt_levels else -1
    dests = list(args.targets)
    if args.list_file:
        try:
            dests += _listed_names(args.list_file)
        except OSError:
            if args.quiet < 2:
                print(f'Error reading file list {args.list_file}')
            return False
    if args.workers < 0:
        parser.error('-j: the number of workers cannot be negative')
    options = dict(ddir=args.ddir, force=args.force, rx=rx, quiet=args.quiet,
                   legacy=args.legacy, optimize=optimize, invalidation_mode=mode,
                   stripdir=args.stripdir, prependdir=args.prependdir,
                   limit_sl_dest=args.limit_sl_dest, hardlink_dupes=args.hardlink_dupes)
    if not dests:
        return compile_path(maxlevels=0 if args.recursion is None else args.recursion,
                            force=args.force, quiet=args.quiet, legacy=args.legacy,
                            optimize=optimize, invalidation_mode=mode)
    ok = True
    for dest in dests:
        if os.path.isfile(dest):
            done = compile_file(dest, **options)
        else:
            done = compile_dir(dest, maxlevels, workers=args.workers, **options)
        if not done:
            ok = False
    return ok


if __name__ == '__main__':
    raise SystemExit(0 if main() else 1)
