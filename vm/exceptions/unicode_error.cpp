// UnicodeDecodeError, UnicodeEncodeError and UnicodeTranslateError: their
// initialisers, attributes (encoding, object, start, end, reason) and str().
#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/func_args.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "vm/exceptions/exception.h"
#include "vm/exceptions/exception_class.h"

namespace dz {

namespace {

enum class Kind { Decode, Encode, Translate };

VoidResult need_str(VirtualMachine& vm, ObjectHeader* o, int pos) {
    if (is_str(o)) return {};
    return new_type_error(vm, fmt::format("argument {} must be str, not {}", pos, type_short_name(o->type_obj())));
}

VoidResult unicode_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args, Kind kind) {
    uint32_t want = kind == Kind::Translate ? 4 : 5;
    if (args.npos() != want || !args.kwargs.empty())
        return new_type_error(vm, fmt::format("function takes exactly {} arguments ({} given)", want,
                                              args.npos() + args.kwargs.size()));
    std::vector<OwnedRef> a;
    for (uint32_t i = 0; i < want; ++i) a.push_back(OwnedRef::borrow(args.args[i]));
    size_t k = 0;
    OwnedRef encoding;
    if (kind != Kind::Translate) {
        DZ_CHECK(need_str(vm, a[0].get(), 1));
        encoding = a[k++].clone();
    }
    OwnedRef object = a[k++].clone();
    if (kind != Kind::Decode) DZ_CHECK(need_str(vm, object.get(), int(k)));
    DZ_TRY(int32_t start, to_isize_index(vm, a[k++].get()));
    DZ_TRY(int32_t end, to_isize_index(vm, a[k++].get()));
    OwnedRef reason = a[k].clone();
    DZ_CHECK(need_str(vm, reason.get(), int(k + 1)));
    DZ_CHECK(exception_init(vm, self, args));
    auto* p = payload_of<PyBaseException>(self);
    if (!p) return new_type_error(vm, "unexpected payload for __init__");
    OwnedRef displaced[3];  // released after the lock
    WriteGuard g(p->lock);
    displaced[0] = exchange_field(p->uc_encoding, encoding.get());
    displaced[1] = exchange_field(p->uc_object, object.get());
    displaced[2] = exchange_field(p->uc_reason, reason.get());
    p->uc_start = start;
    p->uc_end = end;
    return {};
}

VoidResult decode_init(VirtualMachine& vm, ObjectHeader* s, FuncArgs& a) { return unicode_init(vm, s, a, Kind::Decode); }
VoidResult encode_init(VirtualMachine& vm, ObjectHeader* s, FuncArgs& a) { return unicode_init(vm, s, a, Kind::Encode); }
VoidResult translate_init(VirtualMachine& vm, ObjectHeader* s, FuncArgs& a) {
    return unicode_init(vm, s, a, Kind::Translate);
}

struct Snapshot {
    OwnedRef encoding, object, reason;
    int64_t start = 0, end = 0;
};
bool snapshot(ObjectHeader* self, Snapshot& s) {
    auto* p = payload_of<PyBaseException>(self);
    if (!p) return false;
    ReadGuard g(p->lock);
    if (!p->uc_object) return false;
    s.encoding = OwnedRef::borrow(p->uc_encoding);
    s.object = OwnedRef::borrow(p->uc_object);
    s.reason = OwnedRef::borrow(p->uc_reason);
    s.start = p->uc_start;
    s.end = p->uc_end;
    return true;
}

std::string escaped_char(uint32_t cp) {
    if (cp <= 0xFF) return fmt::format("\\x{:02x}", cp);
    if (cp <= 0xFFFF) return fmt::format("\\u{:04x}", cp);
    return fmt::format("\\U{:08x}", cp);
}

uint32_t first_code_point(std::string_view s) {
    if (s.empty()) return 0;
    auto b = static_cast<unsigned char>(s[0]);
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int i = 1; i < n && size_t(i) < s.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

ObjResult unicode_str(VirtualMachine& vm, ObjectHeader* self, Kind kind) {
    Snapshot s;
    if (!snapshot(self, s)) return exception_str(vm, self);
    DZ_TRY(OwnedRef reason, object_str(vm, s.reason.get()));
    std::string enc;
    if (kind != Kind::Translate) {
        DZ_TRY(OwnedRef e, object_str(vm, s.encoding.get()));
        enc = std::string(as_wtf8(e.get()));
    }
    DZ_TRY(int64_t len, object_len(vm, s.object.get()));
    std::string why(as_wtf8(reason.get()));
    bool single = s.start < len && s.end == s.start + 1 && s.start >= 0;
    OwnedRef at = int_from_i64(s.start);
    switch (kind) {
        case Kind::Decode: {
            if (single) {
                DZ_TRY(OwnedRef byte, get_item_obj(vm, s.object.get(), at.get()));
                int64_t b = 0;
                int_to_i64(byte.get(), b);
                return str_object_from_wtf8(fmt::format("'{}' codec can't decode byte 0x{:02x} in position {}: {}",
                                                        enc, b, s.start, why));
            }
            return str_object_from_wtf8(fmt::format("'{}' codec can't decode bytes in position {}-{}: {}", enc,
                                                    s.start, s.end - 1, why));
        }
        case Kind::Encode:
        case Kind::Translate: {
            std::string head = kind == Kind::Encode ? fmt::format("'{}' codec can't encode", enc) : "can't translate";
            if (single) {
                DZ_TRY(OwnedRef ch, get_item_obj(vm, s.object.get(), at.get()));
                return str_object_from_wtf8(fmt::format("{} character '{}' in position {}: {}", head,
                                                        escaped_char(first_code_point(as_wtf8(ch.get()))),
                                                        s.start, why));
            }
            return str_object_from_wtf8(fmt::format("{} characters in position {}-{}: {}", head, s.start,
                                                    s.end - 1, why));
        }
    }
    return exception_str(vm, self);
}

ObjResult decode_str(VirtualMachine& vm, ObjectHeader* s) { return unicode_str(vm, s, Kind::Decode); }
ObjResult encode_str(VirtualMachine& vm, ObjectHeader* s) { return unicode_str(vm, s, Kind::Encode); }
ObjResult translate_str(VirtualMachine& vm, ObjectHeader* s) { return unicode_str(vm, s, Kind::Translate); }

template <ObjectHeader* PyBaseException::*F>
ObjResult ref_get(VirtualMachine& vm, ObjectHeader* o) {
    return exception_field_get(vm, o, F);
}
template <ObjectHeader* PyBaseException::*F>
VoidResult ref_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    if (!value) return new_type_error(vm, "can't delete attribute");
    return exception_field_set(vm, o, F, value);
}
template <int64_t PyBaseException::*F>
ObjResult int_get(VirtualMachine& vm, ObjectHeader* o) {
    auto* p = payload_of<PyBaseException>(o);
    if (!p) return new_type_error(vm, "unexpected payload for __get__");
    ReadGuard g(p->lock);
    return int_from_i64(p->*F);
}
template <int64_t PyBaseException::*F>
VoidResult int_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    auto* p = payload_of<PyBaseException>(o);
    if (!p) return new_type_error(vm, "unexpected payload for __set__");
    if (!value) return new_type_error(vm, "can't delete attribute");
    DZ_TRY(int32_t v, to_isize_index(vm, value));
    WriteGuard g(p->lock);
    p->*F = v;
    return {};
}

template <ObjectHeader* PyBaseException::*F>
void add_ref_property(ObjectHeader* cls, const char* name) {
    add_exception_property(cls, name, &ref_get<F>, &ref_set<F>);
}
template <int64_t PyBaseException::*F>
void add_int_property(ObjectHeader* cls, const char* name) {
    add_exception_property(cls, name, &int_get<F>, &int_set<F>);
}

void add_unicode_error_properties(ObjectHeader* cls) {
    add_ref_property<&PyBaseException::uc_object>(cls, "object");
    add_ref_property<&PyBaseException::uc_encoding>(cls, "encoding");
    add_ref_property<&PyBaseException::uc_reason>(cls, "reason");
    add_int_property<&PyBaseException::uc_start>(cls, "start");
    add_int_property<&PyBaseException::uc_end>(cls, "end");
}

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
DZ_REGISTER_CLASS_FINISHER(exc_UnicodeError, add_unicode_error_properties);

}  // namespace dz
