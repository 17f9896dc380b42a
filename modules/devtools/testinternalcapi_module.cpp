// The _testinternalcapi module: internals reached by test code. This file
// holds the module definition, the text, path, locale and time conversions,
// and the small runtime probes; the persistent mapping is in
// testinternalcapi_hamt.cpp.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "modules/devtools/testinternalcapi.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/text/str.h"
#include "runtime/gc/collector.h"
#include "runtime/object/alloc.h"
#include "types/containers/dict.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/vm.h"
#include "runtime/types/attr_cache.h"
#include "runtime/types/type_class.h"
#include "runtime/call/function.h"
#include "runtime/types/type.h"
#include "vm/eval/names.h"

namespace dz {

namespace {

// ---- argument helpers --------------------------------------------------------

// The binder of a module function: the prepended module is skipped.
struct ModBinder : ArgBinder {
    // The counts least and most leave out the bound module, so d.bound is added to both before the
    // base class sees them. The loop then consumes the bound values, and the next required() or
    // optional() call yields the first argument the user passed.
    ModBinder(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, uint32_t least, uint32_t most)
        : ArgBinder(vm, args, d, d.bound + least, d.bound + most) {
        for (uint8_t k = 0; k < d.bound; ++k) (void)required();
    }
};

// With both counts at zero there is nothing to read, so the binding outcome comes straight from
// finish(). Callers check it before they touch any state.
VoidResult no_arguments(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModBinder b(vm, args, d, 0, 0);
    return b.finish();
}

// The result owns its reference. Callers keep it in a local for as long as they use a view or
// pointer taken from it.
ObjResult one_argument(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModBinder b(vm, args, d, 1, 1);
    OwnedRef v = b.required();
    DZ_CHECK(b.finish());
    return v;
}

// An int instance as a signed 64-bit value (OverflowError beyond).
CallResult<int64_t> take_i64(VirtualMachine& vm, ObjectHeader* o) {
    // A null payload marks an object that is not an int. It is turned into a type error here,
    // before the value is read.
    PyInt* i = payload_of<PyInt>(o);
    if (!i) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_i64(vm, i->value);
}

// The view is returned without a copy, so the caller must hold a reference to the string object
// for as long as it uses the text.
CallResult<std::string_view> str_text(VirtualMachine& vm, ObjectHeader* o) {
    PyStr* s = str_payload(o);
    if (!s) return new_downcast_type_error(vm, vm.ctx->str_type, o);
    return s->text.view();
}

OwnedRef none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// ---- text, path, locale and time conversions --------------------------------

bool is_unicode_space(uint32_t cp) {
    // Scattered code points are listed one by one, while the contiguous run U+2000 to U+200A is
    // tested as a range in the default branch.
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

// The code point at byte `i` of UTF-8 text and its length.
uint32_t decode_at(std::string_view s, size_t i, uint32_t& len) {
    uint8_t b = uint8_t(s[i]);
    len = utf8_char_len(b);
    // A lead byte whose sequence would run past the end is taken as a single byte. This keeps the
    // loop below from reading outside the text and still gives the caller a length to advance by.
    if (len == 1 || i + len > s.size()) {
        len = 1;
        return b;
    }
    // The shift strips the length marker from the lead byte, and each following byte adds six
    // bits. For E2 80 83 the length is 3, the mask is 0F and the lead gives 2; the next two bytes
    // make it 80 and then 2003 in hex, which is U+2003.
    uint32_t cp = b & (0xFF >> (len + 1));
    for (uint32_t k = 1; k < len; ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
    return cp;
}

// Works in three passes: expand tabs, split into lines and find the smallest indent after the
// first line, then rebuild the text without that indent. "A\n    b\n      c" has a margin of 4 and
// becomes "A\nb\n  c".
std::string cleandoc(std::string_view doc) {
    // Tabs to the next multiple of 8; line ends reset the column.
    std::string text;
    text.reserve(doc.size());
    // Columns count code points and not bytes, so a tab after a multi-byte character still lands
    // on the right stop.
    size_t col = 0;
    for (size_t i = 0; i < doc.size();) {
        uint32_t len;
        uint32_t cp = decode_at(doc, i, len);
        if (cp == '\t') {
            // At column 3 a tab becomes 5 spaces; at column 8, already on a stop, it becomes a
            // full 8.
            size_t n = 8 - col % 8;
            text.append(n, ' ');
            col += n;
        } else {
            // The original bytes are copied rather than encoded again from cp, so the text passes
            // through unchanged.
            text.append(doc.substr(i, len));
            col = (cp == '\n' || cp == '\r') ? 0 : col + 1;
        }
        i += len;
    }
    std::vector<std::string_view> lines;
    // The loop pushes a line before it tests for the end, so even empty text gives one line and
    // lines[0] below is valid. A trailing newline yields a last empty line.
    for (size_t start = 0;;) {
        size_t nl = text.find('\n', start);
        // The pieces are views into `text`, which must not be modified from here on.
        lines.push_back(std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    // The first line is left out because it usually starts right after the opening quotes and says
    // nothing about the indent. Lines that are empty or hold only spaces are skipped too, so they
    // cannot shrink the margin.
    size_t margin = SIZE_MAX;
    for (size_t k = 1; k < lines.size(); ++k) {
        size_t lead = lines[k].find_first_not_of(' ');
        if (lead != std::string_view::npos && lead < margin) margin = lead;
    }
    // No later line had content. Without this reset the huge margin would make the loop below
    // strip all the spaces from lines that hold nothing else.
    if (margin == SIZE_MAX) margin = 0;
    std::string_view first = lines[0];
    size_t skip = 0;
    // The first line loses its leading Unicode whitespace regardless of the margin, whereas later
    // lines lose plain spaces only.
    while (skip < first.size()) {
        uint32_t len;
        if (!is_unicode_space(decode_at(first, skip, len))) break;
        skip += len;
    }
    std::string out(first.substr(skip));
    for (size_t k = 1; k < lines.size(); ++k) {
        out += '\n';
        std::string_view l = lines[k];
        // A line of only spaces may be shorter than the margin, so the cut stops at the end of the
        // line as well as at the margin.
        size_t cut = 0;
        while (cut < margin && cut < l.size() && l[cut] == ' ') ++cut;
        out.append(l.substr(cut));
    }
    return out;
}

// Works on the text alone and does not consult the file system, so a symbolic link in front of
// ".." is not resolved. The path is split at slashes, reduced component by component in `parts`,
// and joined again behind its root.
std::string normalize_path_text(std::string_view p) {
    if (p.empty()) return {};
    size_t lead = p.find_first_not_of('/');
    if (lead == std::string_view::npos) lead = p.size();
    // Exactly two leading slashes are kept, as POSIX gives them a possible meaning of their own;
    // one, or three and more, become a single slash. "//a" stays "//a" and "///a" becomes "/a".
    std::string root = lead == 0 ? "" : lead == 2 ? "//" : "/";
    std::vector<std::string_view> parts;
    size_t i = lead;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view c = p.substr(i, j - i);
        // Empty components come from doubled slashes. Like ".", they add nothing to the path, so
        // both are dropped.
        if (c.empty() || c == ".") {
        } else if (c == "..") {
            // ".." removes the previous component unless that is itself a kept "..". With nothing
            // to remove, a relative path keeps it and a rooted path drops it, since the root has
            // no parent: "a/../../b" becomes "../b" and "/../b" becomes "/b".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (root.empty())
                parts.push_back(c);
        } else {
            parts.push_back(c);
        }
        i = j + 1;
    }
    // Slashes are put only between components, so a trailing one disappears: "/a/b/" becomes
    // "/a/b".
    std::string out = root;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out.append(parts[k]);
    }
    return out;
}

ObjResult f_compiler_cleandoc(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef doc, one_argument(vm, args, d));
    // `text` is a view into `doc`, which stays in scope until the cleaned copy has been made.
    DZ_TRY(std::string_view text, str_text(vm, doc.get()));
    return str_object_from_wtf8_checked(vm, cleandoc(text));
}

ObjResult f_normalize_path(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef name, one_argument(vm, args, d));
    DZ_TRY(std::string_view text, str_text(vm, name.get()));
    return str_object_from_wtf8_checked(vm, normalize_path_text(text));
}

// The shared body of DecodeLocaleEx and EncodeLocaleEx: the value's own
// decode or encode method with UTF-8 and a supported error handler, its
// codec errors reworded.
ObjResult locale_codec(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool decode) {
    // One to three arguments are accepted: the value, then the optional locale flag and error
    // handler name.
    ModBinder b(vm, args, d, 1, 3);
    OwnedRef value = b.required();
    OwnedRef locale = b.optional();
    OwnedRef errors = b.optional();
    DZ_CHECK(b.finish());
    ObjectHeader* want = decode ? vm.ctx->bytes_type : vm.ctx->str_type;
    if (!object_is_instance_of_type(value.get(), want)) return new_downcast_type_error(vm, want, value.get());
    // The flag must be an int that fits 64 bits, but its value does not change the result: the
    // codec below is UTF-8 either way.
    if (locale) {
        DZ_TRY(int64_t unused, take_i64(vm, locale.get()));
        (void)unused;
    }
    OwnedRef handler = errors ? std::move(errors) : new_str("strict");
    DZ_TRY(std::string_view h, str_text(vm, handler.get()));
    // The name is tested before the codec runs, so another handler such as "ignore" is refused
    // here even though Python knows it.
    if (h != "strict" && h != "surrogateescape" && h != "surrogatepass")
        return new_value_error(vm, "unsupported error handler");
    OwnedRef enc = new_str("utf-8");
    ObjectHeader* argv[2] = {enc.get(), handler.get()};
    ObjResult r = call_method_by_name(vm, value.get(), decode ? "decode" : "encode", argv, 2);
    if (r.ok()) return r;
    // The order of the tests matters: a lookup failure is reported as an unsupported handler, an
    // exception other than the expected codec error goes back unchanged, and just the codec error
    // is reworded below.
    PyErr e = r.take_err();
    if (exception_matches(e.get(), vm.ctx->exc_LookupError)) return new_value_error(vm, "unsupported error handler");
    if (!exception_matches(e.get(), decode ? vm.ctx->exc_UnicodeDecodeError : vm.ctx->exc_UnicodeEncodeError))
        return e;
    // Position and reason start with defaults, so the reworded error can still be built when an
    // attribute cannot be read. Decoding the bytes 61 FF with "strict" fails at the second byte
    // and gives a message starting with "decode error: pos=1".
    int64_t start = 0;
    std::string reason;
    if (ObjResult s = get_attr_str(vm, e.get(), "start"); s.ok()) {
        OwnedRef sv = s.take();
        if (!int_to_i64(sv.get(), start)) start = 0;
    }
    if (ObjResult rs = get_attr_str(vm, e.get(), "reason"); rs.ok()) {
        OwnedRef rv = rs.take();
        if (PyStr* ps = str_payload(rv.get())) reason = std::string(ps->text.view());
    }
    return new_exception_msg(vm, vm.ctx->exc_RuntimeError,
                             std::string(decode ? "decode error" : "encode error") + ": pos=" +
                                 std::to_string(start) + ", reason=" + reason);
}

ObjResult f_decode_locale(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return locale_codec(vm, args, d, true);
}
ObjResult f_encode_locale(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return locale_codec(vm, args, d, false);
}

// floor(a / b) and the remainder in 0..b-1, for b > 0.
std::pair<int64_t, int64_t> floor_divmod(int64_t a, int64_t b) {
    // C++ division truncates toward zero, so a negative remainder needs a step down. For -1 and
    // 1000 it gives q = 0 and r = -1, corrected to -1 and 999.
    int64_t q = a / b, r = a % b;
    if (r < 0) {
        --q;
        r += b;
    }
    return {q, r};
}

ObjResult f_as_timeval_clamp(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModBinder b(vm, args, d, 1, 2);
    OwnedRef ns = b.required();
    OwnedRef rnd = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(int64_t v, take_i64(vm, ns.get()));
    if (rnd) {
        DZ_TRY(int64_t unused, take_i64(vm, rnd.get()));
        (void)unused;
    }
    // Two floor divisions, first to microseconds and then to seconds, keep the microsecond part in
    // 0 to 999999 even for negative times. -1 ns becomes -1 us and then the pair (-1, 999999);
    // 1999 ns becomes (0, 1).
    auto [us, unused] = floor_divmod(v, 1000);
    (void)unused;
    auto [sec, rest] = floor_divmod(us, 1000000);
    return new_tuple_pair(new_int_i64(sec), new_int_i64(rest));
}

ObjResult f_as_timespec(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef ns, one_argument(vm, args, d));
    DZ_TRY(int64_t v, take_i64(vm, ns.get()));
    // Flooring keeps the nanosecond part non-negative, so -1 gives (-1, 999999999), which is the
    // form a timespec needs.
    auto [sec, rest] = floor_divmod(v, 1000000000);
    return new_tuple_pair(new_int_i64(sec), new_int_i64(rest));
}

// ---- runtime probes ------------------------------------------------------------

// The rare-event counters, in the order of get_rare_event_counters.
constexpr const char* kRareEvents[] = {"set_class", "set_bases", "set_eval_frame_func", "builtin_dict",
                                       "func_modification"};
// The index into this array is the index into kRareEvents, so the two must stay in step. Slot 2 is
// the one incremented in this file; the reader below replaces the other four with counts fetched
// from elsewhere.
std::atomic<uint32_t> g_rare_events[5];

ObjResult f_get_rare_event_counters(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(no_arguments(vm, args, d));
    OwnedRef dict = new_dict_object();
    // Class, bases, builtins-dict and function changes are counted where
    // they happen; frame-function records here.
    uint32_t values[5];
    // All five slots are loaded first and four are then overwritten, which leaves slot 2 as the
    // value that comes from the array.
    for (size_t i = 0; i < 5; ++i) values[i] = g_rare_events[i].load(std::memory_order_seq_cst);
    values[0] = uint32_t(class_assignment_count());
    values[1] = uint32_t(bases_assignment_count());
    values[3] = builtin_dict_event_count();
    values[4] = function_modification_count();
    for (size_t i = 0; i < 5; ++i)
        DZ_CHECK(set_item(vm, dict.get(), new_str(kRareEvents[i]).get(), new_int_u32(values[i]).get()));
    return dict;
}

ObjResult f_reset_rare_event_counters(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(no_arguments(vm, args, d));
    // Clearing the array alone would not be enough, because most of the reported values come from
    // counters kept outside it. Those have reset functions of their own, called below.
    for (auto& c : g_rare_events) c.store(0, std::memory_order_seq_cst);
    reset_class_assignment_counts();
    reset_function_modification_count();
    reset_builtin_dict_event_count();
    return none(vm);
}

ObjResult f_set_eval_frame_record(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef recorder, one_argument(vm, args, d));
    // The recorder is accepted to fix the argument count and then released; what the call leaves
    // behind is one more event in slot 2.
    g_rare_events[2].fetch_add(1, std::memory_order_seq_cst);
    return none(vm);
}

