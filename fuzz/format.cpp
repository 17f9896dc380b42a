// Format specs and %-formatting. The input up to its first NUL byte is a
// format spec (for value.__format__) and a %-template (for str % values and
// bytes % values); the values are a fixed set of ints, floats, complex
// numbers and strings.
#include "fuzz/fuzz_util.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dz;
    std::string_view in = fuzz::input(data, size);
    std::string_view spec_bytes = in.substr(0, in.find('\0'));
    // A width or precision of five digits or more asks for a result of that
    // size, which is valid and only slow: such specs are left out.
    size_t run = 0;
    for (char c : spec_bytes) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run >= 5) return -1;
    }
    static std::vector<OwnedRef>* values = [] {
        auto* v = new std::vector<OwnedRef>();
        VirtualMachine& m = fuzz::vm();
        for (const char* t : {"0", "-7", "123456789012345678901234567890", "-99999999999999999999"})
            v->push_back(call_one_arg(m, m.ctx->int_type, new_str(t).get()).take());
        for (const char* t : {"0.0", "-0.0", "1.5", "1e300", "-2.5e-310", "inf", "nan", "0.1"})
            v->push_back(call_one_arg(m, m.ctx->float_type, new_str(t).get()).take());
        v->push_back(call_one_arg(m, m.ctx->complex_type, new_str("1+2j").get()).take());
        v->push_back(call_one_arg(m, m.ctx->complex_type, new_str("-0-1e200j").get()).take());
        v->push_back(new_str("text"));
        v->push_back(new_str("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
        for (const OwnedRef& o : *v)
            if (!o) fuzz::invariant_failed("value set-up failed");
        return v;
    }();
    OwnedRef spec = fuzz::str_of_bytes(spec_bytes);
    for (const OwnedRef& v : *values) {
        ObjResult r = fuzz::call_method(v.get(), "__format__", {spec.get()});
        if (r.ok() && !is_str(r.value())) fuzz::invariant_failed("__format__ gave no str");
    }
    // The template applied to one value, then to a tuple of all of them.
    std::vector<OwnedRef> items;
    for (const OwnedRef& v : *values) items.push_back(v.clone());
    OwnedRef all = new_tuple_from_vec(std::move(items));
    for (const OwnedRef& v : *values) (void)fuzz::call_method(spec.get(), "__mod__", {v.get()});
    (void)fuzz::call_method(spec.get(), "__mod__", {all.get()});
    OwnedRef btemplate = new_bytes(std::string(spec_bytes));
    OwnedRef bvalue = new_bytes("bytes");
    (void)fuzz::call_method(btemplate.get(), "__mod__", {bvalue.get()});
    (void)fuzz::call_method(btemplate.get(), "__mod__", {all.get()});
    return 0;
}
