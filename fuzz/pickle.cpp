// The unpickler, in a full interpreter (the library beside the build
// directory). The input is a pickle stream: an Unpickler whose find_class
// hands out only a few harmless builtins loads it under three encodings of
// old 8-bit strings, with out-of-band buffers and a persistent_load hook.
// Any Python exception is an ordinary outcome except SystemError (an
// internal inconsistency); a loaded value must survive repr and a memo copy.
#include <cstdio>
#include <string>

#include "fuzz/fuzz_util.h"
#include "main/startup.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "tests/startup/startup_test_util.h"

namespace {

using namespace dz;

const char* const kPickleChecks = R"PY(
import io, sys, _pickle
sys.setrecursionlimit(300)

# Callables that cannot allocate without bound or reach outside the process.
SAFE = {'builtins': frozenset({'int', 'float', 'complex', 'str', 'bool', 'slice',
                               'range', 'object', 'dict', 'abs', 'divmod'})}

class Safe(_pickle.Unpickler):
    def find_class(self, module, name):
        if name in SAFE.get(module, ()):
            return super().find_class(module, name)
        raise _pickle.UnpicklingError('forbidden global')

    def persistent_load(self, pid):
        return pid

def check(data):
    for kw in ({}, {'encoding': 'bytes'}, {'encoding': 'latin1', 'errors': 'replace'}):
        u = Safe(io.BytesIO(data), buffers=[b'x', bytearray(b'y')], **kw)
        try:
            v = u.load()
        except SystemError:
            raise
        except Exception:
            continue
        try:
            repr(v)
        except (RecursionError, MemoryError, ValueError):
            pass
        u.memo.copy()
        u.memo.__reduce__()
)PY";

ObjectHeader* check_function(VirtualMachine& vm) {
    static ObjectHeader* fn = [&]() -> ObjectHeader* {
        OwnedRef exc = run_main_program(vm, kPickleChecks);
        if (exc) fuzz::invariant_failed("the pickle checks did not load");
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
    OwnedRef stream = new_bytes(std::string(reinterpret_cast<const char*>(data), size));
    ObjectHeader* args[] = {stream.get()};
    ObjResult r = call_object(vm, check_function(vm), args, 1);
    if (r.is_err()) {
        OwnedRef e = r.take_err().take();
        ObjResult text = object_repr(vm, e.get());
        std::fprintf(stderr, "%s\n", text.ok() ? std::string(as_wtf8(text.value())).c_str() : "?");
        fuzz::invariant_failed("a pickle check raised");
    }
    return 0;
}
