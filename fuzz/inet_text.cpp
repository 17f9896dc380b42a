// The address-text parsers and formatters of _socket on any bytes, in a full
// interpreter: inet_pton for both families, inet_aton, and inet_ntop and
// inet_ntoa on the input's first 4 and 16 bytes. Parsers give bytes of the
// family's length or raise OSError; formatters never raise on the right
// length. Whatever parses formats back to a text that parses to the same
// bytes, and the formatted text of any packed address parses back to it.
// Dotted quads accepted by inet_pton are accepted by inet_aton with the
// same bytes.
#include <cstdio>
#include <string>

#include "fuzz/python_check.h"

namespace {

using namespace dz;

const char* const kInetChecks = R"PY(
import _socket as S

def _parse(f, *a):
    try:
        r = f(*a)
    except OSError:
        return None
    if type(r) is not bytes:
        raise AssertionError('%s gave %r' % (f.__name__, type(r)))
    return r

def check(data):
    text = data.decode('utf-8', 'surrogatepass') if _utf8(data) else None
    if text is not None:
        v4 = _parse(S.inet_pton, S.AF_INET, text)
        if v4 is not None:
            if len(v4) != 4 or S.inet_ntop(S.AF_INET, v4) != text:
                raise AssertionError('IPv4 round trip of %r' % text)
            if S.inet_aton(text) != v4:
                raise AssertionError('inet_aton differs on %r' % text)
        v6 = _parse(S.inet_pton, S.AF_INET6, text)
        if v6 is not None:
            if len(v6) != 16 or S.inet_pton(S.AF_INET6, S.inet_ntop(S.AF_INET6, v6)) != v6:
                raise AssertionError('IPv6 round trip of %r' % text)
        a = _parse(S.inet_aton, text)
        if a is not None and (len(a) != 4 or S.inet_aton(S.inet_ntoa(a)) != a):
            raise AssertionError('inet_aton round trip of %r' % text)
    p4 = (data + bytes(4))[:4]
    if S.inet_pton(S.AF_INET, S.inet_ntop(S.AF_INET, p4)) != p4 or S.inet_ntoa(p4) != S.inet_ntop(S.AF_INET, p4):
        raise AssertionError('IPv4 format round trip of %r' % p4)
    p6 = (data + bytes(16))[:16]
    t6 = S.inet_ntop(S.AF_INET6, p6)
    if S.inet_pton(S.AF_INET6, t6) != p6 or t6 != t6.lower():
        raise AssertionError('IPv6 format round trip of %r' % p6)

def _utf8(data):
    try:
        data.decode('utf-8')
    except UnicodeDecodeError:
        return False
    return True
)PY";

}  // namespace

DZ_FUZZ_PYTHON_CHECKS(kInetChecks, "address-text", 0)
