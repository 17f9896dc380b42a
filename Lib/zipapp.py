"""Make executable zip archives of Python code (.pyz files): a folder of
modules, packed with a __main__.py, after an optional '#!' line."""

# Design
# ------
# An archive is the shebang line (when an interpreter is given) followed by
# ZIP data whose recorded offsets count from the start of the ZIP data
# (`_ZipDataStream`), so the archive stays readable whatever line is put in
# front of it.
# create_archive() has two paths: from a folder, `_pack_folder` writes
# every file the filter accepts (in sorted order, the target itself left
# out) plus, when `main` is given, a generated __main__.py; from an
# existing archive, `_reprefix_archive` reads it whole, cuts off any old
# shebang line and writes the new prefix followed by what is left. Both
# write through `_output`, which opens a path or borrows a writable file
# object, and a path written with an interpreter is made executable
# afterwards.

import contextlib
import os
import pathlib
import stat
import sys
import zipfile

__all__ = ['ZipAppError', 'create_archive', 'get_interpreter']

_SHEBANG = b'#!'


class ZipAppError(ValueError):
    """The archive cannot be made as asked."""


def _prefix(interpreter):
    """The bytes that go before the ZIP data: a '#!' line, or nothing."""
    if not interpreter:
        return b''
    return _SHEBANG + interpreter.encode(sys.getfilesystemencoding()) + b'\n'


@contextlib.contextmanager
def _output(target):
    if hasattr(target, 'write'):
        yield target
    else:
        with open(target, 'wb') as stream:
            yield stream


class _ZipDataStream:
    """A writable stream whose positions count from where the ZIP data
    starts, so the archive records offsets that hold whatever line is put
    in front of it later (a copy may get a shorter #! line)."""

    def __init__(self, stream):
        self._stream = stream
        self._base = stream.tell()

    def write(self, data):
        return self._stream.write(data)

    def tell(self):
        return self._stream.tell() - self._base

    def seek(self, offset, whence=0):
        if whence == 0:
            offset += self._base
        return self._stream.seek(offset, whence) - self._base

    def seekable(self):
        return True

    def flush(self):
        self._stream.flush()


@contextlib.contextmanager
def _input(source):
    if hasattr(source, 'read'):
        yield source
    else:
        with open(source, 'rb') as stream:
            yield stream


def _entry_point_source(main):
    module, colon, function = main.partition(':')
    # The callable may be an attribute path too, such as Class.method.
    if not (colon and all(part.isidentifier() for part in function.split('.'))
            and all(part.isidentifier() for part in module.split('.'))):
        raise ZipAppError('Invalid entry point: ' + main)
    return f'# Runs {main}, the entry point given when the archive was made.\nimport {module}\n{module}.{function}()\n'


def _without_shebang(data):
    """The archive bytes `data` with a leading '#!' line cut off; the
    rest is kept byte for byte."""
    if data.startswith(_SHEBANG):
        return data.partition(b'\n')[2]
    return data


def _reprefix_archive(source, target, interpreter):
    with _input(source) as src:
        body = _without_shebang(src.read())
    with _output(target) as out:
        out.write(_prefix(interpreter) + body)


def _pack_folder(folder, target, interpreter, main, filter, compressed):
    has_main = (folder / '__main__.py').is_file()
    if main and has_main:
        raise ZipAppError('Cannot specify entry point if the source has __main__.py')
    if not main and not has_main:
        raise ZipAppError('Archive has no entry point')
    main_text = _entry_point_source(main) if main else None
    # The target may lie inside the folder; it is not packed into itself.
    skip = None
    if not hasattr(target, 'write'):
        skip = pathlib.Path(target).resolve()
    method = zipfile.ZIP_DEFLATED if compressed else zipfile.ZIP_STORED
    with _output(target) as out:
        out.write(_prefix(interpreter))
        with zipfile.ZipFile(_ZipDataStream(out), 'w', compression=method) as archive:
            for path in sorted(folder.rglob('*')):
                inside = path.relative_to(folder)
                if skip is not None and path.resolve() == skip:
                    continue
                if filter is None or filter(inside):
                    archive.write(path, inside.as_posix())
            if main_text is not None:
                archive.writestr('__main__.py', main_text.encode('utf-8'))


def create_archive(source, target=None, interpreter=None, main=None, filter=None,
                   compressed=False):
    """Make an application archive from the folder or archive `source`.

    target: a file name or writable binary file (default: source + '.pyz');
    interpreter: the program named on the '#!' line (none by default);
    main: 'pkg.module:function' to call when the source has no __main__.py;
    filter: called with each path relative to the folder, True to include;
    compressed: deflate the members instead of storing them."""
    from_file = hasattr(source, 'read')
    if not from_file:
        source = os.fspath(source)
        if not os.path.exists(source):
            raise ZipAppError('Source does not exist')
    if from_file or os.path.isfile(source):
        if main:
            raise ZipAppError('Cannot change the main function when copying an archive')
        if target is None:
            raise ZipAppError('A target is needed when copying an archive')
        _reprefix_archive(source, target, interpreter)
    else:
        if target is None:
            target = source + '.pyz'
        _pack_folder(pathlib.Path(source), target, interpreter, main, filter, compressed)
    if interpreter and not hasattr(target, 'write'):
        # Executable for whoever may read it.
        mode = os.stat(target).st_mode
        os.chmod(target, mode | stat.S_IXUSR | ((mode & 0o044) >> 2))


def get_interpreter(archive):
    """The interpreter named on the archive's '#!' line, or None."""
    with _input(archive) as stream:
        if stream.read(2) != _SHEBANG:
            return None
        return stream.readline().rstrip(b'\r\n').decode(sys.getfilesystemencoding())


# The options of the command line that take a value, with their help.
_VALUE_OPTIONS = (
    (('--output', '-o'),
     'file to write (default: SOURCE.pyz; needed when SOURCE is an archive)'),
    (('--python', '-p'), 'interpreter for the #! line (default: no such line)'),
    (('--main', '-m'),
     'pkg.module:function to call when run (default: the __main__.py of SOURCE)'),
)


def _copy_refusal(source, output, main):
    """Why the command line will not copy the archive `source` as asked,
    or None. The copy must go to another file and keep its entry point."""
    if output is None:
        in_place = True
    else:
        try:
            in_place = os.path.samefile(source, output)
        except OSError:
            in_place = False  # the output does not exist yet
    if in_place:
        return 'In-place editing of archives is not supported'
    if main:
        return 'Cannot change the main function when copying an archive'
    return None


def main(args=None):
    """The command line: pack a folder, copy an archive with another
    interpreter, or show an archive's interpreter (--info)."""
    import argparse
    parser = argparse.ArgumentParser()
    for flags, help_text in _VALUE_OPTIONS:
        parser.add_argument(*flags, help=help_text)
    parser.add_argument('--compress', '-c', action='store_true',
                        help='deflate the files (default: stored as they are)')
    parser.add_argument('--info', action='store_true',
                        help='show the interpreter named in the archive SOURCE')
    parser.add_argument('source', help='folder to pack, or archive to copy')
    args = parser.parse_args(args)

    source_is_archive = os.path.isfile(args.source)
    if args.info:
        if not source_is_archive:
            raise SystemExit('Can only get info for an archive file')
        print(f'Interpreter: {get_interpreter(args.source) or "<none>"}')
        raise SystemExit(0)
    if source_is_archive:
        refusal = _copy_refusal(args.source, args.output, args.main)
        if refusal:
            raise SystemExit(refusal)
    create_archive(args.source, args.output, interpreter=args.python, main=args.main,
                   compressed=args.compress)


if __name__ == '__main__':
    main()
