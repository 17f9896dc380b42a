// The token iterator on any bytes, in a full interpreter (the library beside
// the build directory). The input, split into lines at every line feed, goes
// through tokenize.tokenize (bytes, encoding detection) and, when it decodes
// as UTF-8, through _tokenize.TokenizerIter with and without extra tokens:
// each gives tuples or one of the tokenizer's exceptions, never anything
// else. Tuples have the documented shape and each token ends no earlier than it
// starts (ENDMARKER aside); a stream that ends ends with ENDMARKER; the same text fed
// again gives the same tokens.
#include <cstdio>
#include <string>

#include "fuzz/fuzz_util.h"
#include "main/startup.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "tests/startup/startup_test_util.h"
#include "types/bytes/bytes.h"

namespace {

using namespace dz;

const char* const kTokenizeChecks = R"PY(
import io
import tokenize
import _tokenize

ALLOWED = (SyntaxError, tokenize.TokenError, UnicodeDecodeError, LookupError)

def _run(make):
    out = []
    try:
        for t in make():
            if len(t) != 5 or type(t[0]) is not int or type(t[1]) is not str:
                raise AssertionError("bad token shape %r" % (t,))
            (sl, sc), (el, ec) = t[2], t[3]
            if type(t[4]) is not str or (el, ec) < (sl, sc) and t[0] != 0:
                raise AssertionError("bad token %r" % (t,))
            out.append(tuple(t))
    except ALLOWED as e:
        return out, type(e)
    if not out or out[-1][0] != 0:
        raise AssertionError("no ENDMARKER at the end")
    return out, None

def check(raw):
    lines = [l + b"\n" for l in raw.split(b"\n")]
    lines[-1] = lines[-1][:-1]
    def from_bytes():
        return tokenize.tokenize(iter(lines).__next__)
    first = _run(from_bytes)
    if first != _run(from_bytes):
        raise AssertionError("tokenize is not repeatable")
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        return
    for extra in (True, False):
        def make():
            return _tokenize.TokenizerIter(io.StringIO(text).readline, extra_tokens=extra)
        a = _run(make)
        if a != _run(make):
            raise AssertionError("TokenizerIter is not repeatable")
)PY";

ObjectHeader* check_function(VirtualMachine& vm) {
    static ObjectHeader* fn = [&]() -> ObjectHeader* {
        OwnedRef exc = run_main_program(vm, kTokenizeChecks);
        if (exc) fuzz::invariant_failed("the tokenize checks did not load");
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
    if (size > 8192) return 0;
    VirtualMachine& vm = interpreter_vm();
    OwnedRef input = new_bytes(std::string(reinterpret_cast<const char*>(data), size));
    ObjectHeader* args[] = {input.get()};
    ObjResult r = call_object(vm, check_function(vm), args, 1);
    if (r.is_err()) {
        OwnedRef e = r.take_err().take();
        ObjResult text = object_repr(vm, e.get());
        std::fprintf(stderr, "%s\n", text.ok() ? std::string(as_wtf8(text.value())).c_str() : "?");
        fuzz::invariant_failed("a tokenize check raised");
    }
    return 0;
}
