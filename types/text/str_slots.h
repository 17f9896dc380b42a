// The native slots of str and str_iterator, and the sequence helpers they
// share with the other sequence types (subscript keys, repetition limit).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"
#include "types/containers/seq_common.h"

namespace dz {

enum class PyComparisonOp : uint8_t;
struct TypeSlotRecord;
struct FuncArgs;

// ---- sequence helpers ------------------------------------------------------------

// Repetition count after the limit check: 0 for count <= 0; OverflowError
// "repeated value are too long" when length * count passes 2^31-1.
CallResult<int64_t> check_repeat_count(VirtualMachine& vm, int64_t length, int64_t count);
// The bytes repeated `count` times (after check_repeat_count), or
// MemoryError at the allocation guard.
CallResult<std::string> repeat_bytes(VirtualMachine& vm, std::string_view bytes, int64_t count);

// ---- str slots ---------------------------------------------------------------------

// The concatenation of two str objects (carrying PyStr payloads): a new
// exact str, or MemoryError beyond the largest str.
ObjResult concat_str(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
// The text's repr as WTF-8, or OverflowError "string is too long to generate
// repr".
CallResult<std::string> str_repr_text(VirtualMachine& vm, std::string_view wtf8);

CallResult<int64_t> pystr_hash(VirtualMachine& vm, ObjectHeader* s);
ObjResult pystr_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                            PyComparisonOp op);
ObjResult pystr_repr(VirtualMachine& vm, ObjectHeader* s);
ObjResult pystr_iter(VirtualMachine& vm, ObjectHeader* s);
CallResult<int64_t> pystr_len(VirtualMachine& vm, ObjectHeader* s);
ObjResult pystr_concat(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult pystr_add(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult pystr_repeat(VirtualMachine& vm, ObjectHeader* s, int64_t count);
ObjResult pystr_item(VirtualMachine& vm, ObjectHeader* s, int64_t i);
CallResult<bool> pystr_contains(VirtualMachine& vm, ObjectHeader* s, ObjectHeader* item);
ObjResult pystr_subscript(VirtualMachine& vm, ObjectHeader* s, ObjectHeader* key);
// s[start:stop:step] with resolved machine-integer components (step != 0).
ObjResult str_get_slice(VirtualMachine& vm, ObjectHeader* s, int64_t start, int64_t stop,
                        int64_t step);
ObjResult pystr_mod(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
// str(s): s itself when exact, else an exact copy of its text.
ObjResult pystr_str(VirtualMachine& vm, ObjectHeader* s);
// The str itself when it holds no lone surrogate, else UnicodeEncodeError
// ("utf-8", the text, i, i + 1, "surrogates not allowed") for the first one.
CallResult<OwnedRef> check_plain_str(VirtualMachine& vm, ObjectHeader* s);
ObjResult pystr_iterator_next(VirtualMachine& vm, ObjectHeader* it);
// The __new__ slot of str.
ObjResult construct_str(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);

// The payload of str_iterator objects: the shared position-iterator state
// (the str while active, the characters produced so far) and, under the
// same mutex, the byte offset of that position.
struct PyStrIterator {
    static const ObjectVTable vtable;
    PositionIterState internal;
    uint32_t byte_offset = 0;  // all ones: find it again from the position

    PyStrIterator() = default;
    PyStrIterator(PyStrIterator&& o) noexcept
        : internal(std::move(o.internal)), byte_offset(o.byte_offset) {}
};

void fill_str_slots(TypeSlotRecord& r);
void fill_str_iterator_slots(TypeSlotRecord& r);

}  // namespace dz