// Serves two entries of the method table, set_eval_frame_default and test_edit_cost. It still goes
// through the argument check before it returns None.
ObjResult f_noop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(no_arguments(vm, args, d));
    return none(vm);
}

ObjResult f_get_stack_margin(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(no_arguments(vm, args, d));
    return new_int_i64(16384);
}

ObjResult f_get_stack_pointer(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(no_arguments(vm, args, d));
    // The address of a local variable serves as an approximation of the stack pointer; volatile
    // marks the variable as one whose accesses must be kept.
    volatile char here = 0;
    return new_int_u32(uint32_t(reinterpret_cast<uintptr_t>(&here)));
}

ObjResult f_pymem_getallocatorsname(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(no_arguments(vm, args, d));
    return new_str("mimalloc");
}

ObjResult f_hamt(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(no_arguments(vm, args, d));
    return new_empty_hamt();
}

ObjResult f_get_recursion_depth(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(no_arguments(vm, args, d));
    return new_int_u32(vm.recursion_depth);
}

ObjResult f_get_c_recursion_remaining(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(no_arguments(vm, args, d));
    // The limit of the interpreter takes precedence over the one in the virtual machine, which is
    // the fallback when no interpreter is attached. The atomic load allows for another thread
    // changing the limit.
    uint32_t limit = vm.interp ? vm.interp->recursion_limit.load(std::memory_order_acquire) : vm.recursion_limit;
    // Both numbers are unsigned, so the comparison has to come before the subtraction. Depth 30
    // under a limit of 1000 leaves 970; at or above the limit the answer is 0 and not a
    // wrapped-around large number.
    return new_int_u32(vm.recursion_depth < limit ? limit - vm.recursion_depth : 0);
}

