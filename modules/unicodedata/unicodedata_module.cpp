/*
 * Answers questions about characters from the Unicode database, through methods of one class whose
 * instances differ only in a flag that picks the current data or the 3.2.0 view. Each method binds
 * its arguments, turns the receiver into a view and the str into a code point or name, and then
 * asks the ucd functions. The module's own functions are those same methods bound to one hidden
 * instance with current data, so both ways of calling share one implementation. The class hooks
 * registered near the end must have been applied before the module's exec step, which finds the
 * methods by name.
 */
#include "modules/unicodedata/unicodedata_module.h"

#include <string>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"
#include "runtime/support/wtf8.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "types/text/unicode/ucd.h"

namespace dz {

// The payload of a UCD object: which data it answers from.
struct Ucd {
    static const ObjectVTable vtable;
    // Read only through view_of, which turns it into the view that the lookups take.
    bool modern = true;
};
DZ_DEFINE_PAYLOAD(Ucd, nullptr, nullptr);

namespace {

using ucd::UcdView;

ObjResult none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// The receiver's view; the downcast TypeError for anything but a UCD.
CallResult<UcdView> view_of(VirtualMachine& vm, ObjectHeader* self) {
    // A null self skips payload_of and leaves u null, the same as an object of another class, so
    // both take the TypeError branch.
    Ucd* u = self ? payload_of<Ucd>(self) : nullptr;
    if (!u) return new_downcast_type_error(vm, vm.ctx->unicodedata_UCD_type, self);
    return u->modern ? UcdView::Current : UcdView::V3_2_0;
}

// The one code point of a one-character str.
CallResult<uint32_t> single_char(VirtualMachine& vm, ObjectHeader* s) {
    std::string_view t = as_wtf8(s);
    if (!t.empty()) {
        uint8_t b = uint8_t(t[0]);
        // The lead byte gives the length of the first encoded character, and the str has exactly
        // one character when that equals its whole size. "é" is the bytes C3 A9: C3 is below E0,
        // so len is 2, which matches, and the result is U+00E9. "ab" starts with 61, so len is 1
        // against a size of 2 and falls through to the TypeError, as does an empty str.
        size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (len == t.size()) return decode_wtf8_char(t.data());
    }
    return new_type_error(vm, "argument must be an unicode character, not str");
}

// Binds (self, chr[, default]) and yields the view and the code point.
struct CharArgs {
    UcdView view = UcdView::Current;
    uint32_t cp = 0;
    // Empty when no default was passed; default_or relies on that to choose between returning it
    // and raising.
    OwnedRef dflt;
};
CallResult<CharArgs> bind_char(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool with_default) {
    // The counts include the receiver, so 2 means (self, chr) and 3 adds the default.
    ArgBinder b(vm, args, d, 2, with_default ? 3 : 2);
    OwnedRef self = b.required();
    OwnedRef chr = b.str();
    OwnedRef dflt = with_default ? b.optional() : OwnedRef();
    // Argument errors are reported here, so this must come before view_of and single_char look at
    // the handles.
    DZ_CHECK(b.finish());
    CharArgs a;
    DZ_TRY(a.view, view_of(vm, self.get()));
    DZ_TRY(a.cp, single_char(vm, chr.get()));
    a.dflt = std::move(dflt);
    return a;
}

// This and the other lookups that bind with with_default false share one shape: bind_char yields
// the code point and view, and the ucd answer is wrapped as a str or int. They take no default.
ObjResult ucd_category(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(CharArgs a, bind_char(vm, args, d, false));
    return new_str(ucd::general_category_name(ucd::ucd_category(a.cp, a.view)));
}

ObjResult ucd_bidirectional(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(CharArgs a, bind_char(vm, args, d, false));
    std::optional<ucd::BidiClass> c = ucd::ucd_bidirectional(a.cp, a.view);
    // A code point without a bidirectional class gives an empty str and not an error.
    return new_str(c ? ucd::bidi_class_name(*c) : std::string_view());
}

ObjResult ucd_east_asian_width(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(CharArgs a, bind_char(vm, args, d, false));
    return new_str(ucd::east_asian_width_name(ucd::ucd_east_asian_width(a.cp, a.view)));
}

ObjResult ucd_mirrored(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(CharArgs a, bind_char(vm, args, d, false));
    return new_int_i32(ucd::ucd_mirrored(a.cp, a.view) ? 1 : 0);
}

ObjResult ucd_combining(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(CharArgs a, bind_char(vm, args, d, false));
    return new_int_i32(ucd::ucd_combining(a.cp, a.view));
}

ObjResult ucd_decomposition(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(CharArgs a, bind_char(vm, args, d, false));
    return new_str(ucd::ucd_decomposition(a.cp, a.view));
}

// The default when one was given, else ValueError with the text.
ObjResult default_or(VirtualMachine& vm, CharArgs& a, std::string_view msg) {
    // Moves the default out of a, so a must not be used for it again; callers return straight
    // away.
    if (a.dflt) return std::move(a.dflt);
    return new_value_error(vm, msg);
}

ObjResult ucd_decimal(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(CharArgs a, bind_char(vm, args, d, true));
    std::optional<uint64_t> v = ucd::decimal_value_of(a.view, a.cp);
    if (!v) return default_or(vm, a, "not a decimal");
    return int_from_i64(int64_t(*v));
}

ObjResult ucd_digit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(CharArgs a, bind_char(vm, args, d, true));
    // The type test follows the receiver's view, so a character that does not count as a digit in
    // 3.2.0 gets the default there even if the current data has a value for it.
    if (ucd::char_if_numeric_type(a.view, a.cp, ucd::kNumericDecimalOrDigit)) {
        // The value is the current one in both views.
        if (std::optional<double> v = ucd::numeric_value_of(a.cp, UcdView::Current)) {
            uint64_t u = *v > 0 ? uint64_t(*v) : 0;
            // Only whole values count as digits. A value of 3.0 gives u = 3, which converts back
            // to 3.0 and is returned; 0.5 gives u = 0, which does not equal 0.5, so control goes
            // on to the default.
            if (*v >= 0 && *v < 18446744073709551616.0 && double(u) == *v) return int_from_i64(int64_t(u));
        }
    }
    return default_or(vm, a, "not a digit");
}

ObjResult ucd_numeric(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(CharArgs a, bind_char(vm, args, d, true));
    // Unlike digit, both the type test and the value use the receiver's view, and fractions are
    // kept because the result is a float.
    if (ucd::char_if_numeric_type(a.view, a.cp, ucd::kNumericAny))
        if (std::optional<double> v = ucd::numeric_value_of(a.cp, a.view)) return new_float(*v);
    return default_or(vm, a, "not a numeric character");
}

ObjResult ucd_name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(CharArgs a, bind_char(vm, args, d, true));
    // name_of_char takes no view and cannot tell the versions apart, so the 3.2.0 case is screened
    // first by asking whether the code point was assigned then. Surrogates are turned away before
    // the lookup in both views.
    if (!is_surrogate(a.cp) && (a.view == UcdView::Current || ucd::is_assigned_in_3_2_0(a.cp)))
        if (std::optional<std::string> n = ucd::name_of_char(a.cp)) return new_str(*n);
    return default_or(vm, a, "no such name");
}

