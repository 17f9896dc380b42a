class _ProcessMixin:
    pass
