"""The codec package: finds a codec module by encoding name.

Importing the package registers `search_function` with the codec registry.
A name is normalised, mapped through the alias table, and the codec module
of that name inside this package is imported; its getregentry() gives the
codec record."""

# State: `_answers` remembers each normalised name already searched (its
# record, or None when nothing was found), so a failed search does not try
# the imports again; `_added_aliases` holds the extra names codec modules
# announce through getaliases(). The work is split into `_module_names`
# (which module names a request may mean), `_record_of` (checks that a
# module's getregentry() gave a CodecInfo) and
# search_function, which ties them together.
#
# The alias table (the submodule `aliases`) is imported on the first search
# that is not answered yet, or when a program asks for `encodings.aliases`:
# the start-up registers its own UTF-8 and ASCII codecs ahead of this
# package and never needs it.

import codecs
import sys


class CodecRegistryError(LookupError, SystemError):
    """Kept under this name for outside code that imports or catches it;
    this package itself reports a wrong getregentry() result as a
    TypeError."""


def normalize_encoding(encoding):
    """Collapse each run of characters other than ASCII letters, digits and
    '.' into one '_', dropping such runs at the ends (non-ASCII letters and
    digits are left out)."""
    if isinstance(encoding, bytes):
        encoding = str(encoding, "latin-1")
    words = []
    current = []
    for ch in encoding:
        if ch.isalnum() or ch == ".":
            if ch.isascii():
                current.append(ch)
        elif current:
            words.append("".join(current))
            current = []
    if current:
        words.append("".join(current))
    return "_".join(words)


_answers = {}
_added_aliases = {}
_alias_table = None


def _aliases_module():
    # A plain import of the submodule: `from . import aliases` would look the
    # name up on this package first and come back to __getattr__.
    global _alias_table
    if _alias_table is None:
        __import__(__name__ + ".aliases")
        _alias_table = sys.modules[__name__ + ".aliases"]
    return _alias_table


def __getattr__(name):
    if name == "aliases":
        return _aliases_module()
    raise AttributeError("module %r has no attribute %r" % (__name__, name))


def _module_names(name):
    """The codec module names `name` may stand for, most likely first: its
    alias (one announced by a codec module, else the alias table's), then
    the name itself."""
    alias = _added_aliases.get(name) or _aliases_module().aliases.get(name)
    found = [name] if alias in (None, "", name) else [alias, name]
    # Only plain module names of this package: no dots, no private helpers.
    return [m for m in found if m.isidentifier() and not m.startswith("_")]


def _record_of(module, entry):
    # The codec registry documents a search result as a CodecInfo, and every
    # codec module of this package gives one; anything else is refused here,
    # at the module that made it, rather than later inside codecs.lookup().
    if not isinstance(entry, codecs.CodecInfo):
        raise TypeError("getregentry() of codec module %s must return a "
                        "codecs.CodecInfo, not %s"
                        % (module.__name__, type(entry).__name__))
    return entry


def search_function(encoding):
    """The codec record for `encoding`, or None when this package has none."""
    name = normalize_encoding(encoding).lower()
    if name in _answers:
        return _answers[name]
    record = None
    for modname in _module_names(name):
        full = __name__ + "." + modname
        try:
            __import__(full)
        except ImportError as exc:
            if exc.name == full:
                continue
            raise
        module = sys.modules[full]
        make = getattr(module, "getregentry", None)
        if make is None:
            continue
        record = _record_of(module, make())
        extra = getattr(module, "getaliases", None)
        if extra is not None:
            for alias in extra():
                _added_aliases.setdefault(alias, modname)
        break
    _answers[name] = record
    return record


codecs.register(search_function)
