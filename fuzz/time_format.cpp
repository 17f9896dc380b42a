// time.strftime with any format and any time tuple, and asctime with the
// same tuple. The input's first byte chooses the tuple's form (a plain
// tuple, or a struct_time with a zone and an offset) and the width of the
// year; the next bytes give the fields, the offset and the zone; the rest
// is the format (any bytes, undecodable ones as lone surrogates). Every
// call ends in a str or an exception; a format without '%' comes back as
// it is. The same bytes also go to the /proc/self/stat thread-count parser
// that fork uses: a count of 0 or more, never a crash.
#include "fuzz/fuzz_util.h"
#include "modules/posix/posix_internal.h"
#include "modules/time/time_internal.h"
#include "modules/time/time_module.h"
#include "runtime/core_types/core_types.h"
#include "types/numbers/int.h"

#include <vector>

namespace {

struct Reader {
    std::string_view in;
    size_t pos = 0;
    int64_t take(size_t bytes) {
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i) v |= uint64_t(pos < in.size() ? uint8_t(in[pos++]) : 0) << (8 * i);
        // Sign-extend from the width taken.
        unsigned shift = unsigned(64 - 8 * bytes);
        return int64_t(v << shift) >> shift;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dz;
    if (parse_proc_stat_threads(fuzz::input(data, size)) < 0) fuzz::invariant_failed("negative thread count");
    VirtualMachine& vm = fuzz::vm();
    static ObjectHeader* module = [] {
        ObjResult m = module_from_def(fuzz::vm(), kTimeModuleDef);
        if (m.is_err()) fuzz::invariant_failed("time module set-up failed");
        return m.take().release();
    }();
    Reader r{fuzz::input(data, size)};
    int64_t flags = r.take(1);
    std::vector<OwnedRef> items;
    items.push_back(new_int_i64(r.take((flags & 4) ? 4 : 2)));  // year
    for (int i = 0; i < 8; ++i) items.push_back(new_int_i64(r.take(1)));
    OwnedRef gmtoff = new_int_i64(r.take(4));
    size_t zone_len = size_t(r.take(1)) & 7;
    std::string_view rest = r.pos < r.in.size() ? r.in.substr(r.pos) : std::string_view();
    std::string_view zone = rest.substr(0, std::min(zone_len, rest.size()));
    std::string_view format_bytes = rest.substr(zone.size());
    if (flags & 1) {
        items.push_back(fuzz::str_of_bytes(zone));
        items.push_back(std::move(gmtoff));
    }
    OwnedRef tuple = new_tuple_from_vec(std::move(items));
    if (flags & 1) {
        ObjResult st = call_one_arg(vm, struct_time_class(), tuple.get());
        if (st.is_err()) fuzz::invariant_failed("struct_time of 11 items refused");
        tuple = st.take();
    }
    OwnedRef format = fuzz::str_of_bytes(format_bytes);
    ObjResult strftime = get_attr_str(vm, module, "strftime");
    ObjectHeader* args[] = {format.get(), tuple.get()};
    ObjResult out = call_object(vm, strftime.value(), args, 2);
    if (out.ok()) {
        if (!is_str(out.value())) fuzz::invariant_failed("strftime gave no str");
        if (format_bytes.find('%') == std::string_view::npos) {
            CallResult<bool> same = objects_equal(vm, out.value(), format.get());
            if (same.is_err() || !same.value()) fuzz::invariant_failed("text without directives changed");
        }
    }
    if (flags & 2) {
        ObjResult asctime = get_attr_str(vm, module, "asctime");
        ObjResult a = call_one_arg(vm, asctime.value(), tuple.get());
        if (a.ok() && !is_str(a.value())) fuzz::invariant_failed("asctime gave no str");
    }
    return 0;
}
