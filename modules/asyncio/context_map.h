// The variable map of a context: an insertion-ordered hash map from
// ContextVar objects (compared by identity) to values, behind a one-byte
// mutex. Copying a context copies the map entry by entry.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/object/object.h"
#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

struct VirtualMachine;

struct VarMapEntry {
    ObjectHeader* key;    // owned ContextVar
    ObjectHeader* value;  // owned
    uintptr_t hash;       // the key's hash mixed with the map's seed
};

// The map proper (no locking of its own).
class VarMap {
public:
    VarMap();  // empty, with a fresh seed
    VarMap(const VarMap&) = delete;
    VarMap& operator=(const VarMap&) = delete;
    VarMap(VarMap&&) noexcept = default;
    VarMap& operator=(VarMap&&) noexcept = default;
    ~VarMap();

    uint32_t size() const { return static_cast<uint32_t>(entries_.size()); }
    const std::vector<VarMapEntry>& entries() const { return entries_; }
    // Borrowed value, or null.
    ObjectHeader* find(ObjectHeader* key) const;
    // Stores new references; returns the replaced value (owned) or null.
    ObjectHeader* put(ObjectHeader* key, ObjectHeader* value);
    // Takes the entry out: the value (owned) or null when absent; the key
    // reference is appended to `dropped`.
    ObjectHeader* erase(ObjectHeader* key, std::vector<ObjectHeader*>& dropped);
    // An independent copy with the same seed and order.
    VarMap copy() const;
    // Moves every reference out (the map is left empty).
    void take_all(std::vector<ObjectHeader*>& out);

private:
    uintptr_t hash_of(ObjectHeader* key) const;
    int64_t slot_of(ObjectHeader* key, uintptr_t h) const;
    void rebuild_index(uint32_t capacity);
    void index_insert(uintptr_t h, uint32_t pos);
    void index_remove_slot(uint32_t slot);

    uint64_t seed_ = 0;
    std::vector<VarMapEntry> entries_;
    std::vector<uint32_t> index_;  // 0: free; else position + 1; power-of-two size
};

// The payload of the map objects (class "Hamt" of module "contextvars").
struct HamtObject {
    static const ObjectVTable vtable;
    mutable RawMutex hamt;
    VarMap map;
};

ObjectHeader* var_map_class();
OwnedRef new_hamt_object(VarMap map);
// New reference to the value, or null.
OwnedRef hamt_lookup(ObjectHeader* m, ObjectHeader* var);
// The replaced value, or null.
OwnedRef hamt_insert(ObjectHeader* m, ObjectHeader* var, ObjectHeader* value);
// The removed value, or null when absent.
OwnedRef hamt_remove(ObjectHeader* m, ObjectHeader* var);
OwnedRef hamt_copy(ObjectHeader* m);
CallResult<bool> hamt_equal(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
uint32_t hamt_len(ObjectHeader* m);
enum class HamtView : uint8_t { Keys, Values, Items };
OwnedRef hamt_snapshot(ObjectHeader* m, HamtView what);

// The hash a ContextVar stores at creation (atomic read).
int64_t context_var_stored_hash(ObjectHeader* var);

}  // namespace dz
