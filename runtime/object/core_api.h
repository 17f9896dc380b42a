// The routines every subsystem calls: value constructors, text access,
// exception constructors and the generic object protocol.
//
// This header only declares; each group is implemented by the layer that
// owns the payload (noted per group). Ownership follows the types: OwnedRef
// parameters are consumed, ObjectHeader* parameters are borrowed, OwnedRef
// results are new references.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object/result.h"
#include "runtime/object/vm.h"

namespace dz {

enum class PyComparisonOp : uint8_t;

// ---- str (types/text) ------------------------------------------------------------
// A str from UTF-8 text; a single character below U+0100 gives the cached
// one-character string. The caller guarantees valid UTF-8 (or WTF-8 taken
// from str objects): text this program wrote or has already checked. Bytes from a peer, a file, an argument, a
// library or the operating system go through new_str_from_bytes (or one of
// its two never-failing forms) with the decoding policy their API states.
// Invalid input is a caller fault: checked builds (DZ_ASAN, DZ_FUZZ) end the
// process on it; other builds replace the bad bytes with U+FFFD so a
// malformed str never exists.
OwnedRef new_str(std::string_view utf8);
// How bytes that may not be UTF-8 become a str.
enum class BytesDecode : uint8_t {
    Strict,           // UnicodeDecodeError('utf-8', ...) for the first bad sequence
    SurrogateEscape,  // each byte of a bad sequence becomes U+DC80..U+DCFF
    Replace,          // each bad sequence becomes one U+FFFD
};
ObjResult new_str_from_bytes(VirtualMachine& vm, std::string_view bytes, BytesDecode policy);
// The forms that cannot fail (no VM needed).
OwnedRef new_str_surrogateescape(std::string_view bytes);
OwnedRef new_str_replace(std::string_view bytes);
// The bytes as UTF-8 text with each bad sequence replaced by U+FFFD
// (borrowing nothing; for texts built further before becoming a str).
std::string utf8_replace_invalid(std::string_view bytes);
// A new str holding a copy of the text (never cached or interned).
OwnedRef new_str_copy(std::string_view utf8);
// A str that takes over a WTF-8 buffer (UTF-8 that may hold lone surrogates).
OwnedRef str_object_from_wtf8(std::string wtf8);
// The interned str for a text (immortal; borrowed result).
ObjectHeader* intern_str(std::string_view text);
// The interned twin of a str object (itself when already interned).
ObjectHeader* intern_str_object(ObjectHeader* s);
// The WTF-8 bytes of a str.
std::string_view as_wtf8(ObjectHeader* s);
// The text as UTF-8; false when the str holds lone surrogates.
bool as_str(ObjectHeader* s, std::string_view& utf8);
// Cached hash of a str.
int64_t str_hash(ObjectHeader* s);
// Instance of str (exact or subclass).
bool is_str(ObjectHeader* o);
bool is_exact_str(ObjectHeader* o);

// ---- numbers (types/numbers) ---------------------------------------------------------
OwnedRef int_from_i64(int64_t v);
OwnedRef new_int_i32(int32_t v);
OwnedRef new_int_u32(uint32_t v);
OwnedRef new_float(double v);
bool is_int(ObjectHeader* o);  // instance of int (bool included)
// The value of an int when it fits in 64 bits.
bool int_to_i64(ObjectHeader* o, int64_t& out);

// ---- containers (types/containers) -----------------------------------------------------
// The shared empty tuple for an empty vector.
OwnedRef new_tuple_from_vec(std::vector<OwnedRef> items);
OwnedRef new_tuple_pair(OwnedRef a, OwnedRef b);
OwnedRef new_tuple_triple(OwnedRef a, OwnedRef b, OwnedRef c);
bool is_tuple(ObjectHeader* o);
size_t tuple_len(ObjectHeader* t);
ObjectHeader* tuple_item(ObjectHeader* t, size_t i);  // borrowed
OwnedRef new_list_object(std::vector<OwnedRef> items);
bool is_list(ObjectHeader* o);
OwnedRef new_dict_object();
bool is_dict(ObjectHeader* o);
// Item for key, or null when absent.
ObjResult dict_get_item(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key);
VoidResult dict_set_item(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key,
                         ObjectHeader* value);
// False when the key was absent.
CallResult<bool> dict_del_item(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key);
// Lookup by text key (exact str keys only; no user code runs). Borrowed
// result is not safe across concurrent mutation, so a new reference is
// returned; null when absent.
OwnedRef dict_get_str(ObjectHeader* d, std::string_view key);
int64_t dict_len(ObjectHeader* d);

// ---- exceptions (runtime/protocol) -------------------------------------------------------
// Each returns a new exception instance whose only argument is the message.
PyErr new_exception_msg(VirtualMachine& vm, ObjectHeader* cls, std::string_view msg);
PyErr new_type_error(VirtualMachine& vm, std::string_view msg);
PyErr new_value_error(VirtualMachine& vm, std::string_view msg);
PyErr new_index_error(VirtualMachine& vm, std::string_view msg);
PyErr new_key_error(VirtualMachine& vm, ObjectHeader* key);
PyErr new_attribute_error(VirtualMachine& vm, std::string_view msg);
PyErr new_overflow_error(VirtualMachine& vm, std::string_view msg);
PyErr new_runtime_error(VirtualMachine& vm, std::string_view msg);
PyErr new_recursion_error(VirtualMachine& vm, std::string_view msg);
PyErr new_memory_error(VirtualMachine& vm);
// Runs `step`, a native step with no caller to report a failure to (the
// flushes and hooks of a program's exit), and gives it up when an
// allocation without an error path finds no memory inside it: false then.
template <class F>
inline bool unless_out_of_memory(F&& step) {
    try {
        step();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}
// Runs `body` (returning an ObjResult) and turns the std::bad_alloc or
// std::length_error thrown inside it (a working vector that cannot grow, an
// object allocation with the memory reserve given back) into MemoryError,
// after the unwinding has released what the body held: the boundary of a
// native call, and of the evaluation loop's steps that call out.
template <class F>
inline ObjResult memory_guarded(VirtualMachine& vm, F&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    } catch (const std::length_error&) {
        return new_memory_error(vm);
    }
}
PyErr new_zero_division_error(VirtualMachine& vm, std::string_view msg);
PyErr new_system_error(VirtualMachine& vm, std::string_view msg);
PyErr new_not_implemented_error(VirtualMachine& vm, std::string_view msg);
PyErr new_unicode_error(VirtualMachine& vm, std::string_view msg);
// "Expected type '<expected>' but '<actual class of obj>' found."
PyErr new_downcast_type_error(VirtualMachine& vm, ObjectHeader* expected_cls, ObjectHeader* obj);
// Instance check of an exception object against a class (MRO walk).
bool exception_matches(ObjectHeader* exc, ObjectHeader* cls);

// ---- the object protocol (runtime/protocol) --------------------------------------------------
ObjResult object_repr(VirtualMachine& vm, ObjectHeader* o);
ObjResult object_str(VirtualMachine& vm, ObjectHeader* o);
CallResult<int64_t> object_hash(VirtualMachine& vm, ObjectHeader* o);
ObjResult object_rich_compare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                              PyComparisonOp op);
// a == b with the identity shortcut.
CallResult<bool> objects_equal(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
CallResult<bool> object_is_true(VirtualMachine& vm, ObjectHeader* o);
// name: a str (interned or not).
ObjResult get_attr(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* name);
ObjResult get_attr_str(VirtualMachine& vm, ObjectHeader* o, std::string_view name);
VoidResult set_attr(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* name, ObjectHeader* value);
VoidResult del_attr(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* name);
ObjResult get_item_obj(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key);
VoidResult set_item(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key, ObjectHeader* value);
VoidResult del_item(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key);
CallResult<int64_t> object_len(VirtualMachine& vm, ObjectHeader* o);
ObjResult get_iter(VirtualMachine& vm, ObjectHeader* o);
// Next item, or null when exhausted.
ObjResult iter_next(VirtualMachine& vm, ObjectHeader* it);
// Calls with positional arguments (borrowed) and optional keyword names
// (a tuple of str; its values follow the positional ones in args).
ObjResult call_object(VirtualMachine& vm, ObjectHeader* callable, ObjectHeader* const* args,
                      size_t nargs, ObjectHeader* kwnames = nullptr);
ObjResult call_no_args(VirtualMachine& vm, ObjectHeader* callable);
ObjResult call_one_arg(VirtualMachine& vm, ObjectHeader* callable, ObjectHeader* arg);
// isinstance / issubclass with the full protocol.
CallResult<bool> object_isinstance(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* cls);
CallResult<bool> object_issubclass(VirtualMachine& vm, ObjectHeader* derived, ObjectHeader* cls);
// Plain MRO test, no user code: is `cls` in the MRO of o's class?
bool object_is_instance_of_type(ObjectHeader* o, ObjectHeader* cls);
bool type_mro_contains(ObjectHeader* derived, ObjectHeader* cls);
// Attribute along the MRO of a class, no descriptors applied; new reference
// or null.
OwnedRef type_lookup(ObjectHeader* cls, ObjectHeader* interned_name);

}  // namespace dz
