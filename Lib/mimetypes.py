"""Guess the MIME type of a file name or URL, and the file extensions of a
MIME type.

The module-level functions share one database, filled on first use (or by
init()) from a built-in table and the system's mime.types files.
"""

# How this module is laid out
# ---------------------------
# A MimeTypes object holds four public tables: suffix_map (alias suffixes
# such as .tgz -> .tar.gz), encodings_map (compression suffix -> encoding,
# matched case-sensitively), types_map and types_map_inv.  The last two are
# pairs indexed by strictness: [False] for types outside the registered
# set, [True] for registered ones; types_map sends an extension to its
# type, types_map_inv sends a lower-cased type to its extensions in the
# order they were added (the first is the preferred one).
#
# A guess for a path goes: _type_suffix() expands aliases and takes the
# encoding suffix off, then _type_for() looks the suffix up, registered
# types first, each table exact case before lower case.  URLs with a scheme
# are reduced to their path first; data: URLs are answered from their
# header.  File paths and URL paths are both POSIX paths here, so one
# suffix split serves them all.
#
# The built-in table is written in the mime.types file format (a type, then
# its extensions without dots) and read through the same line parser,
# _entries(), as the system files.  _STOCK_* hold the built-in dicts; the
# module-level names suffix_map, encodings_map, types_map and common_types
# start as those dicts and, once init() has run, name the shared database's
# own dicts, so changing them changes what the module functions answer.

import os
import posixpath

__all__ = [
    "knownfiles", "inited", "MimeTypes",
    "guess_type", "guess_file_type", "guess_all_extensions", "guess_extension",
    "add_type", "init", "read_mime_types",
    "suffix_map", "encodings_map", "types_map", "common_types",
]

# Where init() looks for mime.types files; a file read later overrides the
# types an earlier one gave.  First the copies web servers ship (the Apache
# of macOS, Apache built from source with its default prefix, and FreeBSD's
# Apache 2.4 port), then the list the system keeps up to date (Debian and
# Ubuntu's media-types, the mailcap package of Fedora and Arch), and last
# the administrator's local file (where FreeBSD's ports also put it), so
# that the newer and more local lists win.
knownfiles = [
    "/etc/apache2/mime.types",
    "/usr/local/apache2/conf/mime.types",
    "/usr/local/etc/apache24/mime.types",
    "/etc/mime.types",
    "/usr/local/etc/mime.types",
]

inited = False


def _entries(lines):
    """(type, '.ext') for each extension named in mime.types-format lines.

    A line is read word by word: its first word is the type, the words after
    it its extensions, and a word that begins with '#' ends the line (so a
    '#' inside a word is kept).  A line with a type alone names nothing.
    """
    for line in lines:
        mtype = None
        for word in line.split():
            if word[0] == "#":
                break
            if mtype is None:
                mtype = word
            else:
                yield mtype, "." + word


def _table(text):
    """Extension -> type dict from mime.types-format text, in file order."""
    return {ext: mtype for mtype, ext in _entries(text.splitlines())}


# Registered types.  Within a line the preferred extension comes first.
_STOCK_TYPES = _table("""
    text/javascript             js mjs
    application/json            json
    application/pdf             pdf
    application/zip             zip
    application/x-tar           tar
    application/octet-stream    bin a o so
    application/wasm            wasm
    text/xml                    xml
    application/xml             xsl rdf
    application/x-sh            sh
    text/x-python               py
    application/x-python-code   pyc
    text/css                    css
    text/csv                    csv
    text/html                   html htm
    text/markdown               md markdown
    text/plain                  txt text c h log
    text/calendar               ics
    image/svg+xml               svg
    image/png                   png
    image/jpeg                  jpg jpeg jpe
    image/gif                   gif
    image/bmp                   bmp
    image/vnd.microsoft.icon    ico
    image/tiff                  tiff tif
    image/webp                  webp
    image/avif                  avif
    audio/mpeg                  mp3
    audio/x-wav                 wav
    audio/ogg                   ogg
    audio/opus                  opus
    video/mp4                   mp4
    video/mpeg                  mpeg
    video/webm                  webm
    font/woff                   woff
    font/woff2                  woff2
    font/otf                    otf
    font/ttf                    ttf
""")

