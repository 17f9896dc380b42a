// The item table of set and frozenset: a counted record around a dict
// storage that holds keys only (its lock is the table's lock).
#pragma once
#include <atomic>
#include <utility>
#include <vector>

#include "types/containers/dict_storage.h"

namespace dz {

enum class PyComparisonOp : uint8_t;

struct SetTable {
    std::atomic<uint32_t> refs{1};
    DictStorage storage;
};

SetTable* new_shared_dict_table();
void set_table_retain(SetTable* t);
// Drops one reference; the last one frees the table and its keys.
void set_storage_release(SetTable* t);

// An owning handle of one table reference.
class TableRef {
public:
    TableRef() = default;
    static TableRef adopt(SetTable* t) { TableRef r; r.p_ = t; return r; }
    static TableRef retain(SetTable* t) { set_table_retain(t); return adopt(t); }
    TableRef(TableRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    TableRef& operator=(TableRef&& o) noexcept {
        if (this != &o) {
            SetTable* old = std::exchange(p_, std::exchange(o.p_, nullptr));
            if (old) set_storage_release(old);
        }
        return *this;
    }
    ~TableRef() { if (p_) set_storage_release(p_); }
    SetTable* get() const { return p_; }
    SetTable* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    SetTable* release() { return std::exchange(p_, nullptr); }

private:
    SetTable* p_ = nullptr;
};

using KeyHash = std::pair<OwnedRef, int64_t>;

TableRef copy_set_table(SetTable* t);

// TypeError "cannot use '<class of key>' as a set element (<str of cause>)"
// whose __cause__ is `cause`.
PyErr set_element_error(VirtualMachine& vm, ObjectHeader* key, PyErr cause);

// Adds the key (hashing it). An unhashable key gives TypeError "cannot use
// '<class>' as a set element (<message>)".
VoidResult set_add(SetTable* t, ObjectHeader* key, VirtualMachine& vm);
VoidResult set_insert_hashed(SetTable* t, ObjectHeader* key, int64_t hash, VirtualMachine& vm);
// Removed or not; hashing errors pass unchanged.
CallResult<bool> set_discard(SetTable* t, ObjectHeader* key, VirtualMachine& vm);
CallResult<bool> set_discard_hashed(SetTable* t, ObjectHeader* key, int64_t hash,
                                    VirtualMachine& vm);
// Removes when present, inserts when absent.
VoidResult set_toggle_hashed(SetTable* t, ObjectHeader* key, int64_t hash, VirtualMachine& vm);
// Membership; a set key is retried as a frozenset; an unhashable key gives
// the set-element TypeError.
CallResult<bool> set_contains(SetTable* t, ObjectHeader* key, VirtualMachine& vm);
CallResult<bool> set_contains_hashed(SetTable* t, ObjectHeader* key, int64_t hash,
                                     VirtualMachine& vm);

uint32_t set_table_len(SetTable* t);
void set_table_clear(SetTable* t);
std::vector<OwnedRef> set_keys_snapshot(SetTable* t);
std::vector<KeyHash> set_entries_snapshot(SetTable* t);
DictSize set_size_record(SetTable* t);

// The (key, hash) entries of a set or frozenset, of a dict whose class keeps
// dict's iteration or of a keys view, copied in one hold of the lock; false
// when `other` is none of these.
bool set_like_entries(VirtualMachine& vm, ObjectHeader* other, std::vector<KeyHash>& out);
// Adds every item of an iterable (set-like operands by their stored hashes).
VoidResult fill_set_table(SetTable* t, ObjectHeader* iterable, VirtualMachine& vm);
CallResult<TableRef> set_table_from_iterable(ObjectHeader* iterable, VirtualMachine& vm);

// Combiners: `t` is held by the caller; the result is a table reference
// (the same table with an extra reference, or a new one).
CallResult<TableRef> set_union_into(SetTable* t, ObjectHeader* other, VirtualMachine& vm);
CallResult<TableRef> set_intersection_of(SetTable* t, ObjectHeader* other, VirtualMachine& vm);
CallResult<TableRef> set_difference_of(SetTable* t, ObjectHeader* other, VirtualMachine& vm);
CallResult<TableRef> set_symmetric_difference_into(SetTable* t, ObjectHeader* other,
                                                   VirtualMachine& vm);
using SetCombiner = CallResult<TableRef> (*)(SetTable*, ObjectHeader*, VirtualMachine&);
CallResult<TableRef> fold_set_operation(SetTable* t, ObjectHeader* const* operands, size_t n,
                                        SetCombiner combine, VirtualMachine& vm);

// Set-table comparison: the relation of two tables under op.
CallResult<bool> set_table_compare(SetTable* l, SetTable* r, PyComparisonOp op,
                                   VirtualMachine& vm);

}  // namespace dz
