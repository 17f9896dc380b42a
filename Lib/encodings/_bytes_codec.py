"""What the bytes-to-bytes codec modules (base64, hex, quopri, uu) have in
common: each supplies two whole-input conversions, bytes-like in and bytes
out, and `define` builds its codec classes and record around them."""

# The conversions are stateless, so the incremental classes convert each
# piece on its own and the stream reader's decoded output is bytes. The
# record is marked as not a text encoding, which keeps str.encode,
# bytes.decode and text files away from these codecs.

import codecs


def _only_strict(errors, name):
    if errors != "strict":
        raise ValueError("the %s codec supports only the 'strict' error "
                         "handler, not %r" % (name, errors))


def define(namespace, name, to_bytes, from_bytes):
    """Put Codec, the incremental and stream classes and getregentry into
    the codec module's `namespace`; `to_bytes` encodes, `from_bytes` decodes."""

    def encode(input, errors="strict"):
        _only_strict(errors, name)
        return to_bytes(input), len(input)

    def decode(input, errors="strict"):
        _only_strict(errors, name)
        return from_bytes(input), len(input)

    class Codec(codecs.Codec):
        def encode(self, input, errors="strict"):
            return encode(input, errors)

        def decode(self, input, errors="strict"):
            return decode(input, errors)

    class IncrementalEncoder(codecs.IncrementalEncoder):
        def encode(self, input, final=False):
            return encode(input, self.errors)[0]

    class IncrementalDecoder(codecs.IncrementalDecoder):
        def decode(self, input, final=False):
            return decode(input, self.errors)[0]

    class StreamWriter(Codec, codecs.StreamWriter):
        pass

    class StreamReader(Codec, codecs.StreamReader):
        _output_type = bytes

    record = codecs.CodecInfo(
        encode, decode, StreamReader, StreamWriter,
        IncrementalEncoder, IncrementalDecoder, name,
        _is_text_encoding=False)

    def getregentry():
        return record

    made = {"Codec": Codec, "IncrementalEncoder": IncrementalEncoder,
            "IncrementalDecoder": IncrementalDecoder,
            "StreamWriter": StreamWriter, "StreamReader": StreamReader}
    for cls in made.values():
        cls.__module__ = namespace["__name__"]
        cls.__qualname__ = cls.__name__
    made["getregentry"] = getregentry
    namespace.update(made)
