"""Protocols describing the objects pathlib hands out."""

from typing import Protocol, runtime_checkable

__all__ = ["PathInfo"]


@runtime_checkable
class PathInfo(Protocol):
    """What Path.info provides: file-type queries whose answers may be
    cached by the implementation."""

    def exists(self, *, follow_symlinks=True) -> bool: ...

    def is_dir(self, *, follow_symlinks=True) -> bool: ...

    def is_file(self, *, follow_symlinks=True) -> bool: ...

    def is_symlink(self) -> bool: ...
