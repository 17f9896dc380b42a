"""Convert between Windows paths and the path part of file: URLs.

Deprecated: urllib.request.url2pathname() and pathname2url() are the
functions to use.
"""

# Design: both directions work on text only. url2pathname takes the URL
# path apart in three steps (authority, a slash before a drive, the old
# "C|" spelling of a drive) and then turns slashes into backslashes and
# %-escapes into characters; pathname2url splits the path with
# ntpath.splitroot after turning the extended-length prefixes into plain
# drives and shares, and %-escapes drive and tail separately.

import warnings

warnings.warn("nturl2path module is deprecated; use the functions "
              "url2pathname and pathname2url of urllib.request instead",
              DeprecationWarning, stacklevel=2)


def _without_authority(url):
    # "//" followed by nothing or "localhost" is the local machine; the
    # path starts at the slash that follows.
    if url.startswith("///"):
        return url[2:]
    if url[:12].lower() == "//localhost/":
        return url[11:]
    return url


def url2pathname(url):
    """The Windows path a file: URL's path stands for:
    '///C:/a/b%20c' -> 'C:\\a\\b c', '//server/share/x' -> '\\\\server\\share\\x'."""
    import urllib.parse
    path = _without_authority(url)
    if path.startswith("///"):
        # file://///server/share: one slash too many before the share.
        path = path[1:]
    else:
        if path[:1] == "/" and path[2:3] in (":", "|"):
            path = path[1:]              # "/C:/x": the drive needs no slash
        if path[1:2] == "|":
            path = path[:1] + ":" + path[2:]
    return urllib.parse.unquote(path.replace("/", "\\"))


def pathname2url(p):
    """The path of a file: URL for a Windows path:
    'C:\\a\\b c' -> '///C:/a/b%20c', '\\\\server\\share' -> '//server/share'."""
    import ntpath
    import urllib.parse
    text = p.replace("\\", "/")
    if text.startswith("//?/"):
        # Extended-length forms name the same drive or share.
        text = text[4:]
        if text[:4].upper() == "UNC/":
            text = "//" + text[4:]
    drive, root, tail = ntpath.splitroot(text)
    if drive:
        if len(drive) == 2 and drive[1] == ":":
            drive = "///" + drive      # an empty authority, then the drive
        drive = urllib.parse.quote(drive, safe="/:")
    elif root:
        root = "//" + root
    return drive + root + urllib.parse.quote(tail)