ObjResult f_get_next_dict_keys_version(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(no_arguments(vm, args, d));
    return new_int_u32(next_dict_keys_version());
}

ObjResult f_type_assign_specific_version_unsafe(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModBinder b(vm, args, d, 2, 2);
    OwnedRef ty = b.type();
    OwnedRef vobj = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int64_t v, take_i64(vm, vobj.get()));
    // Negative and too large values are refused before the cast, which would otherwise wrap them
    // silently: 4294967295 is accepted, while 4294967296 would turn into 0.
    if (v < 0) return new_overflow_error(vm, "can't convert negative int to unsigned");
    if (v > int64_t(UINT32_MAX)) return new_overflow_error(vm, "Python int too large to convert to C unsigned long");
    uint32_t version = uint32_t(v);
    type_set_version_tag_exclusive(vm.ctx->object_type, ty.get(), version);
    return none(vm);
}

// The tracked objects of the calling interpreter, counted.
ObjResult f_get_long_lived_total(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(no_arguments(vm, args, d));
    GcState* s = gc_state_of(vm);
    // An interpreter without collector state is reported as having no tracked objects, not as an
    // error.
    if (!s) return new_int_i64(0);
    std::vector<ObjectHeader*> objects;
    collect_tracked_objects(*s, -1, objects);
    // The collected pointers come with references that are given back here. After this loop the
    // pointers must not be followed; the vector is used just for its size.
    for (ObjectHeader* o : objects) decref(o);
    return new_int_i64(int64_t(objects.size()));
}