# Types in common use that are not registered: consulted only when a
# caller passes strict=False.
_STOCK_COMMON = _table("""
    application/rtf     rtf
    audio/midi          midi mid
    image/jpg           jpg
    image/pict          pict pct pic
    text/xul            xul
""")

# One suffix standing for two: the type's and the encoding's.
_STOCK_SUFFIXES = {
    ".svgz": ".svg.gz",
    ".tgz": ".tar.gz",
    ".taz": ".tar.gz",
    ".tz": ".tar.gz",
    ".tbz2": ".tar.bz2",
    ".txz": ".tar.xz",
}

# Compression suffixes and the Content-Encoding each one means.
_STOCK_ENCODINGS = {
    ".gz": "gzip",
    ".Z": "compress",
    ".bz2": "bzip2",
    ".xz": "xz",
    ".br": "br",
}

suffix_map = _STOCK_SUFFIXES
encodings_map = _STOCK_ENCODINGS
types_map = _STOCK_TYPES
common_types = _STOCK_COMMON


def _url_scheme(text):
    """The scheme of a URL such as 'http://...' (two letters at least, so a
    drive letter is not one), or '' when text has none."""
    head, colon, _ = text.partition(":")
    if not colon or len(head) < 2 or not head[0].isascii() or not head[0].isalpha():
        return ""
    for ch in head:
        if not (ch.isascii() and (ch.isalnum() or ch in "+-.")):
            return ""
    return head.lower()


def _data_url_type(body):
    """The media type a data: URL declares (body is what follows 'data:')."""
    header, comma, _ = body.partition(",")
    if not comma:
        return None
    media = header.split(";", 1)[0]
    # No type, or only parameters such as charset=: the default applies.
    if "/" not in media or "=" in media:
        return "text/plain"
    return media


def _either_case(table, key):
    """table's value for key as given, else for key lower-cased; None when
    it has neither."""
    found = table.get(key)
    if found is None:
        found = table.get(key.lower())
    return found


class MimeTypes:
    """A database of MIME types and file extensions.

    It starts from the module's built-in table; filenames are mime.types
    files read into it, as registered types when strict is true.
    """

    def __init__(self, filenames=(), strict=True):
        self.suffix_map = dict(_STOCK_SUFFIXES)
        self.encodings_map = dict(_STOCK_ENCODINGS)
        self.types_map = ({}, {})
        self.types_map_inv = ({}, {})
        for registered, table in ((False, _STOCK_COMMON), (True, _STOCK_TYPES)):
            for ext, mtype in table.items():
                self._record(mtype, ext, registered)
        for name in filenames:
            self.read(name, strict)

    # -- adding --------------------------------------------------------

    def add_type(self, type, ext, strict=True):
        """Map extension ext to MIME type type (replacing what ext meant
        before) and add ext to the extensions of type."""
        _check_extension(ext, 3)
        self._record(type, ext, strict)

    def _record(self, mtype, ext, strict):
        registered = bool(strict)
        self.types_map[registered][ext] = mtype
        known = self.types_map_inv[registered].setdefault(mtype.lower(), [])
        if ext not in known:
            known.append(ext)

    def read(self, filename, strict=True):
        """Add the types named in the mime.types file filename."""
        with open(filename, encoding="utf-8") as fp:
            self.readfp(fp, strict)

    def readfp(self, fp, strict=True):
        """Add the types named in the open mime.types file fp."""
        for mtype, ext in _entries(fp):
            self._record(mtype, ext, strict)

    def read_windows_registry(self, strict=True):
        """Add the types the Windows registry knows; there is no registry
        on the platforms this interpreter runs on, so nothing is added."""

    # -- guessing ------------------------------------------------------

    def guess_type(self, url, strict=True):
        """(type, encoding) for a URL or a file path; either may be None."""
        url = os.fspath(url)
        if isinstance(url, str):
            scheme = _url_scheme(url)
            if scheme == "data":
                return _data_url_type(url.partition(":")[2]), None
            if scheme:
                # Only the URL's path names a file: the query and the
                # fragment may hold dots of their own.
                from urllib.parse import urlsplit
                url = urlsplit(url).path
        return self.guess_file_type(url, strict=strict)

    def guess_file_type(self, path, *, strict=True):
        """(type, encoding) for a file path (str, bytes or path-like)."""
        suffix, encoding = self._type_suffix(os.fsdecode(path))
        return self._type_for(suffix, strict), encoding

    def _type_suffix(self, path):
        """The suffix of path that tells its type, and the encoding its last
        suffix names (None when it names none).  Alias suffixes such as .tgz
        are expanded first; encoding suffixes match in their exact case."""
        head, tail = posixpath.splitext(path)
        while (alias := _either_case(self.suffix_map, tail)) is not None:
            head, tail = posixpath.splitext(head + alias)
        encoding = self.encodings_map.get(tail)
        if encoding is not None:
            tail = posixpath.splitext(head)[1]
        return tail, encoding

    def _type_for(self, suffix, strict):
        """The type suffix names: registered types first, then (when strict
        is false) the common unregistered ones; None when neither has it."""
        for registered in (True,) if strict else (True, False):
            found = _either_case(self.types_map[registered], suffix)
            if found is not None:
                return found
        return None

    def guess_all_extensions(self, type, strict=True):
        """Every extension known for MIME type type, preferred first."""
        wanted = type.lower()
        found = list(self.types_map_inv[True].get(wanted, ()))
        if not strict:
            found += [ext for ext in self.types_map_inv[False].get(wanted, ())
                      if ext not in found]
        return found

    def guess_extension(self, type, strict=True):
        """The preferred extension for MIME type type, or None."""
        found = self.guess_all_extensions(type, strict)
        return found[0] if found else None


