# wave: the 44-byte PCM header, reading and writing, WAVE_FORMAT_EXTENSIBLE.
import array
import io
import os
import struct
import tempfile
import warnings
import wave

# Stereo, 16-bit, 8000 Hz, three frames: the canonical 44-byte header.
frames = bytes(range(12))
header = (b"RIFF" + struct.pack("<L", 36 + 12) + b"WAVE"
          + b"fmt " + struct.pack("<LHHLLHH", 16, 1, 2, 8000, 8000 * 4, 4, 16)
          + b"data" + struct.pack("<L", 12))
print(len(header))

buf = io.BytesIO()
w = wave.open(buf, "wb")
w.setparams((2, 2, 8000, 0, "NONE", "not compressed"))
w.writeframes(frames)
print(w.tell(), w.getnframes(), tuple(w.getparams()))
w.close()
w.close()
print(buf.getvalue() == header + frames)

r = wave.open(io.BytesIO(header + frames))
p = r.getparams()
print(p)
print(p.nchannels, p.sampwidth, p.framerate, p.nframes, p.comptype, p.compname)
print(r.getnchannels(), r.getsampwidth(), r.getframerate(), r.getnframes(),
      r.getcomptype(), r.getcompname())
print(r.readframes(2), r.tell())
print(r.readframes(5), r.tell(), r.readframes(1))
r.setpos(1)
print(r.readframes(1))
r.rewind()
print(r.tell(), r.readframes(0))
for pos in (4, -1):
    try:
        r.setpos(pos)
    except wave.Error as exc:
        print("Error:", exc)
r.setpos(3)
print(r.readframes(1))
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    print(r.getmarkers(), caught[0].category.__name__)
r.close()


def chunk(ident, body):
    return ident + struct.pack("<L", len(body)) + body + b"\0" * (len(body) & 1)


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<L", len(body)) + body


# WAVE_FORMAT_EXTENSIBLE with the PCM sub-format: 24-bit mono, 44100 Hz;
# an odd-sized chunk before the data is skipped with its pad byte.
pcm_guid = bytes.fromhex("0100000000001000800000aa00389b71")
float_guid = bytes.fromhex("0300000000001000800000aa00389b71")


def extensible(guid):
    return chunk(b"fmt ", struct.pack("<HHLLHHHHL", 0xFFFE, 1, 44100,
                                      44100 * 3, 3, 24, 22, 24, 4) + guid)


data = riff(extensible(pcm_guid), chunk(b"LIST", b"odd"),
            chunk(b"data", b"\x01\x02\x03\x04\x05\x06"))
with wave.open(io.BytesIO(data)) as r:
    print(tuple(r.getparams()), r.readframes(10))

# Files this module refuses.
fmt_pcm = chunk(b"fmt ", struct.pack("<HHLLHH", 1, 1, 8000, 8000, 1, 8))
cases = {
    "not RIFF": b"RIFX" + bytes(40),
    "not WAVE": b"RIFF" + bytes(4) + b"AVI " + bytes(30),
    "no data chunk": riff(fmt_pcm),
    "data first": riff(chunk(b"data", b"ab"), fmt_pcm),
    "float samples": riff(chunk(b"fmt ", struct.pack("<HHLLHH", 3, 1, 8000,
                                                     32000, 4, 32)),
                          chunk(b"data", bytes(4))),
    "extensible float": riff(extensible(float_guid), chunk(b"data", bytes(3))),
}
for name, raw in cases.items():
    try:
        wave.open(io.BytesIO(raw))
    except wave.Error as exc:
        print(name, "->", exc)
try:
    wave.open(io.BytesIO(b"RIFF"))
except EOFError:
    print("short -> EOFError")

