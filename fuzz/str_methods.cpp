// str methods on any text. The input up to its first NUL byte is the text;
// the rest, cut at the next NUL, is a second text used as separator,
// substring and table. The text is also used as a str.format template over
// a fixed set of positional values. Checks the laws that tie
// the methods together: split and join, partition, find and count.
#include "fuzz/fuzz_util.h"

#include <vector>

namespace {

using namespace dz;

OwnedRef call_or_die(ObjectHeader* obj, std::string_view name, std::initializer_list<ObjectHeader*> args) {
    ObjResult r = fuzz::call_method(obj, name, args);
    if (r.is_err()) fuzz::invariant_failed("a str method raised on valid arguments");
    return r.take();
}

bool same_text(ObjectHeader* a, ObjectHeader* b) { return as_wtf8(a) == as_wtf8(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dz;
    std::string_view in = fuzz::input(data, size);
    size_t cut = in.find('\0');
    std::string_view first = in.substr(0, cut);
    std::string_view second = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
    second = second.substr(0, second.find('\0'));
    // Widths of five digits or more are valid and only slow.
    size_t run = 0;
    for (char c : first) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run >= 5) return -1;
    }
    VirtualMachine& m = fuzz::vm();
    OwnedRef s = fuzz::str_of_bytes(first);
    OwnedRef sep = fuzz::str_of_bytes(second);
    const bool sep_empty = as_wtf8(sep.get()).empty();

    if (!sep_empty) {
        // sep.join(s.split(sep)) and the same for rsplit give s back.
        for (const char* split : {"split", "rsplit"}) {
            OwnedRef parts = call_or_die(s.get(), split, {sep.get()});
            OwnedRef joined = call_or_die(sep.get(), "join", {parts.get()});
            if (!same_text(joined.get(), s.get())) fuzz::invariant_failed("join does not undo split");
        }
        // before + sep + after is s for both partitions.
        for (const char* part : {"partition", "rpartition"}) {
            OwnedRef t = call_or_die(s.get(), part, {sep.get()});
            std::string whole;
            for (size_t i = 0; i < 3; ++i) whole.append(as_wtf8(tuple_item(t.get(), i)));
            if (whole != as_wtf8(s.get())) fuzz::invariant_failed("partition lost text");
        }
        // count agrees with split; find is at most rfind; a found index
        // holds the substring.
        OwnedRef count = call_or_die(s.get(), "count", {sep.get()});
        OwnedRef parts = call_or_die(s.get(), "split", {sep.get()});
        int64_t c = 0, f = 0, r = 0;
        int_to_i64(count.get(), c);
        CallResult<int64_t> n = object_len(m, parts.get());
        if (n.is_err() || c + 1 != n.value())
            fuzz::invariant_failed("count disagrees with split");
        OwnedRef fi = call_or_die(s.get(), "find", {sep.get()});
        OwnedRef ri = call_or_die(s.get(), "rfind", {sep.get()});
        int_to_i64(fi.get(), f);
        int_to_i64(ri.get(), r);
        if ((f < 0) != (r < 0) || f > r) fuzz::invariant_failed("find and rfind disagree");
        if (f >= 0) {
            OwnedRef x = call_or_die(s.get(), "startswith", {sep.get(), fi.get()});
            if (x.get() != m.ctx->true_value) fuzz::invariant_failed("find gave no match position");
        }
        // Replacing sep by itself changes nothing.
        OwnedRef same = call_or_die(s.get(), "replace", {sep.get(), sep.get()});
        if (!same_text(same.get(), s.get())) fuzz::invariant_failed("replace by itself changed the text");
    }
    for (const char* name : {"split", "rsplit", "splitlines", "strip", "lstrip", "rstrip", "upper", "lower",
                             "casefold", "capitalize", "swapcase", "title", "expandtabs", "isidentifier",
                             "istitle", "isspace", "isprintable", "isnumeric", "isalnum"})
        (void)call_or_die(s.get(), name, {});
    for (const char* name : {"strip", "find", "rfind", "count", "removeprefix", "endswith"})
        (void)call_or_die(s.get(), name, {sep.get()});
    OwnedRef width = new_int_i32(int32_t(second.size() % 40));
    for (const char* name : {"center", "ljust", "rjust", "zfill", "expandtabs"})
        (void)call_or_die(s.get(), name, {width.get()});

    // The text as a format template: a syntax or lookup error is an
    // ordinary outcome; success gives a str.
    static std::vector<OwnedRef>* values = [] {
        auto* v = new std::vector<OwnedRef>();
        v->push_back(new_int_i32(-42));
        v->push_back(new_str("text"));
        v->push_back(new_float(2.5));
        v->push_back(new_str("\xc3\xa9\xe2\x82\xac"));
        return v;
    }();
    OwnedRef fmt = get_attr_str(m, s.get(), "format").take();
    ObjectHeader* argv[] = {(*values)[0].get(), (*values)[1].get(), (*values)[2].get(), (*values)[3].get()};
    ObjResult r = call_object(m, fmt.get(), argv, 4);
    if (r.ok() && !is_str(r.value())) fuzz::invariant_failed("str.format gave no str");
    return 0;
}
