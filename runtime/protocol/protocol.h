// The object protocol beyond core_api.h: item access with its index
// conversions, the class-membership protocol, method calls by name,
// downcasts, conversions to int and the reporting of unraisable exceptions.
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/object/core_api.h"

namespace dz {

// ---- nesting guard --------------------------------------------------------------------
// Nested native work (comparison, hashing, repr, the issubclass walks): a
// call is refused when the counter already holds more than 1499.
class NativeNestingGuard {
public:
    explicit NativeNestingGuard(VirtualMachine& vm) : vm_(vm), ok_(vm.native_nesting <= kMaxNativeNesting) {
        if (ok_) ++vm_.native_nesting;
    }
    ~NativeNestingGuard() {
        if (ok_ && vm_.native_nesting) --vm_.native_nesting;
    }
    NativeNestingGuard(const NativeNestingGuard&) = delete;
    NativeNestingGuard& operator=(const NativeNestingGuard&) = delete;
    bool too_deep() const { return !ok_; }

private:
    VirtualMachine& vm_;
    bool ok_;
};

// Whether nested native work must stop with RecursionError: the guard's
// count is exhausted, or (asked every 8 levels) the native stack left could
// not hold the next 8 levels and the raising of the error. The level count
// alone does not bound the stack of a thread started with a small one, so
// every nested native routine asks this rather than too_deep() alone.
bool nesting_too_deep(const VirtualMachine& vm, const NativeNestingGuard& g);

// ---- exception constructors --------------------------------------------------------------
// TypeError "unexpected payload for <dunder>": a slot reached with an object
// that lacks its class's payload.
PyErr unexpected_payload_error(VirtualMachine& vm, std::string_view dunder);
// The dunder name of a comparison operator ("__lt__" ...).
const char* compare_dunder(PyComparisonOp op);
// "'<class>' is not a subtype of '<base>'".
PyErr new_not_subtype_error(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* base);
// "cannot create '<class>' instance: size differs from base type '<base>'".
PyErr new_size_differs_error(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* base);
// The class checks of a constructor asked for an instance of `cls`: cls must
// be `base` or derive from it (new_not_subtype_error) and its instances must
// have base's basic size (new_size_differs_error).
VoidResult check_instance_class(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* base);
// RuntimeError "Expected payload '<expected>' but '<actual>' found.".
PyErr new_payload_mismatch_error(VirtualMachine& vm, ObjectHeader* expected_cls, ObjectHeader* obj);
// "Expected <label> '<expected>' but '<actual class>' found." of class `exc_cls`.
PyErr new_expected_found_error(VirtualMachine& vm, std::string_view label, ObjectHeader* exc_cls,
                               ObjectHeader* expected_cls, ObjectHeader* actual_cls);
// An exception of `cls` with the given positional arguments: built directly
// when the class adds no native state, else by calling the class.
ObjResult new_exception_of_type(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* const* args,
                                size_t nargs);
// Calls an exception class; TypeError when the result is no exception.
ObjResult call_exception_class(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* const* args,
                               size_t nargs);
PyErr new_value_error_owned(VirtualMachine& vm, std::string msg);
PyErr new_type_error_owned(VirtualMachine& vm, std::string msg);

// ---- downcasts -------------------------------------------------------------------------
// Instance of the class (by MRO) carrying its payload; else the
// expected-but-found TypeError. The _payload forms report a payload
// mismatch as RuntimeError.
VoidResult downcast_list(VirtualMachine& vm, ObjectHeader* o);
VoidResult downcast_tuple(VirtualMachine& vm, ObjectHeader* o);
VoidResult downcast_str(VirtualMachine& vm, ObjectHeader* o);
VoidResult downcast_dict(VirtualMachine& vm, ObjectHeader* o);
VoidResult downcast_base_exception(VirtualMachine& vm, ObjectHeader* o);
VoidResult downcast_tuple_payload(VirtualMachine& vm, ObjectHeader* o);
VoidResult downcast_list_payload(VirtualMachine& vm, ObjectHeader* o);

// ---- item access and index conversion --------------------------------------------------------
ObjResult get_item_str(VirtualMachine& vm, ObjectHeader* o, std::string_view key);
ObjResult get_item_index(VirtualMachine& vm, ObjectHeader* o, uint32_t index);
ObjResult sequence_get_item(VirtualMachine& vm, ObjectHeader* o, int64_t index);
ObjResult mapping_get_item(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key);
VoidResult set_item_str(VirtualMachine& vm, ObjectHeader* o, std::string_view key, ObjectHeader* value);
// The value for `key`, or null when absent (KeyError and no __missing__).
ObjResult mapping_get_opt(VirtualMachine& vm, ObjectHeader* mapping, ObjectHeader* key);
VoidResult require_mapping(VirtualMachine& vm, ObjectHeader* o);
VoidResult require_sequence(VirtualMachine& vm, ObjectHeader* o);
// __index__: an int (exact, or the subclass instance after the deprecation
// warning), or null when the class has no index slot.
ObjResult number_index_opt(VirtualMachine& vm, ObjectHeader* o);
// The result r of an __index__ or __int__ (named by `dunder`): an exact int
// as it is; an instance of a strict subclass of int after the
// DeprecationWarning (its error when warnings are errors); anything else
// TypeError "<dunder> returned non-int (type <class>)".
ObjResult check_int_result(VirtualMachine& vm, const char* dunder, OwnedRef r);
// As number_index_opt, with "'<class>' object cannot be interpreted as an
// integer" for a class without one.
ObjResult to_index_int(VirtualMachine& vm, ObjectHeader* o);
// Signed 32-bit machine-size index (OverflowError beyond it).
CallResult<int32_t> to_isize_index(VirtualMachine& vm, ObjectHeader* o);
CallResult<int32_t> int_to_isize_checked(VirtualMachine& vm, ObjectHeader* int_obj);
// Count of stores into the builtins dict through the item routines.
uint32_t builtins_change_count();

// ---- repr and method calls by name ---------------------------------------------------------------
// The method `name` of obj called with positional arguments.
ObjResult call_method_by_name(VirtualMachine& vm, ObjectHeader* obj, std::string_view name,
                              ObjectHeader* const* args, size_t nargs);
inline ObjResult call_method0(VirtualMachine& vm, ObjectHeader* obj, std::string_view name) {
    return call_method_by_name(vm, obj, name, nullptr, 0);
}
// A special method found on the class of obj: `self` set when the callable
// still needs obj in front of its arguments. Both null: not found.
struct SpecialMethod {
    OwnedRef self;
    OwnedRef callable;
};
CallResult<SpecialMethod> lookup_special_method_ex(VirtualMachine& vm, ObjectHeader* obj,
                                                   ObjectHeader* name, bool propagate);
// Calls a looked-up special method with positional arguments.
ObjResult call_special_method(VirtualMachine& vm, const SpecialMethod& m, ObjectHeader* const* args,
                              size_t nargs);

}  // namespace dz

namespace dz {
struct IntParse;
// ---- text to int and the digit limit ----------------------------------------------------------
// The text of a str made ready for the integer parser. An all-ASCII text
// loses its leading and trailing tab, line feed, vertical tab, form feed,
// carriage return and space; other text loses the characters with the
// Unicode White_Space property at both ends, keeps characters below U+007F,
// turns inner white space into spaces and decimal digits into ASCII digits,
// and ends with "?" at the first other character. Text with lone surrogates
// gives the empty text. The result views the string's own bytes or `scratch`.
std::string_view prepare_int_text(ObjectHeader* str, std::string& scratch);
ObjResult int_from_decimal_text(VirtualMachine& vm, ObjectHeader* source, std::string_view bytes);
ObjResult int_from_str_object(VirtualMachine& vm, ObjectHeader* s);
ObjResult new_int_parse_error(VirtualMachine& vm, const IntParse& p, ObjectHeader* source);
// ValueError when an int has too many digits for conversion to text.
VoidResult int_max_str_digits_check_obj(VirtualMachine& vm, ObjectHeader* int_obj);
PyErr new_str_not_index_error(VirtualMachine& vm);
}  // namespace dz
