// Every decoder of binascii on any bytes, in a full interpreter (the library
// beside the build directory): a2b_base64 in its lenient and strict modes,
// a2b_hex and unhexlify, a2b_uu, and a2b_qp with and without header. Each
// gives bytes or raises binascii.Error, nothing else. Whatever decodes
// encodes and decodes back to the same bytes; strictly valid base64 decodes
// the same leniently; hex decodes only from an even run of hex digits and
// encodes back to the input in lower case. The input as ASCII str decodes
// as the bytes do.
#include <cstdio>
#include <string>

#include "fuzz/python_check.h"

namespace {

using namespace dz;

const char* const kBinasciiChecks = R"PY(
import binascii
from binascii import Error

def _decode(f, data, **kw):
    try:
        r = f(data, **kw)
    except Error:
        return None
    if type(r) is not bytes:
        raise AssertionError('%s gave %r' % (f.__name__, type(r)))
    return r

def _as_str(f, data, expected, **kw):
    try:
        text = data.decode('ascii')
    except UnicodeDecodeError:
        return
    if _decode(f, text, **kw) != expected:
        raise AssertionError('%s: str and bytes input differ' % f.__name__)

def check(data):
    lenient = _decode(binascii.a2b_base64, data)
    strict = _decode(binascii.a2b_base64, data, strict_mode=True)
    _as_str(binascii.a2b_base64, data, lenient)
    _as_str(binascii.a2b_base64, data, strict, strict_mode=True)
    for d in (lenient, strict):
        if d is not None:
            enc = binascii.b2a_base64(d, newline=False)
            if binascii.a2b_base64(enc, strict_mode=True) != d or binascii.a2b_base64(enc) != d:
                raise AssertionError('base64 round trip of %r' % d)
    if strict is not None and lenient != strict:
        raise AssertionError('strict and lenient base64 differ')

    h = _decode(binascii.a2b_hex, data)
    if _decode(binascii.unhexlify, data) != h:
        raise AssertionError('unhexlify and a2b_hex differ')
    _as_str(binascii.a2b_hex, data, h)
    if h is not None and binascii.b2a_hex(h) != data.lower():
        raise AssertionError('hex round trip')
    if h is None and len(data) % 2 == 0 and all(c in b'0123456789abcdefABCDEF' for c in data):
        raise AssertionError('valid hex refused')

    u = _decode(binascii.a2b_uu, data)
    _as_str(binascii.a2b_uu, data, u)
    if u is not None and len(u) <= 45:
        for backtick in (False, True):
            if binascii.a2b_uu(binascii.b2a_uu(u, backtick=backtick)) != u:
                raise AssertionError('uu round trip of %r' % u)

    for header in (False, True):
        q = _decode(binascii.a2b_qp, data, header=header)
        if q is None:
            raise AssertionError('a2b_qp raised')
        _as_str(binascii.a2b_qp, data, q, header=header)
        for quotetabs in (False, True):
            enc = binascii.b2a_qp(q, quotetabs=quotetabs, istext=False, header=header)
            if binascii.a2b_qp(enc, header=header) != q:
                raise AssertionError('qp round trip of %r' % q)
)PY";

}  // namespace

DZ_FUZZ_PYTHON_CHECKS(kBinasciiChecks, "binascii", 0)
