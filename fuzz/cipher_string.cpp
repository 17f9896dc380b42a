// Any text as an OpenSSL cipher string on a fresh client context: it is
// accepted, and then the context lists at least one cipher, or refused with
// SSLError "No cipher can be selected." and the earlier list unchanged.
#include <cstdio>
#include <string>

#include "fuzz/fuzz_util.h"
#include "main/startup.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "tests/startup/startup_test_util.h"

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

ObjectHeader* check_function(VirtualMachine& vm) {
    static ObjectHeader* fn = [&]() -> ObjectHeader* {
        OwnedRef exc = run_main_program(vm, kCipherChecks);
        if (exc) fuzz::invariant_failed("the cipher checks did not load");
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
        fuzz::invariant_failed("a cipher-string check raised");
    }
    return 0;
}