ObjResult ucd_lookup(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef name = b.str();
    DZ_CHECK(b.finish());
    DZ_TRY(UcdView view, view_of(vm, self.get()));
    std::string_view text = as_wtf8(name.get());
    // A name holding a lone surrogate (three bytes from 0xED 0xA0) is not found.
    bool has_surrogate = false;
    // Surrogates U+D800 to U+DFFF start with ED A0 to ED BF, while the last ordinary character
    // with that lead byte, U+D7FF, starts with ED 9F, so the second byte decides. ED cannot be a
    // continuation byte, so testing at each offset gives no false match. Writing the bound as i +
    // 1 < size keeps the second read inside the text and also copes with an empty one.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (uint8_t(text[i]) == 0xED && uint8_t(text[i + 1]) >= 0xA0) has_surrogate = true;
    if (!has_surrogate) {
        ucd::NameLookupResult r = ucd::lookup_name(view, text);
        if (r.kind == ucd::NameLookupResult::Kind::Char) {
            std::string out;
            push_code_point(out, r.cp);
            return new_str(out);
        }
        // Some Unicode names stand for a sequence of code points, so the resulting str can be
        // longer than one character.
        if (r.kind == ucd::NameLookupResult::Kind::Sequence) {
            std::string out;
            for (uint8_t i = 0; i < r.seq_length; ++i) push_code_point(out, r.seq[i]);
            return new_str(out);
        }
    }
    // The message is built from WTF-8 so that a lone surrogate in the requested name can be
    // carried into it. text still points into name, which lives until the return.
    OwnedRef msg = str_object_from_wtf8("undefined character name '" + std::string(text) + "'");
    return new_key_error(vm, msg.get());
}