ObjResult f_get_static_builtin_types(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(no_arguments(vm, args, d));
    std::vector<OwnedRef> out;
    std::vector<OwnedRef> stack;
    std::vector<ObjectHeader*> seen;
    stack.push_back(OwnedRef::borrow(vm.ctx->object_type));
    // Walks the class tree from `object` with an explicit stack, so a deep hierarchy does not use
    // up the native stack.
    while (!stack.empty()) {
        OwnedRef c = std::move(stack.back());
        stack.pop_back();
        // A class with several bases is listed under each of them and can be pushed more than
        // once; this keeps it from appearing twice in the result.
        if (std::find(seen.begin(), seen.end(), c.get()) != seen.end()) continue;
        seen.push_back(c.get());
        PyType* t = type_payload(c.get());
        // A heap type is left out together with everything below it, as its subclasses are not
        // pushed. The walk therefore finds static types reachable through static types.
        if (t->has_flag(tpflags::HEAPTYPE)) continue;
        {
            // The lock covers the walk over the subclass list, and the references are taken while
            // it is held. It is released before the next class is visited, so no two of these
            // locks are held at once here.
            ReadGuard g(t->subclasses_lock);
            // A subclass whose reference cannot be taken is skipped. When it succeeds, adopt()
            // takes over the reference just gained, so it must not be counted again.
            for (ObjectHeader* sub : t->subclasses)
                if (try_incref(sub)) stack.push_back(OwnedRef::adopt(sub));
        }
        // The move comes last because `t` points into the class that `c` has kept alive until now.
        out.push_back(std::move(c));
    }
    return new_list_object(std::move(out));
}

