// The _sre module: its constants, compile (which validates the code words
// before a pattern is made of them), getcodesize and the four case helpers
// of `re`'s compiler.
#include "modules/sre/sre_module.h"

#include <fmt/format.h>

#include "modules/sre/sre_objects.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"
#include "types/text/str.h"
#include "types/text/unicode/ucd.h"

namespace dz {

namespace {

// An int instance as an unsigned value of at most `max`: the downcast
// TypeError, ValueError for a negative value, OverflowError naming the C
// type beyond `max`.
CallResult<uint32_t> unsigned_word(VirtualMachine& vm, ObjectHeader* v, uint32_t max, const char* ctype) {
    auto* p = payload_of<PyInt>(v);
    // The type test comes before the value is read, so an object of another class gets the
    // TypeError and no int conversion is tried on it.
    if (!p || !object_is_instance_of_type(v, vm.ctx->int_type)) return new_downcast_type_error(vm, vm.ctx->int_type, v);
    // A negative value must be caught before get_u32, otherwise -1 would end in the OverflowError
    // below and not in this ValueError.
    if (p->value.is_negative()) return new_value_error(vm, "can't convert negative number to unsigned");
    uint32_t x;
    // x is compared with the limit only after get_u32 has filled it. With max 0xFFFF, 65536 fits
    // 32 bits but still fails the second test.
    if (!p->value.get_u32(x) || x > max)
        return new_overflow_error(vm, fmt::format("Python int too large to convert to type '{}'", ctype));
    return x;
}

// Every item of an iterable, each passed to `take` (which may fail).
template <class F>
VoidResult for_each_item(VirtualMachine& vm, ObjectHeader* iterable, F&& take) {
    DZ_TRY(OwnedRef it, get_iter(vm, iterable));
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        // A null item without an error marks the end of the iteration; an exception from the
        // iterator has already left through DZ_TRY.
        if (!item) return {};
        DZ_CHECK(take(std::move(item)));
    }
}

// Converts the six arguments into a local SrePattern in a fixed order, so the first bad one
// decides the exception. The object is allocated only after validation, and an early return simply
// drops the local record.
ObjResult sre_compile(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Minimum and maximum are equal, so exactly six arguments must follow the d.bound leading
    // ones, which are skipped. With d.bound 1 the binder expects seven and drops the first.
    ArgBinder b(vm, args, d, 6 + d.bound, 6 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef pattern = b.required();
    OwnedRef flags_obj = b.required();
    OwnedRef code_obj = b.required();
    OwnedRef groups_obj = b.required();
    OwnedRef groupindex = b.required();
    OwnedRef indexgroup_obj = b.required();
    DZ_CHECK(b.finish());

    SrePattern p;
    DZ_TRY(uint32_t flags, unsigned_word(vm, flags_obj.get(), 0xFFFF, "unsigned short"));
    // Only bits 1 to 8 survive: 0x121 is stored as 0x120. The 0xFFFF limit above still applies to
    // the unmasked value, so larger flags raise instead of being cut.
    p.flags = static_cast<uint16_t>(flags & 0x1FE);
    DZ_CHECK(for_each_item(vm, code_obj.get(), [&](OwnedRef item) -> VoidResult {
        DZ_TRY(uint32_t w, unsigned_word(vm, item.get(), 0xFFFFFFFFu, "unsigned int"));
        // Tested before each push, so the vector holds at most 0x7FFFFFFF words. The casts of
        // code.size() to uint32_t, here and in SubjectText::fill_request, rely on this to lose
        // nothing.
        if (p.code.size() >= 0x7FFFFFFFu) return new_overflow_error(vm, "regular expression code is too long");
        p.code.push_back(w);
        return {};
    }));
    DZ_TRY(p.groups, unsigned_word(vm, groups_obj.get(), 0xFFFFFFFFu, "unsigned int"));
    DZ_CHECK(downcast_dict(vm, groupindex.get()));
    p.groupindex = std::move(groupindex);
    DZ_CHECK(for_each_item(vm, indexgroup_obj.get(), [&](OwnedRef item) -> VoidResult {
        if (item.get() == vm.ctx->none_value) {
            // None becomes a null reference, not a skipped entry, because the position in the
            // vector is the group number. (None, 'year') gives a null element 0 and 'year' at
            // element 1.
            p.indexgroup.emplace_back();
            return {};
        }
        if (!str_payload(item.get())) return new_downcast_type_error(vm, vm.ctx->str_type, item.get());
        p.indexgroup.push_back(std::move(item));
        return {};
    }));
    // The conversion above lets through the full 32-bit range, so the group limit is enforced
    // here, before the validator uses the number. At the limit, twice the group count is
    // 1073741822, which still fits a signed 32-bit mark index.
    if (p.groups > sre::kMaxGroups) return new_runtime_error(vm, "invalid SRE code");
    // The matcher relies on validated code to stay inside the code words and the subject. The
    // check runs on the pattern's own copy of the words, and p.code must not change after it.
    DZ_CHECK(sre::sre_validate(vm, p.code.data(), static_cast<uint32_t>(p.code.size()), p.groups));
    // Has to be computed before pattern is moved away on the next line. None and str give false;
    // every other source object makes this a bytes pattern.
    p.isbytes = pattern.get() != vm.ctx->none_value && !str_payload(pattern.get());
    p.pattern = std::move(pattern);
    OwnedRef obj = alloc_instance(std::move(p), OwnedRef::borrow(sre_pattern_class()));
    // The pattern refers to caller objects such as the groupindex dict, which can lead back to it,
    // so the collector has to know about it.
    gc_track(obj.get());
    return obj;
}

ObjResult sre_getcodesize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    DZ_CHECK(b.finish());
    return new_int_i64(sre::kCodeSize);
}

// The one int argument of the case helpers, as a signed 32-bit value.
CallResult<int32_t> character_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Shared by the four case helpers: exactly one argument after the bound ones. Negative numbers
    // and numbers above 0x10FFFF pass, so each helper has to cope with them.
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef v = b.required();
    DZ_CHECK(b.finish());
    auto* p = payload_of<PyInt>(v.get());
    if (!p || !object_is_instance_of_type(v.get(), vm.ctx->int_type))
        return new_downcast_type_error(vm, vm.ctx->int_type, v.get());
    int32_t c;
    if (!p->value.get_i32(c)) return new_overflow_error(vm, "Python int too large to convert to type 'int'");
    return c;
}

