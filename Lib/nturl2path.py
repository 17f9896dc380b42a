"""Convert between Windows paths and the path part of file: URLs.

Deprecated: urllib.request.url2pathname() and pathname2url() are the
functions to use.
"""

# Design: both directions work on text only.
# * url2pathname drops an empty or "localhost" authority, reads a drive
#   written as "/C:", "C|" or "/C|" with one pattern, and then decodes
#   the %-escapes of each slash-separated piece, joining the pieces with
#   backslashes.
# * pathname2url first rewrites the extended-length prefixes (a table of
#   prefix and replacement) so that ntpath.splitroot sees a plain drive
#   or share, then writes the part before the root as the URL's lead:
#   "///C:" for a drive letter, the share itself for a share, "//" for a
#   rooted path without a drive.

import re
import warnings

warnings.warn("nturl2path module is deprecated; use the functions "
              "url2pathname and pathname2url of urllib.request instead",
              DeprecationWarning, stacklevel=2)

_LOCAL_HOSTS = ("", "localhost")
# A drive letter, possibly behind a slash, followed by ":" or the old "|".
_DRIVE_IN_URL = re.compile(r"/?(.)[:|]", re.DOTALL)
# Extended-length prefixes, compared without case, and what they stand for.
_LONG_FORMS = (("//?/UNC/", "//"), ("//?/", ""))


def url2pathname(url):
    """The Windows path a file: URL's path stands for:
    '///C:/a/b%20c' -> 'C:\\a\\b c', '//server/share/x' -> '\\\\server\\share\\x'."""
    from urllib.parse import unquote
    path = url
    if path[:2] == "//":
        slash = path.find("/", 2)
        if slash != -1 and path[2:slash].lower() in _LOCAL_HOSTS:
            path = path[slash:]
    if path[:3] == "///":
        path = path[1:]                 # file://///server/share
    else:
        drive = _DRIVE_IN_URL.match(path)
        if drive:
            path = drive.group(1) + ":" + path[drive.end():]
    return "\\".join(unquote(piece) for piece in path.split("/"))


def pathname2url(p):
    """The path of a file: URL for a Windows path:
    'C:\\a\\b c' -> '///C:/a/b%20c', '\\\\server\\share' -> '//server/share'."""
    from ntpath import splitroot
    from urllib.parse import quote
    text = p.replace("\\", "/")
    for prefix, plain in _LONG_FORMS:
        if text[:len(prefix)].upper() == prefix:
            text = plain + text[len(prefix):]
            break
    drive, root, tail = splitroot(text)
    if len(drive) == 2 and drive[1] == ":":
        lead = "///" + drive
    elif drive:
        lead = drive
    else:
        lead = "//" if root else ""
    return quote(lead, safe="/:") + root + quote(tail)