// Returns a plain pointer and leaves the reference in `keep`, so the caller's variable must
// outlive its use of the result. `keep` is untouched when the argument is not a frame.
CallResult<ObjectHeader*> frame_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, OwnedRef& keep) {
    DZ_TRY(OwnedRef f, one_argument(vm, args, d));
    if (!object_is_instance_of_type(f.get(), vm.ctx->frame_type)) return new_downcast_type_error(vm, vm.ctx->frame_type, f.get());
    keep = std::move(f);
    return keep.get();
}

ObjResult f_iframe_getcode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef keep;
    DZ_TRY(ObjectHeader * f, frame_arg(vm, args, d, keep));
    return get_attr_str(vm, f, "f_code");
}

ObjResult f_iframe_getline(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef keep;
    DZ_TRY(ObjectHeader * f, frame_arg(vm, args, d, keep));
    DZ_TRY(OwnedRef line, get_attr_str(vm, f, "f_lineno"));
    // f_lineno can be None when no line applies to the current position; the caller gets -1 then,
    // so the result is an int.
    if (line.get() == vm.ctx->none_value) return new_int_i64(-1);
    return line;
}

ObjResult f_dict_getitem_knownhash(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModBinder b(vm, args, d, 3, 3);
    OwnedRef dict = b.required();
    OwnedRef key = b.required();
    OwnedRef hash_obj = b.required();
    DZ_CHECK(b.finish());
    // The lookup uses the hash given by the caller and does not compute one from the key. A number
    // that does not match the key's own hash can therefore miss an entry that is present.
    DZ_TRY(int64_t hash, take_i64(vm, hash_obj.get()));
    PyDict* p = payload_of<PyDict>(dict.get());
    if (!p) return new_system_error(vm, "expected a dict");
    // A failed lookup and an absent key are separate outcomes: DZ_TRY passes on an error, while an
    // empty reference means the key was not found and becomes a KeyError.
    DZ_TRY(OwnedRef v, dict_lookup_eq(vm, p->storage, key.get(), hash));
    if (!v) return new_key_error(vm, key.get());
    return v;
}