def _check_extension(ext, stacklevel):
    """Warn when ext is neither empty nor dotted; such extensions are still
    accepted in this version."""
    if ext and not ext.startswith("."):
        import warnings
        warnings.warn("Using undotted extensions is deprecated and will raise "
                      "a ValueError in Python 3.16", DeprecationWarning,
                      stacklevel=stacklevel)


# -- the shared database -----------------------------------------------------

_shared = None


def init(files=None):
    """Build the module's database afresh: the built-in table, then each
    existing file of files (of knownfiles when files is None), later files
    winning."""
    global inited, _shared, suffix_map, encodings_map, types_map, common_types
    db = MimeTypes()
    if files is None:
        db.read_windows_registry()
        files = knownfiles
    for name in files:
        if os.path.isfile(name):
            db.read(name)
    suffix_map = db.suffix_map
    encodings_map = db.encodings_map
    types_map = db.types_map[True]
    common_types = db.types_map[False]
    _shared = db
    inited = True


def _database():
    if _shared is None:
        init()
    return _shared


def guess_type(url, strict=True):
    """(type, encoding) for a URL or a file path; either may be None.

    Encoding suffixes match case-sensitively; type suffixes exactly, then
    ignoring case.  With strict false, unregistered common types count too.
    """
    return _database().guess_type(url, strict)


def guess_file_type(path, *, strict=True):
    """(type, encoding) for a file path (str, bytes or path-like)."""
    return _database().guess_file_type(path, strict=strict)


def guess_all_extensions(type, strict=True):
    """Every extension known for MIME type type, preferred first."""
    return _database().guess_all_extensions(type, strict)


def guess_extension(type, strict=True):
    """The preferred extension for MIME type type, or None."""
    return _database().guess_extension(type, strict)


def add_type(type, ext, strict=True):
    """Map extension ext to MIME type type in the module's database."""
    db = _database()
    _check_extension(ext, 3)
    db._record(type, ext, strict)


def read_mime_types(filename):
    """The registered extension -> type map of a new database that has read
    the mime.types file filename: the built-in types plus the file's own.
    None when the file cannot be opened or read."""
    fresh = MimeTypes()
    try:
        fresh.read(filename)
    except OSError:
        return None
    return fresh.types_map[True]
