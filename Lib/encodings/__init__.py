"""The standard codec package: a search function, registered with the codec
registry, that finds a codec module of this package by encoding name.

A codec module defines getregentry(), returning a codecs.CodecInfo (or a
tuple of 4 to 7 items in CodecInfo's order), and may define getaliases(),
returning further names for the codec.
"""

import codecs
from . import aliases

__all__ = ["normalize_encoding", "search_function", "CodecRegistryError"]

_cache = {}
_unknown = "--unknown--"
_aliases = aliases.aliases


class CodecRegistryError(LookupError, SystemError):
    pass


def normalize_encoding(encoding):
    """Normalise an encoding name: every run of characters other than ASCII
    letters, digits and the dot becomes one underscore; leading and trailing
    underscores go. Bytes names are read as Latin-1 (so bytes outside ASCII
    count as punctuation, like any character outside ASCII)."""
    if isinstance(encoding, bytes):
        encoding = str(encoding, "latin-1")
    chars = []
    punct = False
    for c in encoding:
        if c == "." or (c.isalnum() and c.isascii()):
            if punct and chars:
                chars.append("_")
            chars.append(c)
            punct = False
        else:
            punct = True
    return "".join(chars)


def _plain_module_name(name):
    # A codec module name must name a module of this package and nothing
    # else: no dots (no submodules, no relative names), no path characters.
    return name.isascii() and name.isidentifier()


def search_function(encoding):
    entry = _cache.get(encoding, _unknown)
    if entry is not _unknown:
        return entry

    norm = normalize_encoding(encoding).lower()
    aliased = _aliases.get(norm) or _aliases.get(norm.replace(".", "_"))
    candidates = []
    if aliased is not None:
        candidates.append(aliased)
    candidates.append(norm)
    mod = None
    modname = None
    for modname in candidates:
        if not modname or not _plain_module_name(modname):
            continue
        try:
            mod = __import__("encodings." + modname, fromlist=["getregentry"],
                             level=0)
        except ModuleNotFoundError as exc:
            # A missing codec module: try the next name. A module that exists
            # but fails to import its own dependencies is reported.
            if exc.name is not None and exc.name not in (
                    "encodings." + modname, "encodings"):
                raise
            mod = None
            continue
        break

    try:
        getregentry = mod.getregentry
    except AttributeError:
        mod = None

    if mod is None:
        _cache[encoding] = None
        return None

    entry = getregentry()
    if not isinstance(entry, codecs.CodecInfo):
        if not 4 <= len(entry) <= 7:
            raise CodecRegistryError("module \"%s\" (%s) failed to register"
                                     % (mod.__name__, mod.__file__))
        if not callable(entry[0]) or not callable(entry[1]) or \
           (entry[2] is not None and not callable(entry[2])) or \
           (entry[3] is not None and not callable(entry[3])) or \
           (len(entry) > 4 and entry[4] is not None and not callable(entry[4])) or \
           (len(entry) > 5 and entry[5] is not None and not callable(entry[5])):
            raise CodecRegistryError("incompatible codecs in module \"%s\" (%s)"
                                     % (mod.__name__, mod.__file__))
        entry = tuple(entry)
        if len(entry) < 7 or entry[6] is None:
            # No name given: the codec is named after its module.
            entry = (entry[:6] + (None,) * (6 - min(len(entry), 6)) +
                     (mod.__name__.split(".", 1)[1],))
        entry = codecs.CodecInfo(*entry)

    _cache[encoding] = entry

    # Names the module gives for itself go into the alias table, unless
    # they name a codec of their own already.
    try:
        codecaliases = mod.getaliases()
    except AttributeError:
        pass
    else:
        for alias in codecaliases:
            if alias not in _aliases:
                _aliases[alias] = modname

    return entry


codecs.register(search_function)
