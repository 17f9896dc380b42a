"""Compile a Python source file into the compiled (.pyc) file that the
import system reads, and a small command line doing the same."""

# Design
# ------
# compile() reads the source bytes once, compiles them, and writes the
# compiled file as one buffer: the 16-byte header made by `_header` for the
# chosen PycInvalidationMode, then the marshalled code. The file is written
# under a scratch name in the target folder and renamed over the target, so
# a reader never sees half a file.
#
# Header layout (what importlib and the native loader check): the 4-byte
# importlib.util.MAGIC_NUMBER, a little-endian flags word, then 8 bytes:
#   timestamp       flags 0, source mtime and size as two 32-bit words
#   unchecked hash  flags 1, importlib.util.source_hash(source)
#   checked hash    flags 3, the same hash
# This interpreter's import system reuses only a checked-hash file that
# sits next to its source; timestamp and unchecked files are used only
# when there is no source (a sourceless .pyc).
#
# The compiled file is created like any new file (mode 0o666 less the
# umask); the source file's permissions are not carried over.
#
# An exception from the compiler becomes a PyCompileError, whose `msg` is
# the text shown for it. doraise alone decides whether it is raised; when
# it is not, `quiet` (2 or more) can only keep the text off stderr.

import enum
import importlib.util
import io
import marshal
import os
import sys

__all__ = ['compile', 'main', 'PyCompileError', 'PycInvalidationMode']

# The builtin, kept under another name: this module defines its own compile().
_compile_source = compile


class PyCompileError(Exception):
    """A source file could not be compiled. `exc_type_name`, `exc_value`
    and `file` describe the failure; `msg` is its printable text."""

    def __init__(self, exc_type, exc_value, file, msg=''):
        self.exc_type_name = exc_type.__name__
        self.exc_value = exc_value
        self.file = file
        if not msg:
            msg = _describe(exc_type, exc_value, file)
        self.msg = msg
        Exception.__init__(self, msg, self.exc_type_name, exc_value, file)

    def __str__(self):
        return self.msg


def _describe(exc_type, exc_value, file):
    if issubclass(exc_type, SyntaxError):
        # Shown as a traceback shows it; the error already names the file
        # the code claims to come from.
        import traceback
        return "".join(traceback.format_exception_only(exc_type, exc_value)).rstrip("\n")
    return f'Sorry: {exc_type.__name__}: {exc_value}'


class PycInvalidationMode(enum.Enum):
    """How the import system decides whether a compiled file is stale."""
    TIMESTAMP = 1
    CHECKED_HASH = 2
    UNCHECKED_HASH = 3


def _mode_from_environment():
    # Reproducible builds set SOURCE_DATE_EPOCH; a timestamp would make
    # their output depend on when the sources were unpacked.
    if os.environ.get('SOURCE_DATE_EPOCH'):
        return PycInvalidationMode.CHECKED_HASH
    return PycInvalidationMode.TIMESTAMP


def _header(mode, source, st):
    magic = importlib.util.MAGIC_NUMBER
    if mode is PycInvalidationMode.TIMESTAMP:
        return (magic + bytes(4)
                + (int(st.st_mtime) & 0xFFFFFFFF).to_bytes(4, 'little')
                + (st.st_size & 0xFFFFFFFF).to_bytes(4, 'little'))
    flags = 3 if mode is PycInvalidationMode.CHECKED_HASH else 1
    return magic + flags.to_bytes(4, 'little') + importlib.util.source_hash(source)


def _refuse_odd_target(cfile):
    # Writing would replace a link or a special file with a plain file, as
    # an import would; refuse instead, so the caller notices.
    if os.path.islink(cfile):
        raise FileExistsError(f'{cfile} is a symbolic link; compiling would replace it '
                              'with a regular file')
    if os.path.exists(cfile) and not os.path.isfile(cfile):
        raise FileExistsError(f'{cfile} is not a regular file; compiling would replace it '
                              'with one')


def _write_replacing(cfile, data):
    folder = os.path.dirname(cfile)
    if folder:
        os.makedirs(folder, exist_ok=True)
    scratch = f'{cfile}.{os.getpid()}.part'
    fd = os.open(scratch, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
    try:
        with open(fd, 'wb') as stream:
            stream.write(data)
        os.replace(scratch, cfile)
    except BaseException:
        try:
            os.unlink(scratch)
        except OSError:
            pass
        raise


def _code_or_report(source, shown_name, level, doraise, quiet):
    """The code compiled from `source`, or None after the failure has been
    dealt with as doraise and quiet ask."""
    try:
        return _compile_source(source, shown_name, 'exec', dont_inherit=True, optimize=level)
    except Exception as exc:
        problem = PyCompileError(exc.__class__, exc, shown_name)
        if doraise:
            raise problem from exc
    if quiet < 2:
        print(problem.msg, file=sys.stderr)
    return None


def compile(file, cfile=None, dfile=None, doraise=False, optimize=-1,
            invalidation_mode=None, quiet=0):
    """Compile the source file `file` and write its compiled file to
    `cfile` (by default where the import system looks for it). Returns the
    path written, or None when the source does not compile."""
    if invalidation_mode is None:
        invalidation_mode = _mode_from_environment()
    level = optimize if optimize >= 0 else sys.flags.optimize
    if cfile is None:
        cfile = importlib.util.cache_from_source(file, optimization=level or '')
    _refuse_odd_target(cfile)
    with io.open_code(file) as stream:
        source = stream.read()
    code = _code_or_report(source, dfile or file, level, doraise, quiet)
    if code is None:
        return None
    st = os.stat(file)
    data = _header(invalidation_mode, source, st) + marshal.dumps(code)
    _write_replacing(os.fspath(cfile), data)
    return cfile


def main():
    """Command line: compile each file named (or, for a lone '-', each
    file named on standard input). Exit status 1 when any fails."""
    import argparse
    parser = argparse.ArgumentParser(
        description='Compile Python source files into the compiled files imports use.')
    parser.add_argument('-q', '--quiet', action='store_true',
                        help='Suppress error output')
    parser.add_argument('filenames', nargs='+',
                        help="Files to compile; a lone '-' reads the names from standard input")
    args = parser.parse_args()
    names = args.filenames
    if names == ['-']:
        names = [line.rstrip('\n') for line in sys.stdin if line.strip()]
    failed = False
    for name in names:
        try:
            compile(name, doraise=True)
        except PyCompileError as error:
            failed = True
            if not args.quiet:
                sys.stderr.write(error.msg + '\n')
        except OSError as error:
            failed = True
            if not args.quiet:
                sys.stderr.write(f'{error}\n')
    if failed:
        sys.exit(1)


if __name__ == '__main__':
    main()