// The normalization form named by a str.
CallResult<ucd::NormalizationForm> form_of(VirtualMachine& vm, ObjectHeader* form) {
    // The comparison is exact, so "nfc" in lower case is a ValueError.
    std::string_view f = as_wtf8(form);
    if (f == "NFC") return ucd::NormalizationForm::NFC;
    if (f == "NFKC") return ucd::NormalizationForm::NFKC;
    if (f == "NFD") return ucd::NormalizationForm::NFD;
    if (f == "NFKD") return ucd::NormalizationForm::NFKD;
    return new_value_error(vm, "invalid normalization form");
}

struct NormArgs {
    ucd::NormalizationForm form;
    OwnedRef text;
};
CallResult<NormArgs> bind_norm(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    OwnedRef form = b.str();
    OwnedRef text = b.str();
    DZ_CHECK(b.finish());
    // Called for its receiver check alone; neither normalize nor is_normalized uses the view. It
    // runs before form_of, so a wrong receiver is reported ahead of a bad form name.
    DZ_TRY(UcdView view, view_of(vm, self.get()));
    (void)view;
    DZ_TRY(ucd::NormalizationForm f, form_of(vm, form.get()));
    // The text handle moves into the result because both callers read the str through a view that
    // is valid only while the object lives.
    return NormArgs{f, std::move(text)};
}

ObjResult ucd_normalize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(NormArgs a, bind_norm(vm, args, d));
    std::string out;
    ucd::normalize_wtf8(a.form, as_wtf8(a.text.get()), out);
    return str_object_from_wtf8(std::move(out));
}

ObjResult ucd_is_normalized(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(NormArgs a, bind_norm(vm, args, d));
    bool yes = ucd::is_normalized_wtf8(a.form, as_wtf8(a.text.get()));
    return OwnedRef::borrow(yes ? vm.ctx->true_value : vm.ctx->false_value);
}

constexpr uint32_t kMethodFlags = methflags::FASTCALL | methflags::METHOD;

// The 13 here is repeated in fill_ucd_slots, and the same names are listed in unicodedata_exec. A
// new method needs all three places changed, or it will be missing from the class or from the
// module.
const PyMethodDef kUcdMethods[13] = {
    {"category", &ucd_category, kMethodFlags, "category($self, chr, /)\n--\n\n"},
    {"lookup", &ucd_lookup, kMethodFlags, "lookup($self, name, /)\n--\n\n"},
    {"name", &ucd_name, kMethodFlags, "name($self, chr, default, /)\n--\n\n"},
    {"bidirectional", &ucd_bidirectional, kMethodFlags, "bidirectional($self, chr, /)\n--\n\n"},
    {"east_asian_width", &ucd_east_asian_width, kMethodFlags, "east_asian_width($self, chr, /)\n--\n\n"},
    {"normalize", &ucd_normalize, kMethodFlags, "normalize($self, form, unistr, /)\n--\n\n"},
    {"is_normalized", &ucd_is_normalized, kMethodFlags, "is_normalized($self, form, unistr, /)\n--\n\n"},
    {"mirrored", &ucd_mirrored, kMethodFlags, "mirrored($self, chr, /)\n--\n\n"},
    {"combining", &ucd_combining, kMethodFlags, "combining($self, chr, /)\n--\n\n"},
    {"decomposition", &ucd_decomposition, kMethodFlags, "decomposition($self, chr, /)\n--\n\n"},
    {"digit", &ucd_digit, kMethodFlags, "digit($self, chr, default, /)\n--\n\n"},
    {"decimal", &ucd_decimal, kMethodFlags, "decimal($self, chr, default, /)\n--\n\n"},
    {"numeric", &ucd_numeric, kMethodFlags, "numeric($self, chr, default, /)\n--\n\n"},
};

