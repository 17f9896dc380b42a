// Routines shared by the sequence classes (list, tuple, range) and the
// builtin iterators: subscript classification, slice resolution over a
// machine-size length, lexicographic comparison of item arrays, the tuple
// hash, the container repr builder, and the state record of the position
// iterators.
#pragma once
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

enum class PyComparisonOp : uint8_t;
struct CoreContext;

inline constexpr int64_t kSeqIndexMax = 2147483647;
inline constexpr int64_t kSeqIndexMin = -2147483648LL;

// New references to the singletons.
OwnedRef bool_object(VirtualMachine& vm, bool v);
OwnedRef none_object(VirtualMachine& vm);
OwnedRef seq_not_implemented(VirtualMachine& vm);

// A slice resolved against a length: the covered range [lo, hi) lies in
// 0..length (lo <= hi); the selected positions are lo, lo + step, ... for a
// positive step and hi - 1, hi - 1 + step, ... for a negative one, `count`
// of them (0 when lo == hi). The step is never 0.
struct SliceIndices {
    int64_t lo, hi, step, count;
    // The first selected position (meaningful when count > 0).
    int64_t first() const { return step > 0 ? lo : hi - 1; }
};

// A subscript key: an index (not yet normalised), a slice's raw parts, or
// neither.
struct SeqKey {
    enum class Kind : uint8_t { Index, Slice, NotAnIndex };
    Kind kind;
    int64_t index;
    // Machine-size slice parts (None resolved to the defaults of the step).
    int64_t start, stop, step;
    bool is_slice() const { return kind == Kind::Slice; }
};

// The subscript classification every builtin sequence shares: a slice's
// parts (saturated to the machine range, "slice step cannot be zero"); an
// int (or __index__ result) as a machine index, IndexError "cannot fit 'int'
// into an index-sized integer" when it does not fit; NotAnIndex for a key
// that is neither (its class has no __index__).
CallResult<SeqKey> subscript_key(VirtualMachine& vm, ObjectHeader* key);
// subscript_key with TypeError "<type_name> indices must be integers or
// slices, not <class>" in place of NotAnIndex.
CallResult<SeqKey> sequence_index_or_slice(VirtualMachine& vm, ObjectHeader* key,
                                           std::string_view type_name);
// The machine-size parts of a slice object (its payload must be a slice).
CallResult<SeqKey> slice_machine_parts(VirtualMachine& vm, ObjectHeader* slice);
// Resolves machine-size slice parts (None already replaced by the defaults
// of the step, as the classification above gives them) against a length.
// A start or stop of -1 keeps its meaning "the last element" for a negative
// step; a length beyond the machine range is taken as 2^31-1.
SliceIndices slice_adjust_indices(int64_t start, int64_t stop, int64_t step, int64_t length);
// New references to the selected elements of items[0..length).
std::vector<OwnedRef> slice_object_array(ObjectHeader* const* items, const SliceIndices& s);

// Lexicographic comparison of two item arrays (shared by list and tuple).
// The arrays must stay alive (the caller holds them or a snapshot).
CallResult<bool> compare_object_slices(VirtualMachine& vm, ObjectHeader* const* a, size_t na,
                                       ObjectHeader* const* b, size_t nb, PyComparisonOp op);
// a OP b under the recursion guard, then its truth value (the True and False
// singletons directly).
CallResult<bool> compare_truth(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                               PyComparisonOp op);

// The tuple hash of an item array (also used by range).
CallResult<int64_t> tuple_hash_items(VirtualMachine& vm, ObjectHeader* const* items, size_t n);

// The container repr builder: [name "("] opening items-joined-by-", "
// closing [")"]; `empty_text` in place of everything when there are no items.
ObjResult repr_join_items(VirtualMachine& vm, const char* name, std::string_view opening,
                          std::string_view closing, std::string_view empty_text,
                          ObjectHeader* const* items, size_t n);

