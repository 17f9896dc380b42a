/*
 * Converts Python objects into the C++ values native code works with, and hands back an error
 * result when an object does not fit. The converters test the payload or slot first and read the
 * value only afterwards, so a wrong object ends in a Python exception. Results are mostly copies
 * or owned references; TextOrBufferArg instead keeps its source alive beside a view of the bytes,
 * and reset undoes what fill set up. The call slots and the text key borrow from the caller.
 */
#include "runtime/protocol/arg_convert.h"

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/text/str.h"
#include "types/text/wtf8.h"

namespace dz {

namespace {

std::string short_name(ObjectHeader* o) { return type_short_name(o->type_obj()); }

// The instance and payload checks of the int and str conversions.
VoidResult check_instance_and_payload(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* cls,
                                      bool has_expected_payload) {
    // The class test comes first, so the RuntimeError is left for an instance of `cls` that lacks
    // the expected payload.
    if (!object_is_instance_of_type(obj, cls))
        return new_expected_found_error(vm, "type", vm.ctx->exc_TypeError, cls, obj->type_obj());
    if (!has_expected_payload)
        return new_expected_found_error(vm, "payload", vm.ctx->exc_RuntimeError, cls, obj->type_obj());
    return {};
}

}  // namespace

CallResult<int64_t> int_arg_convert(VirtualMachine& vm, ObjectHeader* obj) {
    // int_value below relies on the int payload, so this check has to pass first.
    DZ_CHECK(check_instance_and_payload(vm, obj, vm.ctx->int_type, has_payload<PyInt>(obj)));
    int64_t v;
    if (!int_value(obj).get_i64(v))
        return new_overflow_error(vm, "Python int too large to convert to type 'i64'");
    return v;
}

CallResult<std::string> string_from_str_arg(VirtualMachine& vm, ObjectHeader* obj) {
    // The && keeps as_wtf8 away from objects without a str payload. A lone surrogate also clears
    // `ok`, so such a str reports the payload error.
    bool ok = has_payload<PyStr>(obj) && !next_surrogate(as_wtf8(obj));
    DZ_CHECK(check_instance_and_payload(vm, obj, vm.ctx->str_type, ok));
    return std::string(as_wtf8(obj));
}

CallResult<std::string> text_or_bytes_to_cstring(VirtualMachine& vm, ObjectHeader* obj) {
    std::string_view bytes;
    if (has_payload<PyStr>(obj))
        bytes = as_wtf8(obj);
    else if (!bytes_data(obj, bytes))
        return new_type_error_owned(vm, "expected str or bytes, not " + short_name(obj));
    // A C reader stops at the first NUL: "a\0b" would be taken as "a".
    if (bytes.find('\0') != std::string_view::npos) return new_value_error(vm, "embedded null character");
    return std::string(bytes);
}

void TextOrBufferArg::reset() {
    // The borrow ends while view_ still holds the export; the next lines drop the owners and then
    // the view of their bytes.
    if (borrowed_) view_.end_borrow();
    borrowed_ = false;
    view_ = PyBuffer();
    str_ = OwnedRef();
    bytes_ = {};
}

VoidResult TextOrBufferArg::fill(VirtualMachine& vm, ObjectHeader* obj) {
    // Lets one record be filled repeatedly: the earlier str or buffer is let go first, even if
    // this fill then fails.
    reset();
    if (has_payload<PyStr>(obj)) {
        // bytes_ points into the str's own text, so this reference must last as long as the view.
        str_ = OwnedRef::borrow(obj);
        bytes_ = as_wtf8(obj);
        return {};
    }
    DZ_CHECK(get_contiguous_buffer(vm, obj, pybuf::SIMPLE, view_));
    if (!view_.contiguous_bytes(bytes_)) {
        view_ = PyBuffer();
        return new_buffer_error(vm, "non-contiguous buffer is not a bytes-like object");
    }
    // Set only once the bytes were obtained, so reset calls end_borrow for successful buffer fills
    // alone.
    borrowed_ = true;
    return {};
}

VoidResult ascii_buffer_arg(VirtualMachine& vm, ObjectHeader* obj, TextOrBufferArg& out) {
    // Only a str is tested; bytes of 128 and above from a buffer pass. On this error `out` keeps
    // its earlier contents.
    if (has_payload<PyStr>(obj) && !bytes_are_ascii(as_wtf8(obj)))
        return new_value_error(vm, "string argument should contain only ASCII characters");
    return out.fill(vm, obj);
}

CallResult<int32_t> fd_from_object(VirtualMachine& vm, ObjectHeader* obj) {
    // Owns the int in both branches, so the result of fileno() stays alive until it is read below.
    OwnedRef value;
    if (has_payload<PyInt>(obj)) {
        value = OwnedRef::borrow(obj);
    } else {
        DZ_TRY(OwnedRef meth, get_attribute_opt(vm, obj, intern_str("fileno")));
        if (!meth) return new_type_error(vm, "argument must be an int, or have a fileno() method.");
        DZ_TRY(value, call_no_args(vm, meth.get()));
        if (!has_payload<PyInt>(value.get())) return new_type_error(vm, "fileno() returned a non-integer");
    }
    int64_t v;
    // v is compared only when get_i64 succeeded. 2147483648 overflows here, while -1 fits 32 bits
    // and goes on to the ValueError below.
    if (!int_value(value.get()).get_i64(v) || v > INT32_MAX || v < INT32_MIN)
        return new_overflow_error(vm, "Python int too large to convert to type 'i32'");
    if (v < 0)
        return new_value_error_owned(vm, fmt::format("file descriptor cannot be a negative integer ({})", v));
    return static_cast<int32_t>(v);
}

CallResult<ComplexParts> complex_arg_convert(VirtualMachine& vm, ObjectHeader* obj) {
    DZ_TRY(ComplexConversion c, try_complex_protocol(vm, obj));
    if (c.kind == ComplexConversion::Kind::NotANumber)
        return new_type_error_owned(vm, "must be real number, not " + short_name(obj));
    return c.parts;
}

CallResult<int64_t> sequence_length(VirtualMachine& vm, ObjectHeader* obj) {
    PyType* t = type_of(obj);
    if (LenFunc f = slot_get(t->slots.as_sequence.sq_length)) return f(vm, obj);
    std::string name = type_slot_name(obj->type_obj());
    // The mapping slot only selects the message; its length is never used.
    if (slot_get(t->slots.as_mapping.mp_length)) return new_type_error_owned(vm, name + " is not a sequence");
    return new_type_error_owned(vm, fmt::format("object of type '{}' has no len()", name));
}

ObjResult import_class_from_module(VirtualMachine& vm, std::string_view module_name,
                                   std::string_view cls_name) {
    DZ_TRY(OwnedRef module, import_module_str(vm, module_name));
    DZ_TRY(OwnedRef cls, get_attr_str(vm, module.get(), cls_name));
    if (!is_type(cls.get()))
        return new_type_error_owned(vm, fmt::format("{}.{} is not a class", module_name, cls_name));
    return cls;
}

OwnedRef none_as_absent_ref(VirtualMachine& vm, OwnedRef obj) {
    if (obj.get() == vm.ctx->none_value) return OwnedRef();
    return obj;
}

}  // namespace dz

namespace dz {

CallResult<CallSlots> get_call_slot(VirtualMachine& vm, ObjectHeader* obj) {
    PyType* t = type_payload(obj->type_obj());
    CallFunc call = slot_get(t->slots.tp_call);
    if (!call)
        return new_type_error(vm, fmt::format("'{}' object is not callable", type_slot_name(obj->type_obj())));
    // The slots are a snapshot and `obj` is not retained, so the caller must keep it alive while
    // using them.
    return CallSlots{obj, call, slot_get(t->slots.tp_vectorcall)};
}

// The text is not copied: the characters must outlive the key.
TextKey make_text_key(std::string_view text) { return TextKey{text, hash_bytes_keyed(text)}; }

}  // namespace dz
