// Small call, length and collection routines shared by the run loop's
// handlers, the builtins and native modules.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/call/func_args.h"
#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// A record of exactly three positional values (__exit__, throw).
FuncArgs call_args_three(OwnedRef a, OwnedRef b, OwnedRef c);
// The length through the sequence, then the mapping length slot; -1 when
// the class has neither.
CallResult<int64_t> object_len_by_slots(VirtualMachine& vm, ObjectHeader* o);
// The length hint of an object: its length, else __length_hint__; -1 when
// there is no hint. A TypeError from either is "no hint".
CallResult<int64_t> object_length_hint(VirtualMachine& vm, ObjectHeader* o);
// Every item of an iterable (exact tuple, list, dict and dict views read
// directly). With `use_hint`, room for the length hint is reserved unless
// dest_len plus the hint passes the largest machine size.
CallResult<std::vector<OwnedRef>> collect_iterable_hinted(VirtualMachine& vm, ObjectHeader* iterable,
                                                          bool use_hint, int64_t dest_len);
// A MemoryError whose one argument is the text.
PyErr new_memory_error_msg(VirtualMachine& vm, std::string_view msg);
// A negative index counts from the end; `in_range` when 0 <= index < len.
struct WrappedIndex {
    bool in_range;
    int64_t index;
};
inline WrappedIndex wrap_index(int64_t index, int64_t len) {
    if (index < 0) index += len;
    return {index >= 0 && index < len, index};
}
// repr() of an object as text, "?" when repr raises.
std::string repr_or_question_mark(VirtualMachine& vm, ObjectHeader* o);

}  // namespace dz
