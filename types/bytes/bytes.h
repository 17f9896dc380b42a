// The bytes type: payload, constructors and the routines other layers use.
#pragma once
#include <string>
#include <string_view>

#include "runtime/object/result.h"

namespace dz {

struct TypeSlotRecord;
struct CoreContext;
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

// Comparison of bytes data with any buffer exporter.
ObjResult compare_bytes_with_object(VirtualMachine& vm, std::string_view data,
                                    ObjectHeader* other, PyComparisonOp op, bool is_bytes_cls);
// The repr text of bytes data, or OverflowError.
ObjResult bytes_repr_of(VirtualMachine& vm, std::string_view data);

// bytes(source, encoding, errors) argument forms (null when absent) into a
// byte vector.
CallResult<std::string> bytes_args_to_vec(VirtualMachine& vm, ObjectHeader* source,
                                          ObjectHeader* encoding, ObjectHeader* errors);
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

void fill_bytes_slots(TypeSlotRecord& r);

}  // namespace dz
