// Any bytes as certificates: DER and PEM through load_verify_locations(cadata=...),
// PEM_cert_to_DER_cert and Certificate decoding. Loading gives SSLError or adds
// certificates whose dicts and DER survive a PEM round trip.
#include <cstdio>
#include <string>

#include "fuzz/python_check.h"

namespace {

using namespace dz;

const char* const kCertChecks = R"PY(
import ssl

def _load(data, **kw):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    try:
        ctx.load_verify_locations(**kw)
    except ssl.SSLError:
        return None
    return ctx

def check(data):
    forms = [{"cadata": data}]
    if data.isascii():
        forms.append({"cadata": data.decode("ascii")})
    for kw in forms:
        ctx = _load(data, **kw)
        if ctx is None:
            continue
        stats = ctx.cert_store_stats()
        if stats["x509"] + stats["crl"] == 0:
            raise AssertionError("loading succeeded with nothing loaded")
        for der in ctx.get_ca_certs(True):
            if ssl.PEM_cert_to_DER_cert(ssl.DER_cert_to_PEM_cert(der)) != der:
                raise AssertionError("PEM round trip changed a certificate")
        for info in ctx.get_ca_certs():
            if not isinstance(info["subject"], tuple) or info["version"] < 1:
                raise AssertionError("bad dict %r" % info)
    try:
        der = ssl.PEM_cert_to_DER_cert(data.decode("latin-1"))
    except ValueError:
        return
    if not isinstance(der, bytes):
        raise AssertionError("PEM_cert_to_DER_cert gave %r" % type(der))
)PY";

}  // namespace

DZ_FUZZ_PYTHON_CHECKS(kCertChecks, "certificate", 0)
