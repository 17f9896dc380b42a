// Any bytes as TLS records from a client, fed to a server SSLObject over
// MemoryBIOs whole and split in two, with the message callback tracing every
// record: SSLWantReadError or another SSLError, never a crash; both feeds agree.
#include <cstdio>
#include <string>

#include "fuzz/python_check.h"

namespace {

using namespace dz;

const char* const kRecordChecks = R"PY(
import os, ssl, subprocess, tempfile

_dir = tempfile.mkdtemp()
subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", _dir + "/k.pem", "-out", _dir + "/c.pem", "-days", "2",
                "-subj", "/CN=fuzz"], check=True, capture_output=True)
_server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
_server.load_cert_chain(_dir + "/c.pem", _dir + "/k.pem")
_server._msg_callback = lambda *args: None

def _feed(pieces):
    inc, out = ssl.MemoryBIO(), ssl.MemoryBIO()
    s = _server.wrap_bio(inc, out, server_side=True)
    outcome = None
    for piece in pieces:
        inc.write(piece)
        try:
            s.do_handshake()
            outcome = "done"
        except ssl.SSLWantReadError:
            outcome = "want"
        except ssl.SSLError as e:
            return type(e).__name__
    return outcome

def check(data):
    whole = _feed([data])
    cut = data[0] % (len(data) + 1) if data else 0
    split = _feed([data[:cut], data[cut:]])
    if whole == "done" or split == "done":
        raise AssertionError("a handshake completed from client bytes alone")
    if (whole == "want") != (split == "want"):
        raise AssertionError("whole %r but split %r" % (whole, split))
)PY";

}  // namespace

DZ_FUZZ_PYTHON_CHECKS(kRecordChecks, "record", 0)
