"""Source lines of Python files, read once and kept in memory.

Tracebacks, warnings and debuggers ask for single lines of source files;
this module reads a whole file the first time one of its lines is wanted
and answers later questions from memory.
"""

# How it is put together
# ----------------------
# `cache` maps a file name (as the caller spelled it) to one of two kinds of
# tuple:
#   (size, mtime, lines, fullname)  the text is here: `lines` is the list of
#        lines, each ending in "\n"; `size` and `mtime` are what os.stat said
#        when it was read (mtime None: the text came from somewhere other
#        than the file, and checkcache leaves it alone); `fullname` is the
#        path that was actually opened.
#   (fetch,)  a promise: the file is not readable, but a module loader can
#        give its text; `fetch()` returns that text or None.  lazycache
#        makes these and the first getlines turns one into the other kind.
# Programs put entries of the first kind into `cache` themselves (with
# mtime None) to make text that has no file visible to tracebacks.
#
# Reading a file is split in three: _locate finds a path that os.stat
# accepts (the name itself, or the name joined to a sys.path entry),
# _source_codec picks the codec for the file's bytes from its signature and
# coding declaration, and _split_lines cuts the text into the stored list.

import os
import sys

__all__ = ["getline", "clearcache", "checkcache", "lazycache"]

cache = {}


def getline(filename, lineno, module_globals=None):
    """Line `lineno` (counted from 1) of the file, with its newline, or ''
    when the file or the line cannot be had."""
    lines = getlines(filename, module_globals)
    if 0 < lineno <= len(lines):
        return lines[lineno - 1]
    return ''


def getlines(filename, module_globals=None):
    """All lines of the file as a list (empty when it cannot be read)."""
    entry = cache.get(filename)
    if entry is not None and len(entry) == 4:
        return entry[2]
    return updatecache(filename, module_globals)


def clearcache():
    """Forget every file read so far."""
    cache.clear()


def checkcache(filename=None):
    """Drop the entries of files that changed on disk or vanished since
    they were read (of every file, or of the one named)."""
    if filename is None:
        stale = [name for name, entry in list(cache.items())
                 if not _unchanged(entry)]
    else:
        entry = cache.get(filename)
        stale = [] if entry is None or _unchanged(entry) else [filename]
    for name in stale:
        cache.pop(name, None)


def updatecache(filename, module_globals=None):
    """Read the file again (or for the first time), store its lines and
    return them; [] when there is no text to be had."""
    entry = cache.get(filename)
    if entry is not None and len(entry) == 4:
        del cache[filename]
    if not filename or _is_pseudo(filename):
        return []

    found = _locate(filename, module_globals)
    if found is None:
        return []
    if isinstance(found, list):
        return found
    fullname, st = found
    try:
        with open(fullname, 'rb') as f:
            data = f.read()
    except OSError:
        return []
    codec = _source_codec(data)
    if codec is None:
        return []
    try:
        lines = _split_lines(data.decode(codec))
    except (UnicodeError, LookupError):
        return []
    cache[filename] = (st.st_size, st.st_mtime, lines, fullname)
    return lines


def lazycache(filename, module_globals):
    """Arrange for the text of `filename` to be fetched from the loader
    named in `module_globals` when a line is first asked for.  True when
    such a promise is now in the cache (made now or earlier)."""
    entry = cache.get(filename)
    if entry is not None:
        return len(entry) == 1
    if not filename or _is_pseudo(filename) or not module_globals:
        return False
    fetch = _loader_fetch(module_globals)
    if fetch is None:
        return False
    cache[filename] = (fetch,)
    return True


# ---- private pieces ------------------------------------------------------

def _is_pseudo(name):
    # "<stdin>", "<string>" and the like name no file.
    return name.startswith('<') and name.endswith('>')


def _unchanged(entry):
    # False for text read from a file that has changed size or time since,
    # or is gone; promises and text from elsewhere (mtime None) stay.
    if len(entry) != 4 or entry[1] is None:
        return True
    try:
        st = os.stat(entry[3])
    except (OSError, ValueError):
        return False
    return st.st_size == entry[0] and st.st_mtime == entry[1]


