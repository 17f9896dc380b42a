"""MIMEApplication: an application/* part."""

from email import encoders
from email.mime.nonmultipart import MIMENonMultipart

__all__ = ["MIMEApplication"]


class MIMEApplication(MIMENonMultipart):
    """Binary data as an application/* part, encoded by *_encoder*."""

    def __init__(self, _data, _subtype="octet-stream",
                 _encoder=encoders.encode_base64, *, policy=None, **_params):
        if _subtype is None:
            raise TypeError("Invalid application MIME subtype")
        MIMENonMultipart.__init__(self, "application", _subtype,
                                  policy=policy, **_params)
        self.set_payload(_data)
        _encoder(self)
