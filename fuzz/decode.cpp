// bytes.decode with each codec the core decodes itself and each built-in
// error handler, and the decoded text encoded back with the same pair.
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dz;
    OwnedRef bytes = new_bytes(std::string(fuzz::input(data, size)));
    static const char* const kEncodings[] = {"utf-8", "ascii", "latin-1", "utf-8-sig", "UTF8", "iso8859-1"};
    static const char* const kHandlers[] = {"strict",           "ignore",           "replace",
                                            "backslashreplace", "surrogateescape",  "surrogatepass",
                                            "xmlcharrefreplace", "namereplace",     "no-such-handler"};
    for (const char* e : kEncodings) {
        OwnedRef enc = new_str(e);
        for (const char* h : kHandlers) {
            OwnedRef err = new_str(h);
            ObjResult s = fuzz::call_method(bytes.get(), "decode", {enc.get(), err.get()});
            if (s.is_err()) continue;
            if (!is_str(s.value())) fuzz::invariant_failed("decode gave no str");
            ObjResult back = fuzz::call_method(s.value(), "encode", {enc.get(), err.get()});
            (void)back;
        }
    }
    return 0;
}
