// Any bytes as TLS records from a client, fed to a server SSLObject over
// MemoryBIOs whole and split in two, with the message callback tracing every
// record: SSLWantReadError or another SSLError, never a crash; both feeds agree.
#include <cstdio>
#include <string>

#include "fuzz/fuzz_util.h"
#include "main/startup.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "tests/startup/startup_test_util.h"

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

ObjectHeader* check_function(VirtualMachine& vm) {
    static ObjectHeader* fn = [&]() -> ObjectHeader* {
        OwnedRef exc = run_main_program(vm, kRecordChecks);
        if (exc) fuzz::invariant_failed("the record checks did not load");
        ObjResult main = import_module_str(vm, "__main__");
        if (main.is_err()) fuzz::invariant_failed("no __main__");
        ObjResult check = get_attr_str(vm, main.value(), "check");
        if (check.is_err()) fuzz::invariant_failed("no check function");
        return check.take().release();
    }();
    return fn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VirtualMachine& vm = interpreter_vm();
    OwnedRef input = new_bytes(std::string(reinterpret_cast<const char*>(data), size));
    ObjectHeader* args[] = {input.get()};
    ObjResult r = call_object(vm, check_function(vm), args, 1);
    if (r.is_err()) {
        OwnedRef e = r.take_err().take();
        ObjResult text = object_repr(vm, e.get());
        std::fprintf(stderr, "%s\n", text.ok() ? std::string(as_wtf8(text.value())).c_str() : "?");
        fuzz::invariant_failed("a record check raised");
    }
    return 0;
}
