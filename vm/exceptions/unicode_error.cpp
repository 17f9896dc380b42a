// UnicodeDecodeError, UnicodeEncodeError and UnicodeTranslateError: their
// initialisers, attributes (encoding, object, start, end, reason) and str().
#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/binding.h"
#include "runtime/call/func_args.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "types/bytes/bytes.h"
#include "vm/exceptions/exception.h"
#include "vm/exceptions/exception_class.h"

namespace dz {

namespace {

// Builds and prints the three codec exceptions through one shared initialiser and one shared str()
// routine, both switched by a Kind value that thin per-class wrappers supply. Construction checks
// and converts the arguments, then stores them by ordinary attribute assignment, so object passes
// through the property defined near the end and lands in the exception payload. Printing reads the
// attributes back by name and checks them again, because a program may have replaced them in
// between. The registrations at the bottom tie these functions to the class slots and add the
// object property to the base class.
enum class Kind { Decode, Encode, Translate };

// pos is the 1-based argument position and serves only the error text.
VoidResult need_str(VirtualMachine& vm, ObjectHeader* o, int pos) {
    if (is_str(o)) return {};
    return new_type_error(vm, fmt::format("argument {} must be str, not {}", pos, type_short_name(o->type_obj())));
}

// Assigns through set_attr rather than writing to the dict directly, which is what lets "object"
// reach object_set while the other names become dict entries.
VoidResult set_named(VirtualMachine& vm, ObjectHeader* self, const char* name, ObjectHeader* value) {
    OwnedRef key = new_str(name);
    return set_attr(vm, self, key.get(), value);
}

// The arguments are checked and converted first; nothing is set when one is
// refused. encoding, start, end and reason go to the instance dict like
// ordinary attributes; object is kept in the payload.
VoidResult unicode_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args, Kind kind) {
    uint32_t want = kind == Kind::Translate ? 4 : 5;
    if (args.npos() != want)
        return new_type_error(vm, fmt::format("function takes exactly {} arguments ({} given)", want, args.npos()));
    if (!args.kwargs.empty()) {
        CallDescription d(type_short_name(self->type_obj()));
        return unexpected_keyword_error(vm, args.kwargs, d);
    }
    std::vector<OwnedRef> a;
    for (uint32_t i = 0; i < want; ++i) a.push_back(OwnedRef::borrow(args.args[i]));
    // k is the index of the next argument, so one body serves both layouts. Once the optional
    // encoding is consumed, object sits at index 1 for Decode and Encode but at 0 for Translate.
    // Messages report k + 1: a reason of the wrong type is argument 5 for Encode and argument 4
    // for Translate.
    size_t k = 0;
    OwnedRef encoding;
    if (kind != Kind::Translate) {
        DZ_CHECK(need_str(vm, a[0].get(), 1));
        encoding = a[k++].clone();
    }
    OwnedRef object;
    if (kind == Kind::Decode) {
        // Any bytes-like argument is accepted, and its content is copied into a new bytes object,
        // so changing a bytearray afterwards does not alter what the exception reports.
        DZ_TRY(std::string data, bytes_like_to_vec(vm, a[k++].get()));
        object = new_bytes(std::move(data));
    } else {
        DZ_CHECK(need_str(vm, a[k].get(), int(k + 1)));
        object = a[k++].clone();
    }
    DZ_TRY(int32_t start, to_isize_index(vm, a[k++].get()));
    DZ_TRY(int32_t end, to_isize_index(vm, a[k++].get()));
    OwnedRef reason = a[k].clone();
    DZ_CHECK(need_str(vm, reason.get(), int(k + 1)));
    // Tested after the arguments, so a bad argument is reported first, and before the first
    // assignment, which needs the payload for object.
    if (!payload_of<PyBaseException>(self)) return new_type_error(vm, "unexpected payload for __init__");
    // encoding is empty for Translate, which therefore gets no such attribute from its
    // initialiser.
    if (encoding) DZ_CHECK(set_named(vm, self, "encoding", encoding.get()));
    DZ_CHECK(set_named(vm, self, "object", object.get()));
    DZ_CHECK(set_named(vm, self, "start", new_int_i32(start).get()));
    DZ_CHECK(set_named(vm, self, "end", new_int_i32(end).get()));
    return set_named(vm, self, "reason", reason.get());
}

VoidResult decode_init(VirtualMachine& vm, ObjectHeader* s, FuncArgs& a) { return unicode_init(vm, s, a, Kind::Decode); }
VoidResult encode_init(VirtualMachine& vm, ObjectHeader* s, FuncArgs& a) { return unicode_init(vm, s, a, Kind::Encode); }
VoidResult translate_init(VirtualMachine& vm, ObjectHeader* s, FuncArgs& a) {
    return unicode_init(vm, s, a, Kind::Translate);
}

std::string escaped_char(uint32_t cp) {
    if (cp <= 0xFF) return fmt::format("\\x{:02x}", cp);
    if (cp <= 0xFFFF) return fmt::format("\\u{:04x}", cp);
    return fmt::format("\\U{:08x}", cp);
}

// Decodes the first character by hand. The lead byte gives the length n and the top bits, and each
// further byte adds six: E2 82 AC starts at 2, becomes 0x82, then 0x20AC. A lone surrogate decodes
// the same way (ED A0 80 gives 0xD800). The size test in the loop keeps a cut-off sequence from
// being read past its end.
uint32_t first_code_point(std::string_view s) {
    if (s.empty()) return 0;
    auto b = static_cast<unsigned char>(s[0]);
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int i = 1; i < n && size_t(i) < s.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

// The object attribute, or null when reading it fails (error dropped) or
// gives None.
OwnedRef object_or_absent(VirtualMachine& vm, ObjectHeader* self) {
    ObjResult r = get_attr_str(vm, self, "object");
    if (r.is_err() || r.value() == vm.ctx->none_value) return OwnedRef();
    return r.take();
}

// str() of a named attribute.
CallResult<std::string> attr_text(VirtualMachine& vm, ObjectHeader* self, std::string_view name) {
    DZ_TRY(OwnedRef v, get_attr_str(vm, self, name));
    DZ_TRY(OwnedRef s, object_str(vm, v.get()));
    return std::string(as_wtf8(s.get()));
}

// start or end read by name through __index__; a value that is not an
// integer counts as 0.
CallResult<int64_t> position(VirtualMachine& vm, ObjectHeader* self, std::string_view name) {
    DZ_TRY(OwnedRef v, get_attr_str(vm, self, name));
    ObjResult idx = to_index_int(vm, v.get());
    int64_t n;
    // Values outside the 32-bit range also count as 0, so callers can add or subtract 1 without
    // overflow. A missing attribute is different: its error was already returned above.
    if (idx.is_err() || !int_to_i64(idx.value(), n) || n < INT32_MIN || n > INT32_MAX) return int64_t(0);
    return n;
}

// An exception without an object, such as one made without running its initialiser, prints as an
// empty string instead of failing.
ObjResult unicode_str(VirtualMachine& vm, ObjectHeader* self, Kind kind) {
    if (!object_or_absent(vm, self)) return new_str("");
    std::string enc;
    if (kind != Kind::Translate) {
        DZ_TRY(std::string e, attr_text(vm, self, "encoding"));
        enc = std::move(e);
    }
    DZ_TRY(std::string why, attr_text(vm, self, "reason"));
    // Read a second time because str() of encoding or reason can run Python code that deletes or
    // replaces object after the first test.
    OwnedRef object = object_or_absent(vm, self);
    if (!object) return new_type_error(vm, "UnicodeError 'object' attribute is not set");
    std::string bytes;
    int64_t len;
    if (kind == Kind::Decode) {
        DZ_TRY(std::string b, bytes_like_to_vec(vm, object.get()));
        bytes = std::move(b);
        len = int64_t(bytes.size());
    } else {
        if (!is_str(object.get())) return new_downcast_type_error(vm, vm.ctx->str_type, object.get());
        DZ_TRY(int64_t n, object_len(vm, object.get()));
        len = n;
    }
    DZ_TRY(int64_t start, position(vm, self, "start"));
    DZ_TRY(int64_t end, position(vm, self, "end"));
    // end is exclusive, so one bad unit means end == start + 1. The bounds on start protect the
    // indexing below: len counts bytes for Decode and characters otherwise. With len 10, start 3
    // and end 4 name one unit; with len 3 the same pair takes the range wording.
    bool single = start >= 0 && end >= 0 && start < len && end == start + 1;
    if (kind == Kind::Decode) {
        if (single)
            return str_object_from_wtf8(fmt::format("'{}' codec can't decode byte 0x{:02x} in position {}: {}", enc,
                                                    static_cast<unsigned char>(bytes[size_t(start)]), start, why));
        // The printed range is inclusive, hence end - 1: start 2 and end 5 read as "position 2-4".
        return str_object_from_wtf8(
            fmt::format("'{}' codec can't decode bytes in position {}-{}: {}", enc, start, end - 1, why));
    }
    std::string head = kind == Kind::Encode ? fmt::format("'{}' codec can't encode", enc) : "can't translate";
    if (single) {
        // start counts characters, not encoded bytes, so the lookup goes through the str object's
        // own indexing instead of an offset into its text.
        OwnedRef at = int_from_i64(start);
        DZ_TRY(OwnedRef ch, get_item_obj(vm, object.get(), at.get()));
        return str_object_from_wtf8(fmt::format("{} character '{}' in position {}: {}", head,
                                                escaped_char(first_code_point(as_wtf8(ch.get()))), start, why));
    }
    return str_object_from_wtf8(fmt::format("{} characters in position {}-{}: {}", head, start, end - 1, why));
}

ObjResult decode_str(VirtualMachine& vm, ObjectHeader* s) { return unicode_str(vm, s, Kind::Decode); }
ObjResult encode_str(VirtualMachine& vm, ObjectHeader* s) { return unicode_str(vm, s, Kind::Encode); }
ObjResult translate_str(VirtualMachine& vm, ObjectHeader* s) { return unicode_str(vm, s, Kind::Translate); }

// object: any value is stored; deleting makes it unset (reads as None).
// The object field belongs to UnicodeError and its subclasses only: another
// exception carries it unused, and is refused like any other object.
ObjResult object_get(VirtualMachine& vm, ObjectHeader* o) {
    if (!object_is_instance_of_type(o, vm.ctx->exc_UnicodeError))
        return new_downcast_type_error(vm, vm.ctx->exc_UnicodeError, o);
    return exception_field_get(vm, o, &PyBaseException::uc_object);
}
VoidResult object_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    if (!object_is_instance_of_type(o, vm.ctx->exc_UnicodeError))
        return new_downcast_type_error(vm, vm.ctx->exc_UnicodeError, o);
    return exception_field_set(vm, o, &PyBaseException::uc_object, value);
}

void add_unicode_error_properties(ObjectHeader* cls) {
    add_exception_property(cls, "object", &object_get, &object_set);
}
// The base class gets neither tp_init nor tp_str here; the argument checks and messages above
// belong to the three specific classes.
void fill_unicode_error_slots(TypeSlotRecord& r) { r.tp_new = &exception_new; }
void fill_decode_slots(TypeSlotRecord& r) {
    r.tp_new = &exception_new;
    r.tp_init = &decode_init;
    r.tp_str = &decode_str;
}
void fill_encode_slots(TypeSlotRecord& r) {
    r.tp_new = &exception_new;
    r.tp_init = &encode_init;
    r.tp_str = &encode_str;
}
void fill_translate_slots(TypeSlotRecord& r) {
    r.tp_new = &exception_new;
    r.tp_init = &translate_init;
    r.tp_str = &translate_str;
}

}  // namespace


DZ_REGISTER_CLASS_SLOTS(exc_UnicodeError, fill_unicode_error_slots);
DZ_REGISTER_CLASS_SLOTS(exc_UnicodeDecodeError, fill_decode_slots);
DZ_REGISTER_CLASS_SLOTS(exc_UnicodeEncodeError, fill_encode_slots);
DZ_REGISTER_CLASS_SLOTS(exc_UnicodeTranslateError, fill_translate_slots);
// Adding the property to UnicodeError alone is enough, since its subclasses find it by
// inheritance.
DZ_REGISTER_CLASS_FINISHER(exc_UnicodeError, add_unicode_error_properties);

}  // namespace dz