// Excludes negatives, values above 0x10FFFF and the surrogates 0xD800 to 0xDFFF. Callers test this
// first, so the cast to uint32_t never sees a negative number.
bool is_scalar_value(int32_t c) { return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

ObjResult sre_ascii_iscased(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int32_t c, character_arg(vm, args, d));
    return bool_object(vm, (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

ObjResult sre_unicode_iscased(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int32_t c, character_arg(vm, args, d));
    // The short circuit keeps non-scalar values away from the Unicode lookup; they are reported as
    // not cased.
    return bool_object(vm, is_scalar_value(c) && ucd::is_cased(uint32_t(c)));
}

ObjResult sre_ascii_tolower(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int32_t c, character_arg(vm, args, d));
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). The range test is needed because the same
    // bit would turn '[' (0x5B) into '{' (0x7B).
    return new_int_i64((c >= 'A' && c <= 'Z') ? (c | 0x20) : c);
}

ObjResult sre_unicode_tolower(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int32_t c, character_arg(vm, args, d));
    // Non-scalar values are returned in their signed form. Without this exit, -5 would go through
    // the unsigned cast and come back as 4294967291.
    if (!is_scalar_value(c)) return new_int_i64(c);
    return new_int_i64(int64_t(sre::lower_unicode(uint32_t(c))));
}

constexpr uint32_t kFast = methflags::FASTCALL;

// The row count is taken with std::size in kSreModuleDef, so a new row needs no other change. Each
// doc string starts with the signature and a "--" line, the layout CPython uses for text
// signatures.
const PyMethodDef kSreMethods[] = {
    {"getcodesize", &sre_getcodesize, kFast, "getcodesize()\n--\n\n"},
    {"ascii_iscased", &sre_ascii_iscased, kFast, "ascii_iscased(character, /)\n--\n\n"},
    {"unicode_iscased", &sre_unicode_iscased, kFast, "unicode_iscased(character, /)\n--\n\n"},
    {"ascii_tolower", &sre_ascii_tolower, kFast, "ascii_tolower(character, /)\n--\n\n"},
    {"unicode_tolower", &sre_unicode_tolower, kFast, "unicode_tolower(character, /)\n--\n\n"},
    {"compile", &sre_compile, kFast, "compile(pattern, flags, code, groups, groupindex, indexgroup, /)\n--\n\n"},
    {"template", &sre_template_fn, kFast,
     "template(pattern, template, /)\n--\n\n"
     "template\n"
     "    A list containing interleaved literal strings (str or bytes) and group\n"
     "    indices (int), as returned by re._parser.parse_template():\n"
     "        [literal1, group1, ..., literalN, groupN]"},
};

// Fills the module's namespace with the four classes and the numeric constants. `re` compares
// MAGIC with its own number when it is imported, so kMagic has to change together with the code
// word format.
VoidResult sre_exec(VirtualMachine& vm, ObjectHeader* module) {
    struct Entry {
        const char* name;
        OwnedRef value;
    };
    Entry entries[] = {
        {"SRE_Template", OwnedRef::borrow(sre_template_class())},
        {"Pattern", OwnedRef::borrow(sre_pattern_class())},
        {"Match", OwnedRef::borrow(sre_match_class())},
        {"SRE_Scanner", OwnedRef::borrow(sre_scanner_class())},
        {"CODESIZE", new_int_i64(sre::kCodeSize)},
        {"MAXGROUPS", new_int_i64(sre::kMaxGroups)},
        {"MAXREPEAT", new_int_i64(sre::kMaxRepeat)},
        {"MAGIC", new_int_i64(sre::kMagic)},
    };
    // A failed attribute store stops the process instead of raising, so a half-filled module is
    // never handed out.
    for (Entry& e : entries)
        if (set_attr(vm, module, intern_str(e.name), e.value.get()).is_err())
            fatal_fault("_sre: the module could not be set up");
    return {};
}

}  // namespace

// The extern declaration in sre_module.h gives this constant external linkage; a namespace-scope
// const would otherwise be local to its source file.
const PyModuleDef kSreModuleDef = {"_sre", kSreMethods, static_cast<uint32_t>(std::size(kSreMethods)), nullptr,
                                   nullptr, &sre_exec};

}  // namespace dz
