"""Objects that attach to the first running loop that uses them."""

import threading

from . import events

_binding = threading.Lock()


class _BindsToLoop:
    _loop = None

    def _get_loop(self):
        loop = events.get_running_loop()
        if self._loop is None:
            with _binding:
                if self._loop is None:
                    self._loop = loop
        if loop is not self._loop:
            raise RuntimeError(f'{self!r} is bound to a different event loop')
        return loop
