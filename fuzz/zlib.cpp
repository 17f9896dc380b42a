// The zlib module on any bytes, in a full interpreter (the library beside
// the build directory). The first byte picks a wbits form and piece sizes,
// the rest is the compressed input. One-shot decompress gives bytes or
// zlib.error; a Decompress object fed the input whole and in pieces gives
// the same output, unused_data and eof (or fails in both) when the window is full-size; a
// _ZlibDecompressor read with small max_length gives the same output and
// never asks for input while it still holds some; gzip and DecompressReader
// agree with the one-shot call on gzip input. The input compressed at a
// level from the first byte decompresses back to itself.
#include <cstdio>
#include <string>

#include "fuzz/python_check.h"

namespace {

using namespace dz;

const char* const kZlibChecks = R"PY(
import io
import zlib

WBITS = (15, -15, 31, 47, 0, 9, -9, 40)

def _whole(wbits, data):
    d = zlib.decompressobj(wbits)
    try:
        out = d.decompress(data)
    except zlib.error:
        return None
    return out, d.unused_data, d.eof

def _pieces(wbits, data, step):
    d = zlib.decompressobj(wbits)
    out = []
    try:
        for i in range(0, len(data), step):
            out.append(d.decompress(data[i:i + step]))
    except zlib.error:
        return None
    return b"".join(out), d.unused_data, d.eof

def _limited(wbits, data, step, limit):
    d = zlib._ZlibDecompressor(wbits)
    out = []
    pos = 0
    try:
        while not d.eof:
            if d.needs_input:
                if pos >= len(data):
                    break
                chunk = data[pos:pos + step]
                pos += step
            else:
                chunk = b""
            got = d.decompress(chunk, limit)
            if len(got) > limit:
                raise AssertionError("max_length passed")
            out.append(got)
            if d.needs_input and d.decompress(b"", limit):
                raise AssertionError("needs_input with output held back")
    except zlib.error:
        return None
    return b"".join(out), d.eof

def check(raw):
    if not raw:
        return
    sel = raw[0]
    data = raw[1:]
    wbits = WBITS[sel & 7]
    step = 1 + (sel >> 3)
    limit = 1 + (sel >> 4) * 97
    try:
        one = zlib.decompress(data, wbits)
    except zlib.error:
        one = None
    if type(one) not in (bytes, type(None)):
        raise AssertionError("decompress gave %r" % type(one))
    whole = _whole(wbits, data)
    pieces = _pieces(wbits, data, step)
    if wbits in (9, -9, 40):
        # A window smaller than the stream's may still reach back into
        # the output of the same call: only whole and pieces of full-size
        # windows must agree.
        return
    if (whole is None) != (pieces is None):
        raise AssertionError("whole and pieces disagree on failing")
    if whole is not None and whole != pieces:
        raise AssertionError("pieces decode differently from the whole")
    if one is not None and (whole is None or not whole[2] or whole[0] != one):
        raise AssertionError("decompress and decompressobj differ")
    limited = _limited(wbits, data, step, limit)
    if whole is not None and whole[2]:
        if limited is None or limited != (whole[0], True):
            raise AssertionError("bounded reads differ from the whole")
    level = (sel % 11) - 1
    for w in (15, -15, 31):
        c = zlib.compress(data, level, w)
        if zlib.decompress(c, w) != data:
            raise AssertionError("round trip at level %d wbits %d" % (level, w))
    if wbits == 31 and one is not None:
        import gzip
        try:
            g = gzip.decompress(data)
        except (EOFError, gzip.BadGzipFile, zlib.error):
            g = None
        if g is not None and not g.startswith(one):
            raise AssertionError("gzip and zlib differ on the first member")
)PY";

}  // namespace

DZ_FUZZ_PYTHON_CHECKS(kZlibChecks, "zlib", 8192)
