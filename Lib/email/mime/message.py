"""MIMEMessage: a message/* part holding one message."""

from email import message
from email.mime.nonmultipart import MIMENonMultipart

__all__ = ["MIMEMessage"]


class MIMEMessage(MIMENonMultipart):
    """A message/rfc822 (or other message/*) part whose payload is the
    one message *_msg*."""

    def __init__(self, _msg, _subtype="rfc822", *, policy=None):
        if not isinstance(_msg, message.Message):
            raise TypeError("Argument is not an instance of Message")
        super().__init__("message", _subtype, policy=policy)
        # The wrapped message is the whole payload, a list of one; attach()
        # is refused on every non-multipart part, this one included.
        self.set_payload([_msg])