ObjResult f_has_inline_values(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef obj, one_argument(vm, args, d));
    // The answer stays false unless three things hold: the type carries the flag, the instance has
    // an extra part, and that part has both a dict state of 1 and its attributes inline. The flag
    // on the type alone does not prove it for this instance.
    bool inline_values = false;
    if (type_payload(obj->type_obj())->has_flag(tpflags::INLINE_VALUES))
        if (InstanceExtra* x = instance_extra(obj.get())) inline_values = x->has_dict == 1 && x->inline_attrs;
    return OwnedRef::borrow(inline_values ? vm.ctx->true_value : vm.ctx->false_value);
}

// The slot wrappers among the attributes of `object`.
ObjResult f_identify_type_slot_wrappers(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(no_arguments(vm, args, d));
    DZ_TRY(OwnedRef ns, get_attr_str(vm, vm.ctx->object_type, "__dict__"));
    DZ_TRY(OwnedRef values, call_method_by_name(vm, ns.get(), "values", nullptr, 0));
    ObjectHeader* argv[1] = {values.get()};
    // The values view cannot be indexed, so it is turned into a list first, which also fixes the
    // set of items for the loop below.
    DZ_TRY(OwnedRef all, call_object(vm, vm.ctx->list_type, argv, 1, nullptr));
    std::vector<OwnedRef> out;
    DZ_TRY(int64_t n, object_len(vm, all.get()));
    for (int64_t i = 0; i < n; ++i) {
        DZ_TRY(OwnedRef v, get_item_obj(vm, all.get(), new_int_i64(i).get()));
        // The type is compared by identity, so an instance of another descriptor type, such as a
        // plain method descriptor, is not taken.
        if (v->type_obj() == vm.ctx->wrapper_descriptor_type) out.push_back(std::move(v));
    }
    return new_list_object(std::move(out));
}

