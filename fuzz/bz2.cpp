// _bz2 on any bytes, in a full interpreter (the library beside the build
// directory). The input as a bzip2 stream: BZ2Decompressor gives bytes or
// raises OSError/EOFError/ValueError (MemoryError allowed), nothing else;
// fed in two pieces (the split point from the first byte), byte by byte
// with a small max_length, or whole, it gives the same bytes, eof and
// unused_data. The input as data: compressed at a level from its first
// byte, whole and in pieces, it decompresses back to itself.
#include <cstdio>
#include <string>

#include "fuzz/python_check.h"

namespace {

using namespace dz;

const char* const kBz2Checks = R"PY(
from _bz2 import BZ2Compressor, BZ2Decompressor

ALLOWED = (OSError, EOFError, ValueError, MemoryError)

def whole(data):
    d = BZ2Decompressor()
    try:
        out = d.decompress(data)
    except ALLOWED:
        return None
    if type(out) is not bytes:
        raise AssertionError('decompress gave %r' % type(out))
    return out, d.eof, d.unused_data

def pieces(data, cut):
    d = BZ2Decompressor()
    out = []
    try:
        out.append(d.decompress(data[:cut]))
        if not d.eof:
            out.append(d.decompress(data[cut:]))
        elif data[cut:]:
            return None
    except ALLOWED:
        return None
    return b''.join(out), d.eof, d.unused_data

def limited(data, step):
    d = BZ2Decompressor()
    out = []
    try:
        chunk = d.decompress(data, step)
        while True:
            if len(chunk) > step:
                raise AssertionError('max_length %d exceeded' % step)
            out.append(chunk)
            if d.eof or d.needs_input:
                break
            chunk = d.decompress(b'', step)
    except ALLOWED:
        return None
    return b''.join(out), d.eof, d.unused_data

def check(data):
    w = whole(data)
    if w is not None and w[1]:
        cut = data[0] % (len(data) + 1) if data else 0
        p = pieces(data, cut)
        if p is not None and p != w:
            raise AssertionError('pieces decode differently')
        l = limited(data, 1 + (data[-1] % 64))
        if l is None or l != w:
            raise AssertionError('max_length steps decode differently')
    level = 1 + (data[0] % 9 if data else 0)
    c = BZ2Compressor(level)
    stream = c.compress(data) + c.flush()
    c = BZ2Compressor(level)
    half = len(data) // 2
    stream2 = c.compress(data[:half]) + c.compress(memoryview(data)[half:]) + c.flush()
    for s in (stream, stream2):
        d = BZ2Decompressor()
        if d.decompress(s + b'tail') != data or not d.eof or d.unused_data != b'tail':
            raise AssertionError('compressed data does not come back')
)PY";

}  // namespace

DZ_FUZZ_PYTHON_CHECKS(kBz2Checks, "bz2", 0)