def _loader_fetch(module_globals):
    # A callable giving the module's source through its loader, or None
    # when the globals name no loader that can give source.
    spec = module_globals.get('__spec__')
    loader = getattr(spec, 'loader', None)
    name = getattr(spec, 'name', None)
    if loader is None:
        loader = module_globals.get('__loader__')
    if name is None:
        name = module_globals.get('__name__')
    if name is None:
        return None
    get_source = getattr(loader, 'get_source', None)
    if get_source is None:
        return None

    def fetch():
        return get_source(name)
    return fetch


def _realise(filename):
    # Turn a promise into text.  The lines, or None when the loader has
    # none (the promise is then dropped).
    entry = cache.get(filename)
    if entry is None or len(entry) != 1:
        return None
    try:
        text = entry[0]()
    except Exception:
        text = None
    if not isinstance(text, str):
        cache.pop(filename, None)
        return None
    lines = _split_lines(text)
    cache[filename] = (len(text), None, lines, filename)
    return lines


def _locate(filename, module_globals):
    # Where the text of `filename` is: (path, stat result) for a readable
    # file, a list of lines when a loader supplied them, or None.
    try:
        return filename, os.stat(filename)
    except (OSError, ValueError):
        pass
    # Next a loader named by the module's globals; what it says is final.
    if lazycache(filename, module_globals):
        return _realise(filename)
    # A relative name may be relative to any directory of the module path.
    if os.path.isabs(filename):
        return None
    for folder in sys.path:
        if not isinstance(folder, str):
            continue
        candidate = os.path.join(folder, filename)
        try:
            return candidate, os.stat(candidate)
        except (OSError, ValueError):
            pass
    return None


_BOM = b'\xef\xbb\xbf'


def _declared_encoding(line):
    # The encoding a "coding:" / "coding=" comment on this line names, or
    # None.  The line is bytes; only a comment line can declare.
    text = line.decode('latin-1').lstrip(' \t\f')
    if not text.startswith('#'):
        return None
    at = text.find('coding')
    while at >= 0:
        rest = text[at + 6:]
        if rest[:1] in (':', '='):
            name = rest[1:].lstrip(' \t')
            end = 0
            while end < len(name) and (name[end].isalnum() or name[end] in '-_.'):
                end += 1
            if end:
                return name[:end]
        at = text.find('coding', at + 1)
    return None


def _source_codec(data):
    # The codec that turns the whole of `data` into source text, or None
    # when the file contradicts itself (a UTF-8 signature ahead of a
    # declaration of another encoding, which the compiler refuses too).
    # A declaration counts on line 1, or on line 2 when line 1 holds
    # nothing but white space and perhaps a comment.
    signed = data.startswith(_BOM)
    declared = None
    pos = len(_BOM) if signed else 0
    for _ in range(2):
        newline = data.find(b'\n', pos)
        line = data[pos:] if newline < 0 else data[pos:newline]
        declared = _declared_encoding(line)
        if declared is not None or newline < 0:
            break
        body = line.strip(b' \t\f\r')
        if body and not body.startswith(b'#'):
            break
        pos = newline + 1
    if not signed:
        return declared or 'utf-8'
    if declared is not None:
        import codecs
        try:
            if codecs.lookup(declared).name not in ('utf-8', 'utf-8-sig'):
                return None
        except LookupError:
            return None
    return 'utf-8-sig'


def _split_lines(text):
    # Lines as a file opened in text mode gives them: "\r\n" and "\r" read
    # as "\n", and every line (the last one too) ends in "\n".
    if '\r' in text:
        text = text.replace('\r\n', '\n').replace('\r', '\n')
    pieces = text.split('\n')
    tail = pieces.pop()
    lines = [piece + '\n' for piece in pieces]
    if tail:
        lines.append(tail + '\n')
    return lines
