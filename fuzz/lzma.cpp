// _lzma on any bytes, in a full interpreter (the library beside the build
// directory), over every container format and filter chain:
// - the input as compressed data in the format and chain its first byte
//   picks (auto, .xz, LZMA-alone, raw with one of the chains below):
//   LZMADecompressor gives bytes or raises LZMAError/EOFError/ValueError
//   (MemoryError allowed), nothing else; a complete stream decodes the
//   same whole, in two pieces and in max_length steps;
// - the input as data: compressed with that format and chain, whole and
//   in pieces, it decompresses back to itself;
// - the input's tail as filter properties of the filter its second byte
//   picks: decoding gives a dict or LZMAError/ValueError, and what decodes
//   encodes back to the same bytes (LZMA1 dictionary sizes and lc+lp
//   limits aside).
#include <cstdio>
#include <string>

#include "fuzz/python_check.h"

namespace {

using namespace dz;

const char* const kLzmaChecks = R"PY(
import _lzma
from _lzma import *


ALLOWED = (LZMAError, EOFError, ValueError, MemoryError)

L2 = {'id': FILTER_LZMA2, 'preset': 0, 'dict_size': 1 << 16}
CHAINS = [
    [L2],
    [{'id': FILTER_LZMA1, 'preset': 0, 'dict_size': 1 << 16}],
    [{'id': FILTER_DELTA, 'dist': 3}, L2],
    [{'id': FILTER_X86}, L2],
    [{'id': FILTER_POWERPC}, L2],
    [{'id': FILTER_IA64}, L2],
    [{'id': FILTER_ARM, 'start_offset': 8}, L2],
    [{'id': FILTER_ARMTHUMB}, L2],
    [{'id': FILTER_SPARC}, L2],
    [{'id': FILTER_DELTA}, {'id': FILTER_X86}, {'id': FILTER_ARM}, L2],
]
FILTER_IDS = [FILTER_LZMA1, FILTER_LZMA2, FILTER_DELTA, FILTER_X86, FILTER_POWERPC,
              FILTER_IA64, FILTER_ARM, FILTER_ARMTHUMB, FILTER_SPARC, 10]

def setup(sel):
    fmt = sel % 4
    chain = CHAINS[(sel // 4) % len(CHAINS)] if fmt == FORMAT_RAW else None
    if fmt == FORMAT_ALONE:
        return fmt, None
    return fmt, chain

def decoder(fmt, chain):
    if fmt == FORMAT_RAW:
        return LZMADecompressor(fmt, filters=chain)
    return LZMADecompressor(fmt, memlimit=1 << 26)

def whole(data, fmt, chain):
    d = decoder(fmt, chain)
    try:
        out = d.decompress(data)
    except ALLOWED:
        return None
    if type(out) is not bytes:
        raise AssertionError('decompress gave %r' % type(out))
    return out, d.eof, d.unused_data, d.check

def pieces(data, fmt, chain, cut):
    d = decoder(fmt, chain)
    out = []
    try:
        out.append(d.decompress(data[:cut]))
        if not d.eof:
            out.append(d.decompress(data[cut:]))
        elif data[cut:]:
            return None
    except ALLOWED:
        return None
    return b''.join(out), d.eof, d.unused_data, d.check

def limited(data, fmt, chain, step):
    d = decoder(fmt, chain)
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
    return b''.join(out), d.eof, d.unused_data, d.check

def properties(fid, props):
    try:
        spec = _lzma._decode_filter_properties(fid, props)
    except (LZMAError, ValueError):
        return
    if type(spec) is not dict or spec['id'] != fid:
        raise AssertionError('decoded %r' % (spec,))
    try:
        again = _lzma._encode_filter_properties(spec)
    except LZMAError:
        if fid == FILTER_LZMA1:
            return      # lc + lp above 4 decodes but does not encode
        raise
    if fid == FILTER_LZMA1:
        props = props[:5]
    if fid == FILTER_LZMA2 and props[0] > 40:
        props = bytes([40])
    if fid in (FILTER_X86, FILTER_POWERPC, FILTER_IA64, FILTER_ARM, FILTER_ARMTHUMB,
               FILTER_SPARC) and props == bytes(4):
        props = b''
    if again != props:
        raise AssertionError('properties %r came back as %r' % (props, again))

def check(data):
    sel = data[0] if data else 0
    fmt, chain = setup(sel)
    w = whole(data, fmt, chain)
    if w is not None and w[1]:
        cut = (data[-1] if data else 0) % (len(data) + 1)
        p = pieces(data, fmt, chain, cut)
        if p is not None and p != w:
            raise AssertionError('pieces decode differently')
        l = limited(data, fmt, chain, 1 + (data[-1] % 64))
        if l is None or l != w:
            raise AssertionError('max_length steps decode differently')
    if fmt == FORMAT_AUTO:
        fmt = FORMAT_XZ
    if fmt == FORMAT_XZ:
        chain = CHAINS[sel % 10 if sel % 10 != 1 else 0] if sel & 0x80 else None
    check_id = [CHECK_NONE, CHECK_CRC32, CHECK_CRC64, CHECK_SHA256][(sel >> 2) % 4] if fmt == FORMAT_XZ else -1
    half = len(data) // 2
    for split in (False, True):
        c = LZMACompressor(fmt, check_id, None if chain else 0, chain)
        if split:
            stream = c.compress(data[:half]) + c.compress(memoryview(data)[half:]) + c.flush()
        else:
            stream = c.compress(data) + c.flush()
        d = decoder(fmt, chain)
        got = d.decompress(stream)
        if fmt == FORMAT_RAW:
            ok = got == data
        else:
            ok = got == data and d.eof
        if not ok:
            raise AssertionError('compressed data does not come back')
    if len(data) >= 2:
        properties(FILTER_IDS[data[1] % len(FILTER_IDS)], data[2:])
)PY";

}  // namespace

DZ_FUZZ_PYTHON_CHECKS(kLzmaChecks, "lzma", 0)
