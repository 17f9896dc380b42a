// struct through the struct module and _struct, in a full interpreter (the
// library beside the build directory). The first byte of the input gives the
// length of a format taken from the bytes after it; the rest is the data.
// A format that compiles has calcsize equal to its size; every record of
// the data unpacks, packs back to the record size, and that record unpacks
// to the same values and packs to the same bytes again (pack's output is
// canonical); pack_into and unpack_from at an offset agree with pack and
// unpack. An ASCII format as str behaves as the format as bytes. Anything but
// struct.error from compiling, or any error from packing back, is a fault.
#include <cstdio>
#include <string>

#include "fuzz/python_check.h"

namespace {

using namespace dz;

const char* const kStructChecks = R"PY(
import struct, math

def _same(a, b):
    if len(a) != len(b):
        return False
    for x, y in zip(a, b):
        if type(x) is not type(y):
            return False
        if isinstance(x, float) and math.isnan(x):
            if not math.isnan(y):
                return False
        elif x != y:
            return False
    return True

def _compile(fmt):
    try:
        return struct.Struct(fmt)
    except struct.error:
        return None

def check(data):
    n = data[0] % 40 if data else 0
    fmt, rest = data[1:1 + n], data[1 + n:]
    s = _compile(fmt)
    try:
        text = fmt.decode('ascii')
    except UnicodeDecodeError:
        text = None
    if text is not None:
        t = _compile(text)
        if (s is None) != (t is None) or (s is not None and (s.size, s.format) != (t.size, text)):
            raise AssertionError('str and bytes formats differ: %r' % fmt)
    if s is None:
        return
    if struct.calcsize(fmt) != s.size or s.format != fmt.decode('utf-8'):
        raise AssertionError('calcsize or format')
    size = s.size
    if size == 0:
        if s.pack(*s.unpack(b'')) != b'':
            raise AssertionError('empty record')
        return
    if size > 1 << 16:
        return
    whole = len(rest) - len(rest) % size
    records = 0
    for values in s.iter_unpack(rest[:whole]):
        if records == 16:
            break
        packed = s.pack(*values)
        if len(packed) != size:
            raise AssertionError('packed size %d, not %d' % (len(packed), size))
        again = s.unpack(packed)
        if not _same(values, again):
            raise AssertionError('%r packed and unpacked to %r' % (values, again))
        if s.pack(*again) != packed:
            raise AssertionError('pack is not canonical for %r' % (values,))
        if not _same(s.unpack_from(rest, records * size), values):
            raise AssertionError('unpack_from and iter_unpack differ')
        target = bytearray(size + 3)
        s.pack_into(target, 3, *values)
        if bytes(target[3:]) != packed or not _same(struct.unpack_from(fmt, target, 3), again):
            raise AssertionError('pack_into at an offset')
        records += 1
    if len(rest) < size:
        try:
            s.unpack(rest)
        except struct.error:
            pass
        else:
            raise AssertionError('unpacked a short buffer')
)PY";

}  // namespace

DZ_FUZZ_PYTHON_CHECKS(kStructChecks, "struct", 0)