// Computed per object, so ucd_3_2_0 reports "3.2.0" while a current-data instance reports the
// database's own version.
ObjResult unidata_version_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(UcdView view, view_of(vm, self));
    return new_str(view == UcdView::Current ? ucd::unidata_version_text() : std::string("3.2.0"));
}

void fill_ucd_slots(TypeSlotRecord& r) {
    r.methods = kUcdMethods;
    r.method_count = 13;
}

void add_ucd_properties(ObjectHeader* cls) { add_property(cls, "unidata_version", &unidata_version_get); }

OwnedRef new_ucd(VirtualMachine& vm, bool modern) {
    Ucd u;
    u.modern = modern;
    return alloc_instance(std::move(u), OwnedRef::borrow(vm.ctx->unicodedata_UCD_type));
}

VoidResult unicodedata_exec(VirtualMachine& vm, ObjectHeader* module) {
    ObjectHeader* cls = vm.ctx->unicodedata_UCD_type;
    OwnedRef old_view = new_ucd(vm, false);
    OwnedRef version = new_str(ucd::unidata_version_text());
    DZ_CHECK(set_attr(vm, module, intern_str("UCD"), cls));
    DZ_CHECK(set_attr(vm, module, intern_str("ucd_3_2_0"), old_view.get()));
    DZ_CHECK(set_attr(vm, module, intern_str("unidata_version"), version.get()));
    // This instance is not published under a name. It stays alive through the bound methods stored
    // below, each of which holds it as its self.
    OwnedRef current = new_ucd(vm, true);
    for (const char* name : {"category", "lookup", "name", "bidirectional", "combining", "decimal", "decomposition",
                             "digit", "east_asian_width", "is_normalized", "mirrored", "normalize", "numeric"}) {
        // Looking the name up on the instance gives a method already bound to it, so
        // unicodedata.category(c) arrives in ucd_category with the receiver in place, just as
        // ucd_3_2_0.category(c) does.
        DZ_TRY(OwnedRef bound, get_attr_str(vm, current.get(), name));
        DZ_CHECK(set_attr(vm, module, intern_str(name), bound.get()));
    }
    return {};
}

// Methods go in through the slot record, while the unidata_version property needs the class object
// itself and is therefore added by the finisher.
DZ_REGISTER_CLASS_SLOTS(unicodedata_UCD_type, fill_ucd_slots);
DZ_REGISTER_CLASS_FINISHER(unicodedata_UCD_type, add_ucd_properties);

}  // namespace

// The method table is empty because the module's functions are bound methods stored by the exec
// step.
const PyModuleDef kUnicodedataModuleDef = {
    "unicodedata", nullptr, 0,
    "This module provides access to the Unicode Character Database which\n"
    "defines character properties for all Unicode characters. The data in\n"
    "this database is based on the UnicodeData.txt file version\n"
    "16.0.0 which is publicly available from ftp://ftp.unicode.org/.\n\n"
    "The module uses the same names and symbols as defined by the\n"
    "UnicodeData File Format 16.0.0.",
    nullptr, &unicodedata_exec};

}  // namespace dz