# Mono 8-bit with an odd number of frames: the data chunk gets a pad byte
# that its size leaves out and the RIFF size counts.
buf = io.BytesIO()
with wave.open(buf, "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(1)
    w.setframerate(11025)
    w.writeframes(b"\x80\x81\x82")
raw = buf.getvalue()
print(len(raw), struct.unpack("<L", raw[4:8])[0], struct.unpack("<L", raw[40:44])[0],
      raw[44:])
with wave.open(io.BytesIO(raw)) as r:
    print(r.getnframes(), r.readframes(9))

# A declared frame count that turns out wrong is corrected: by writeframes
# at once, by close after writeframesraw.
buf = io.BytesIO()
w = wave.open(buf, "wb")
w.setparams((1, 2, 8000, 10, "NONE", "not compressed"))
w.writeframesraw(b"\x01\x00\x02\x00")
print(struct.unpack("<L", buf.getvalue()[40:44])[0])
w.writeframes(b"\x03\x00")
print(struct.unpack("<L", buf.getvalue()[40:44])[0])
w.writeframesraw(b"\x04\x00")
w.close()
print(struct.unpack("<L", buf.getvalue()[4:8])[0],
      struct.unpack("<L", buf.getvalue()[40:44])[0])

# Parameter errors.
w = wave.open(io.BytesIO(), "wb")
for call in (lambda: w.setnchannels(0), lambda: w.setsampwidth(5),
             lambda: w.setframerate(0), lambda: w.setcomptype("ULAW", "u-law"),
             lambda: w.writeframes(b"\0\0")):
    try:
        call()
    except wave.Error as exc:
        print("Error:", exc)
w.setparams((1, 1, 8000, 0, "NONE", "not compressed"))
w.writeframes(b"\0")
try:
    w.setnchannels(2)
except wave.Error as exc:
    print("Error:", exc)
w.close()
try:
    wave.open(io.BytesIO(), "a")
except wave.Error as exc:
    print("Error:", exc)

# close() puts out a header even when no frames came, sized to the data
# actually written; without parameters it fails but lets the file go.
buf = io.BytesIO()
w = wave.open(buf, "wb")
w.setparams((2, 2, 8000, 5, "NONE", "not compressed"))
w.close()
raw = buf.getvalue()
print(len(raw), struct.unpack("<L", raw[4:8])[0],
      struct.unpack("<L", raw[40:44])[0])
w = wave.open(io.BytesIO(), "wb")
try:
    w.close()
except wave.Error as exc:
    print("Error:", exc)
w.close()

# Frames may come in any bytes-like object; sizes count its bytes.
buf = io.BytesIO()
with wave.open(buf, "wb") as w:
    w.setparams((1, 2, 8000, 0, "NONE", "not compressed"))
    w.writeframes(array.array("h", [1, -2, 3]))
    print(w.tell(), w.getnframes(), end=" ")
print(struct.unpack("<L", buf.getvalue()[40:44])[0])

# A stream that cannot seek: right when the declared count holds, an
# error when the header would need correcting.
class Sink:
    def __init__(self):
        self.parts = []

    def write(self, data):
        self.parts.append(bytes(data))
        return len(data)

    def flush(self):
        pass


sink = Sink()
with wave.open(sink, "wb") as w:
    w.setparams((1, 1, 8000, 2, "NONE", "not compressed"))
    w.writeframes(b"\x01\x02")
raw = b"".join(sink.parts)
print(len(raw), struct.unpack("<L", raw[40:44])[0])
w = wave.open(Sink(), "wb")
w.setparams((1, 1, 8000, 5, "NONE", "not compressed"))
for step in (lambda: w.writeframes(b"\x01\x02"), w.close):
    try:
        step()
    except wave.Error:
        print("Error: cannot correct the header")

# Real files: a path, and an open file whose mode picks the class.
path = os.path.join(tempfile.mkdtemp(), "tone.wav")
with wave.open(path, "wb") as w:
    w.setparams((2, 2, 22050, 0, "NONE", "not compressed"))
    w.writeframes(frames)
print(os.path.getsize(path))
with open(path, "rb") as fh:
    with wave.open(fh) as r:
        print(type(r).__name__, r.getframerate(), r.readframes(3) == frames)
    print(fh.closed)
with open(path, "rb") as fh:
    print(fh.read(44) == header.replace(struct.pack("<LL", 8000, 32000),
                                        struct.pack("<LL", 22050, 88200)))


# A stream that cannot seek reads forward.
class Forward(io.RawIOBase):
    def __init__(self, raw):
        self._src = io.BytesIO(raw)

    def readable(self):
        return True

    def readinto(self, b):
        data = self._src.read(len(b))
        b[:len(data)] = data
        return len(data)

    def seekable(self):
        return False

    def seek(self, *args):
        raise OSError("not seekable")

    def tell(self):
        raise OSError("not seekable")


with wave.open(Forward(riff(chunk(b"JUNK", b"xyz"), fmt_pcm,
                            chunk(b"data", b"abcdef")))) as r:
    r.setpos(2)
    print(r.readframes(2), r.tell())
    try:
        r.setpos(0)
    except wave.Error:
        print("no going back")
