"""The 'asyncio' logger, imported on first use: most programs never log."""


class _DeferredLogger:
    __slots__ = ('_name', '_logger')

    def __init__(self, name):
        self._name = name
        self._logger = None

    def __getattr__(self, attr):
        real = self._logger
        if real is None:
            import logging
            real = self._logger = logging.getLogger(self._name)
        return getattr(real, attr)


logger = _DeferredLogger('asyncio')