ObjResult f_iframe_getlasti(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef frame, one_argument(vm, args, d));
    return get_attr_str(vm, frame.get(), "f_lasti");
}

constexpr uint32_t kFast = methflags::FASTCALL | methflags::KEYWORDS;
// Several names share a handler: both AsTimespec entries use f_as_timespec, and
// get_tracked_heap_size and get_long_lived_total give the same count. A change to such a handler
// changes each name that uses it. The text before the "--" line is the signature shown to Python
// code, so it has to match the arguments its handler binds.
const PyMethodDef kMethods[] = {
    {"has_inline_values", &f_has_inline_values, kFast, "has_inline_values(obj, /)\n--\n\n"},
    {"get_recursion_depth", &f_get_recursion_depth, kFast, "get_recursion_depth()\n--\n\n"},
    {"reset_rare_event_counters", &f_reset_rare_event_counters, kFast, "reset_rare_event_counters()\n--\n\n"},
    {"get_rare_event_counters", &f_get_rare_event_counters, kFast, "get_rare_event_counters()\n--\n\n"},
    {"set_eval_frame_record", &f_set_eval_frame_record, kFast, "set_eval_frame_record(recorder, /)\n--\n\n"},
    {"set_eval_frame_default", &f_noop, kFast, "set_eval_frame_default()\n--\n\n"},
    {"code_returns_only_none", &testinternalcapi_code_returns_only_none, kFast, "code_returns_only_none(code, /)\n--\n\n"},
    {"get_co_localskinds", &testinternalcapi_get_co_localskinds, kFast, "get_co_localskinds(code, /)\n--\n\n"},
    {"get_code_var_counts", &testinternalcapi_get_code_var_counts, kFast, "get_code_var_counts(args, /)\n--\n\n"},
    {"verify_stateless_code", &testinternalcapi_verify_stateless_code, kFast, "verify_stateless_code(args, /)\n--\n\n"},
    {"normalize_path", &f_normalize_path, kFast, "normalize_path(filename, /)\n--\n\n"},
    {"EncodeLocaleEx", &f_encode_locale, kFast, "EncodeLocaleEx(text, current_locale, errors, /)\n--\n\n"},
    {"DecodeLocaleEx", &f_decode_locale, kFast, "DecodeLocaleEx(encoded, current_locale, errors, /)\n--\n\n"},
    {"run_in_subinterp_with_config", &testinternalcapi_run_in_subinterp_with_config, kFast,
     "run_in_subinterp_with_config(code, config, xi, /)\n--\n\n"},
    {"compiler_cleandoc", &f_compiler_cleandoc, kFast, "compiler_cleandoc(doc, /)\n--\n\n"},
    {"dict_getitem_knownhash", &f_dict_getitem_knownhash, kFast, "dict_getitem_knownhash(dict, key, hash, /)\n--\n\n"},
    {"pymem_getallocatorsname", &f_pymem_getallocatorsname, kFast, "pymem_getallocatorsname()\n--\n\n"},
    {"get_c_recursion_remaining", &f_get_c_recursion_remaining, kFast, "get_c_recursion_remaining()\n--\n\n"},
    {"get_stack_pointer", &f_get_stack_pointer, kFast, "get_stack_pointer()\n--\n\n"},
    {"get_stack_margin", &f_get_stack_margin, kFast, "get_stack_margin()\n--\n\n"},
    {"get_next_dict_keys_version", &f_get_next_dict_keys_version, kFast, "get_next_dict_keys_version()\n--\n\n"},
    {"type_assign_specific_version_unsafe", &f_type_assign_specific_version_unsafe, kFast,
     "type_assign_specific_version_unsafe(ty, version, /)\n--\n\n"},
    {"get_tracked_heap_size", &f_get_long_lived_total, kFast, "get_tracked_heap_size()\n--\n\n"},
    {"get_long_lived_total", &f_get_long_lived_total, kFast, "get_long_lived_total()\n--\n\n"},
    {"get_co_framesize", &testinternalcapi_get_co_framesize, kFast, "get_co_framesize(code, /)\n--\n\n"},
    {"iframe_getcode", &f_iframe_getcode, kFast, "iframe_getcode(frame, /)\n--\n\n"},
    {"iframe_getline", &f_iframe_getline, kFast, "iframe_getline(frame, /)\n--\n\n"},
    {"iframe_getlasti", &f_iframe_getlasti, kFast, "iframe_getlasti(frame, /)\n--\n\n"},
    {"get_static_builtin_types", &f_get_static_builtin_types, kFast, "get_static_builtin_types()\n--\n\n"},
    {"identify_type_slot_wrappers", &f_identify_type_slot_wrappers, kFast, "identify_type_slot_wrappers()\n--\n\n"},
    {"get_configs", &testinternalcapi_get_configs, kFast, "get_configs()\n--\n\n"},
    {"get_interp_settings", &testinternalcapi_get_interp_settings, kFast, "get_interp_settings(id, /)\n--\n\n"},
    {"create_interpreter", &testinternalcapi_create_interpreter, kFast, "create_interpreter(config, whence, /)\n--\n\n"},
    {"_PyTime_AsTimespec", &f_as_timespec, kFast, "_PyTime_AsTimespec(ns, /)\n--\n\n"},
    {"_PyTime_AsTimespec_clamp", &f_as_timespec, kFast, "_PyTime_AsTimespec_clamp(ns, /)\n--\n\n"},
    {"_PyTime_AsTimeval_clamp", &f_as_timeval_clamp, kFast, "_PyTime_AsTimeval_clamp(ns, rnd, /)\n--\n\n"},
    {"test_edit_cost", &f_noop, kFast, "test_edit_cost()\n--\n\n"},
    {"hamt", &f_hamt, kFast, "hamt()\n--\n\n"},
    {"new_instruction_sequence", &testinternalcapi_new_instruction_sequence, kFast, "new_instruction_sequence()\n--\n\n"},
    {"compiler_codegen", &testinternalcapi_compiler_codegen, kFast,
     "compiler_codegen(ast, filename, optimize, compile_mode, /)\n--\n\n"},
    {"optimize_cfg", &testinternalcapi_optimize_cfg, kFast, "optimize_cfg(instructions, consts, nlocals, /)\n--\n\n"},
    {"assemble_code_object", &testinternalcapi_assemble_code_object, kFast,
     "assemble_code_object(filename, instructions, metadata, /)\n--\n\n"},
};

