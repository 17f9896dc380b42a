"""Read lines of source files, keeping what was read in a cache.

This is the one place the library reads source lines for tracebacks,
warnings and the debugger. A file is found by its name, or by its base name
on sys.path when the name is relative and not found; when a module's
globals are given and the file cannot be read, its loader's get_source()
supplies the text (lazycache() records that lookup without doing it yet).
Source is decoded by its coding declaration or byte order mark, UTF-8 by
default.
"""

import sys
import os

__all__ = ["getline", "clearcache", "checkcache", "lazycache"]

# filename -> (size, mtime, lines, fullname); mtime is None for text that came
# from a loader. A lazy entry is a 1-tuple holding a callable that returns the
# source text.
cache = {}


def clearcache():
    """Clear the cache entirely."""
    cache.clear()


def getline(filename, lineno, module_globals=None):
    """Get line lineno from the file, or '' when there is no such line."""
    lines = getlines(filename, module_globals)
    if 1 <= lineno <= len(lines):
        return lines[lineno - 1]
    return ''


def getlines(filename, module_globals=None):
    """Get the lines of the file (each with its line end), from the cache if
    it holds them."""
    entry = cache.get(filename)
    if entry is not None and len(entry) != 1:
        return entry[2]
    try:
        return updatecache(filename, module_globals)
    except MemoryError:
        clearcache()
        return []


def checkcache(filename=None):
    """Drop cache entries whose file changed on disk or is gone (all entries
    when no filename is given)."""
    if filename is None:
        filenames = list(cache)
    elif filename in cache:
        filenames = [filename]
    else:
        return
    for filename in filenames:
        entry = cache.get(filename)
        if entry is None or len(entry) == 1:
            continue
        size, mtime, lines, fullname = entry
        if mtime is None:
            continue            # text from a loader: nothing on disk to compare
        try:
            st = os.stat(fullname)
        except (OSError, ValueError):
            cache.pop(filename, None)
            continue
        if size != st.st_size or mtime != st.st_mtime:
            cache.pop(filename, None)


def _is_pseudo(filename):
    return not filename or (filename.startswith('<') and filename.endswith('>'))


def updatecache(filename, module_globals=None):
    """Read the file into the cache, replacing any stale entry, and return
    its lines ([] when it cannot be read)."""
    entry = cache.get(filename)
    if entry is not None and len(entry) != 1:
        cache.pop(filename, None)
    if not isinstance(filename, str) or _is_pseudo(filename):
        return []

    fullname = filename
    try:
        st = os.stat(fullname)
    except (OSError, ValueError):
        basename = filename
        # A loader may know the text of a module that is not a plain file.
        if lazycache(filename, module_globals):
            try:
                data = cache[filename][0]()
            except (ImportError, OSError):
                pass
            else:
                if data is None:
                    return []
                lines = [line + '\n' for line in data.splitlines()]
                cache[filename] = (len(data), None, lines, fullname)
                return lines
        if os.path.isabs(filename):
            return []
        for dirname in sys.path:
            try:
                fullname = os.path.join(dirname, basename)
            except (TypeError, AttributeError):
                continue
            try:
                st = os.stat(fullname)
                break
            except (OSError, ValueError):
                pass
        else:
            return []
    try:
        with open(fullname, 'rb') as f:
            data = f.read()
        text = _decode_source(data)
    except (OSError, UnicodeDecodeError, LookupError, SyntaxError, ValueError):
        return []
    lines = _split_source_lines(text)
    if lines and not lines[-1].endswith('\n'):
        lines[-1] += '\n'
    cache[filename] = (st.st_size, st.st_mtime, lines, fullname)
    return lines


def _split_source_lines(text):
    text = text.replace('\r\n', '\n').replace('\r', '\n')
    lines = text.split('\n')
    if lines[-1] == '':
        lines.pop()
        return [l + '\n' for l in lines]
    return [l + '\n' for l in lines[:-1]] + [lines[-1]]


def _cookie(line):
    """The encoding named by a coding declaration on this comment line, or None."""
    s = line.lstrip(b' \t\f')
    if not s.startswith(b'#'):
        return None
    i = s.find(b'coding')
    while i >= 0:
        j = i + 6
        if j < len(s) and s[j:j + 1] in (b':', b'='):
            j += 1
            while j < len(s) and s[j:j + 1] in (b' ', b'\t'):
                j += 1
            k = j
            while k < len(s) and (s[k:k + 1].isalnum() or s[k:k + 1] in (b'-', b'_', b'.')):
                k += 1
            if k > j:
                return s[j:k].decode('ascii')
        i = s.find(b'coding', i + 1)
    return None


def _decode_source(data):
    bom = data.startswith(b'\xef\xbb\xbf')
    if bom:
        data = data[3:]
    first, _, rest = data.partition(b'\n')
    encoding = _cookie(first)
    if encoding is None and (first.strip(b" \t\f\r") == b"" or first.lstrip(b" \t\f").startswith(b"#")):
        encoding = _cookie(rest.partition(b"\n")[0])
    if encoding is None:
        encoding = 'utf-8'
    norm = encoding.lower().replace('_', '-')
    if bom and norm not in ('utf-8', 'utf8') and not norm.startswith('utf-8-'):
        raise SyntaxError('encoding problem: utf-8 with BOM')
    if norm == 'utf-8-sig':
        encoding = 'utf-8'
    return data.decode(encoding)


def lazycache(filename, module_globals):
    """Note how to get the source of a module whose file may not be readable:
    True when the filename now has a lazy entry (or already had one).

    The text is only fetched (through the module's loader) when a line is
    asked for."""
    entry = cache.get(filename)
    if entry is not None:
        return len(entry) == 1
    if not isinstance(filename, str) or _is_pseudo(filename):
        return False
    if not module_globals or '__name__' not in module_globals:
        return False
    spec = module_globals.get('__spec__')
    name = getattr(spec, 'name', None) or module_globals['__name__']
    loader = getattr(spec, 'loader', None)
    if loader is None:
        loader = module_globals.get('__loader__')
    get_source = getattr(loader, 'get_source', None)
    if name and get_source:
        def get_lines(name=name, get_source=get_source):
            return get_source(name)
        cache[filename] = (get_lines,)
        return True
    return False
