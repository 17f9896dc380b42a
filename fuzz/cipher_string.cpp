// Any text as an OpenSSL cipher string on a fresh client context: it is
// accepted, and then the context lists at least one cipher, or refused with
// SSLError "No cipher can be selected." and the earlier list unchanged.
#include <cstdio>
#include <string>

#include "fuzz/python_check.h"

namespace {

using namespace dz;

const char* const kCipherChecks = R"PY(
import ssl

def check(data):
    text = data.decode('latin-1')
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    before = [c['name'] for c in ctx.get_ciphers()]
    try:
        ctx.set_ciphers(text)
    except ssl.SSLError as e:
        if str(e) != 'No cipher can be selected.':
            raise AssertionError('unexpected message %r' % str(e))
        if [c['name'] for c in ctx.get_ciphers()] != before:
            raise AssertionError('a refused string changed the list')
        return
    except ValueError:
        if '\0' not in text:
            raise
        return
    if not ctx.get_ciphers():
        raise AssertionError('accepted %r but lists nothing' % text)
)PY";

}  // namespace

DZ_FUZZ_PYTHON_CHECKS(kCipherChecks, "cipher-string", 0)
