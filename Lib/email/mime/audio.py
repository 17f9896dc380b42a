"""MIMEAudio: an audio/* part."""

from email import encoders
from email.mime.nonmultipart import MIMENonMultipart

__all__ = ["MIMEAudio"]


def _audio_kind(data):
    head = data[:12]
    if head[:4] == b"RIFF" and head[8:12] == b"WAVE":
        return "x-wav"
    if head[:4] == b"FORM" and head[8:12] in (b"AIFF", b"AIFC"):
        return "x-aiff"
    if head[:4] == b".snd":
        return "basic"
    return None


class MIMEAudio(MIMENonMultipart):
    """Audio data as an audio/* part; the subtype is found from the data
    when not given (TypeError when it cannot be)."""

    def __init__(self, _audiodata, _subtype=None,
                 _encoder=encoders.encode_base64, *, policy=None, **_params):
        if _subtype is None:
            _subtype = _audio_kind(_audiodata)
        if _subtype is None:
            raise TypeError("Could not find audio MIME subtype")
        MIMENonMultipart.__init__(self, "audio", _subtype, policy=policy,
                                  **_params)
        self.set_payload(_audiodata)
        _encoder(self)
