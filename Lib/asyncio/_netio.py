"""Placeholder: network transports come next."""

from . import events


class _NetworkMixin:
    pass


class Server(events.AbstractServer):
    pass