VoidResult module_exec(VirtualMachine& vm, ObjectHeader* module) {
    // The classes exist once per process; they are not module attributes.
    (void)hamt_class();
    (void)hamt_iterator_class();
    (void)instruction_sequence_class();
    // The values are fixed literals, not derived from the runtime's own types or tuning, so a
    // change there has to be repeated here by hand.
    static constexpr std::pair<const char*, int64_t> kConstants[] = {
        {"SPECIALIZATION_THRESHOLD", 2}, {"SPECIALIZATION_COOLDOWN", 53}, {"SHARED_KEYS_MAX_SIZE", 30},
        {"SIZEOF_PYGC_HEAD", 0},         {"SIZEOF_MANAGED_PRE_HEADER", 8}, {"SIZEOF_PYOBJECT", 28},
        {"SIZEOF_TIME_T", 8},            {"TIER2_THRESHOLD", 4096},
    };
    // Setting the attributes stops at the first failure, and that error is returned from the exec
    // step.
    for (const auto& [name, value] : kConstants)
        DZ_CHECK(set_attr(vm, module, intern_str(name), new_int_i64(value).get()));
    return VoidResult();
}

}  // namespace

// The method count is computed from the array, so a new table entry needs no second edit here.
// module_exec fills in the constants when the module is executed.
const PyModuleDef kTestInternalCapiModuleDef = {"_testinternalcapi", kMethods, uint32_t(std::size(kMethods)),
                                                nullptr, nullptr, &module_exec};

}  // namespace dz