// The search bounds of index(): optional start and stop (int instances, no
// __index__) against a length, clamped to [0, length] for the start and to
// [0, 2^31-1] for the stop.
struct SearchBounds {
    int64_t start, stop;
};
CallResult<SearchBounds> resolve_search_bounds(VirtualMachine& vm, ObjectHeader* start,
                                               ObjectHeader* stop, int64_t length);

// The builtin of the current builtins named `name`, AttributeError(name)
// when it is missing.
ObjResult get_builtin_by_name(VirtualMachine& vm, std::string_view name);

// The iteration slot of every iterator class: the object itself.
ObjResult iter_return_self(VirtualMachine& vm, ObjectHeader* it);

// __setstate__ argument of the position and range iterators: an int
// payload (else TypeError "an integer is required."); 0 for a negative
// value, 0xFFFFFFFF for one above the 32-bit range.
CallResult<uint32_t> iter_state_u32(VirtualMachine& vm, ObjectHeader* state);

// The state of a position iterator: the walked object (owned) while Active,
// null once Exhausted; the position of the next item.
struct PositionIterInternal {
    ObjectHeader* walked = nullptr;
    uint32_t position = 0;
};

// A one-byte mutex over a PositionIterInternal.
struct PositionIterState {
    RawMutex mu;
    PositionIterInternal st;
    PositionIterState() = default;
    PositionIterState(ObjectHeader* owned_walked, uint32_t pos) { st = {owned_walked, pos}; }
    PositionIterState(PositionIterState&& o) noexcept : st(o.st) { o.st.walked = nullptr; }
    PositionIterState(const PositionIterState&) = delete;
    ~PositionIterState() { xdecref(st.walked); }
};

// The collector entries of an iterator whose walked container (owned, null
// once exhausted) is guarded by a mutex. The traverse reports it, or nothing
// when the mutex is held (a traverse never waits); the clear takes it out,
// which leaves the iterator exhausted.
inline void traverse_walked(RawMutex& mu, ObjectHeader* const& walked, VisitFn visit, void* ctx) {
    if (!mu.try_lock()) return;
    if (walked) visit(walked, ctx);
    mu.unlock();
}
inline void clear_walked(RawMutex& mu, ObjectHeader*& walked, std::vector<ObjectHeader*>& out) {
    MutexGuard g(mu);
    if (walked) out.push_back(std::exchange(walked, nullptr));
}
inline void position_iter_traverse(PositionIterState& s, VisitFn visit, void* ctx) {
    traverse_walked(s.mu, s.st.walked, visit, ctx);
}

// True when iterating `o` is the iteration of a set or frozenset: it is
// one, or an instance of a subclass that keeps the native __iter__.
bool set_iterates_natively(VirtualMachine& vm, ObjectHeader* o);
// The items iterating `o` would give, copied in one hold of the container's
// lock (the references are released by the caller, outside it), when `o` is
// a dict view, or a dict, set or frozenset whose class keeps the native
// iteration, or an object the registered copy (below) takes: a change
// another thread makes meanwhile is wholly in the copy or not at all, and
// never raises. False, with `out` untouched, for any
// other object (exact lists and tuples included: callers read those first).
bool snapshot_iteration(VirtualMachine& vm, ObjectHeader* o, std::vector<OwnedRef>& out);

// A native container kept outside the core (collections.deque) registers
// its own copy for snapshot_iteration: the function returns false, with
// `out` untouched, for an object it does not copy. One such function.
using IterationSnapshotFn = bool (*)(VirtualMachine& vm, ObjectHeader* o, std::vector<OwnedRef>& out);
void register_iteration_snapshot(IterationSnapshotFn fn);

// All items of an iterable as new references: an exact tuple gives its
// items, an exact list a copy taken under its shared lock, the containers of
// snapshot_iteration a copy taken by it, anything else is iterated.
CallResult<std::vector<OwnedRef>> iterable_into_vector(VirtualMachine& vm, ObjectHeader* iterable);

}  // namespace dz
