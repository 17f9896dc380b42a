// The bytes type: payload, constructors and the routines other layers use.
#pragma once
#include <string>
#include <string_view>

#include "runtime/object/result.h"

namespace dz {

struct TypeSlotRecord;
struct CoreContext;
struct FuncArgs;
struct CallDescription;
enum class PyComparisonOp : uint8_t;

// The payload of a bytes object: an owned byte vector, never changed after
// the object is made.
struct PyBytes {
    static const ObjectVTable vtable;
    std::string data;
    PyBytes() = default;
    explicit PyBytes(std::string d) : data(std::move(d)) {}
};

// A bytes object over the vector (the shared empty bytes when it is empty).
OwnedRef new_bytes(std::string data);
// A bytes object built directly (never the shared empty one).
OwnedRef new_bytes_direct(std::string data);
// An instance of `cls` (bytes or a subclass with its layout) over the data;
// the not-a-subtype and size-differs TypeErrors otherwise.
ObjResult new_bytes_of_class(VirtualMachine& vm, ObjectHeader* cls, std::string data);
inline bool is_bytes(ObjectHeader* o) { return has_payload<PyBytes>(o); }
// The bytes of an object carrying a PyBytes payload.
bool bytes_data(ObjectHeader* o, std::string_view& out);
inline std::string_view bytes_view(ObjectHeader* o) {
    return payload_unchecked<PyBytes>(o)->data;
}
// The object as bytes (consumed), or TypeError "Expected type 'bytes' but
// '<cls>' found.".
ObjResult downcast_bytes(VirtualMachine& vm, OwnedRef o);

// The three-way byte comparison tested against the operator.
bool compare_byte_ranges(std::string_view a, std::string_view b, PyComparisonOp op);
// Comparison of bytes data with any buffer exporter.
ObjResult compare_bytes_with_object(VirtualMachine& vm, std::string_view data,
                                    ObjectHeader* other, PyComparisonOp op, bool is_bytes_cls);
// The repr text of bytes data, or OverflowError.
ObjResult bytes_repr_of(VirtualMachine& vm, std::string_view data);

// The from-object conversion of the argument forms (bytes_from_object for
// bytes, collect_assigned_bytes for bytearray).
using BytesFromObjectFn = CallResult<std::string> (*)(VirtualMachine& vm, ObjectHeader* o);
// bytes(source, encoding, errors) argument forms (null when absent) into a
// byte vector.
CallResult<std::string> bytes_args_to_vec(VirtualMachine& vm, ObjectHeader* source,
                                          ObjectHeader* encoding, ObjectHeader* errors,
                                          BytesFromObjectFn from_object = nullptr);
// Appends the byte values (through byte_value_from_object with `msg`) of a
// tuple's items, a list's items (each read under the list's shared lock, up
// to its length at that moment) or an iterable's items. `hint`: reserve the
// iterable's length hint first (MemoryError when that fails). Nothing is
// appended when an item fails.
VoidResult append_byte_items(VirtualMachine& vm, ObjectHeader* o, std::string_view msg, bool hint,
                             std::string& out);
// The needle of `in`: an integer 0..255 through __index__ (ValueError "byte
// must be in range(0, 256)"), else the copied bytes of a bytes-like object.
CallResult<std::string> byte_needle_from_object(VirtualMachine& vm, ObjectHeader* o);
// A buffer exporter or an iterable of ints in range(0, 256) as bytes.
CallResult<std::string> bytes_from_object(VirtualMachine& vm, ObjectHeader* o);
// The contiguous bytes of a bytes-like object.
CallResult<std::string> bytes_like_to_vec(VirtualMachine& vm, ObjectHeader* o);
// One byte from an object through __index__; ValueError `msg` outside 0..255.
CallResult<uint8_t> byte_value_from_object(VirtualMachine& vm, ObjectHeader* o,
                                           std::string_view msg);
// bytes.__new__(cls, source, encoding, errors) with optional arguments.
ObjResult bytes_new_core(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* source,
                         ObjectHeader* encoding, ObjectHeader* errors);

// A zero-filled buffer of n bytes, or MemoryError (n < 0 included).
CallResult<std::string> alloc_bytes_or_memory_error(VirtualMachine& vm, int64_t n);

// str.encode: the built-in UTF-8, ASCII and Latin-1 codecs with their error
// handlers. `errors` null means "strict".
ObjResult str_encode(VirtualMachine& vm, ObjectHeader* s, std::string_view encoding,
                     ObjectHeader* errors);

// Fills the empty bytes (and the empty frozenset when absent) and the
// MemoryError pool; run by the context builder after the interned names.
void init_container_singletons(CoreContext& ctx);
// The MemoryError pool: registration and the start-up filling.
void init_memory_error_pool(CoreContext& ctx);
void fill_memory_error_pool(VirtualMachine& vm);
// Objects waiting in the pool.
size_t memory_error_pool_count();

// %-formatting of a byte-string template with its values.
CallResult<std::string> bytes_format(VirtualMachine& vm, std::string_view tmpl, ObjectHeader* values);

// The receiver of a method of bytes (bytearray false) or bytearray: TypeError
// "Expected type '<class>' but '<class>' found." for another object.
CallResult<OwnedRef> bound_byte_string_self(VirtualMachine& vm, OwnedRef self, bool bytearray);
// Methods shared by bytes (bytearray false) and bytearray: decode with its
// optional (str or None) arguments, and __reduce__ / __reduce_ex__ (ex true),
// whose result is (class, (exact bytes copy,), instance dict or None).
ObjResult byte_string_decode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                             bool bytearray);
ObjResult byte_string_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                             bool bytearray, bool ex);

// The iterators of bytes and bytearray (position 0).
OwnedRef new_bytes_iterator(VirtualMachine& vm, ObjectHeader* b);
OwnedRef new_bytearray_iterator(VirtualMachine& vm, ObjectHeader* b);

void fill_bytes_slots(TypeSlotRecord& r);

}  // namespace dz
