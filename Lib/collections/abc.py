"""Abstract base classes of containers and iteration protocols (defined in
_collections_abc and re-exported here)."""

import _collections_abc as _defining
from _collections_abc import __all__

# Copy the public classes; the deprecated ByteString stays behind and is
# served, with its warning, by __getattr__.
globals().update({name: _defining.__dict__[name] for name in __all__ if name in _defining.__dict__})


def __getattr__(name):
    return _defining._fetch_retired(__name__, name)
