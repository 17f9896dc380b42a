"""The abstract base classes of containers (Iterable, Sequence, Mapping and
the rest); they are defined in _collections_abc, which loads early."""

import _collections_abc as _defining_module

__all__ = list(_defining_module.__all__)
globals().update({name: getattr(_defining_module, name) for name in __all__})
