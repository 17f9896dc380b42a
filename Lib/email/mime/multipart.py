"""MIMEMultipart: a multipart/* container."""

from email.mime.base import MIMEBase

__all__ = ["MIMEMultipart"]


class MIMEMultipart(MIMEBase):
    """A multipart message (mixed by default) holding *_subparts*."""

    def __init__(self, _subtype="mixed", boundary=None, _subparts=None, *,
                 policy=None, **_params):
        MIMEBase.__init__(self, "multipart", _subtype, policy=policy,
                          **_params)
        self._body = []
        for part in _subparts or ():
            self.attach(part)
        if boundary:
            self.set_boundary(boundary)
