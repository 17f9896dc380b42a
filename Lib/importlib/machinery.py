"""The importers, finders and loaders of the import system."""

from ._bootstrap import ModuleSpec
from ._bootstrap import BuiltinImporter
from ._bootstrap import FrozenImporter
from ._bootstrap_external import (SOURCE_SUFFIXES, BYTECODE_SUFFIXES, EXTENSION_SUFFIXES,
                                  PathFinder, FileFinder, SourceFileLoader,
                                  SourcelessFileLoader, ExtensionFileLoader, NamespaceLoader)

DEBUG_BYTECODE_SUFFIXES = ['.pyc']
OPTIMIZED_BYTECODE_SUFFIXES = ['.pyc']


def all_suffixes():
    """Every file suffix the path-based loaders recognise."""
    return SOURCE_SUFFIXES + BYTECODE_SUFFIXES + EXTENSION_SUFFIXES
