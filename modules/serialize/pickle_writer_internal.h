// The pickler's state and the operations its save routines share: the
// pending output with protocol-4 framing, the memo and the per-dump record.
// Used by pickle_writer.cpp (the objects) and pickle_save.cpp (what each
// object is written as).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

struct VirtualMachine;

// Bytes not yet handed to the file's write method.
struct PicklerOutput {
    OwnedRef write;  // bound write method; null for dumps()
    std::string buf;
    bool framing = false;
    bool frame_open = false;
    size_t frame_start = 0;  // where the 9 reserved header bytes begin
};

struct PicklerConfig {
    bool initialized = false;
    uint8_t proto = 5;
    bool bin = true;
    bool fast = false;
    bool fix_imports = false;
    OwnedRef buffer_callback;
};

// The memo: object address (its id()) -> (memo index, owned reference). An
// open-addressing table with linear probing; entries are never removed one
// by one, only all together.
class PickleMemoTable {
public:
    struct Slot {
        uintptr_t key = 0;  // 0: empty
        uint32_t index = 0;
        ObjectHeader* obj = nullptr;  // owned; keeps the address in use
    };
    PickleMemoTable() = default;
    PickleMemoTable(PickleMemoTable&& o) noexcept { swap(o); }
    PickleMemoTable& operator=(PickleMemoTable&& o) noexcept {
        swap(o);
        return *this;
    }
    PickleMemoTable(const PickleMemoTable&) = delete;
    ~PickleMemoTable();
    size_t size() const { return count_; }
    const Slot* find(uintptr_t key) const;
    // Adds or replaces the entry of `key`, taking the reference `obj`; the
    // reference of a replaced entry is returned (else null).
    ObjectHeader* put(uintptr_t key, uint32_t index, ObjectHeader* obj);
    // Empties the table, keeping its capacity; the references go to `out`.
    void clear_into(std::vector<ObjectHeader*>& out);
    void reserve(size_t n);
    template <class F>
    void for_each(F&& f) const {
        for (const Slot& s : slots_)
            if (s.key) f(s);
    }
    void swap(PickleMemoTable& o) noexcept {
        slots_.swap(o.slots_);
        std::swap(count_, o.count_);
    }

private:
    std::vector<Slot> slots_;  // capacity a power of two, at most half full
    size_t count_ = 0;
};

struct PyPickler {
    static const ObjectVTable vtable;
    RawMutex out_mu;  // held for a whole dump and for __init__
    PicklerOutput out;
    mutable RwLock memo_lock;
    PickleMemoTable memo;
    mutable RwLock config_lock;
    PicklerConfig config;

    PyPickler() = default;
    PyPickler(PyPickler&& o) noexcept
        : out(std::move(o.out)), memo(std::move(o.memo)), config(std::move(o.config)) {}
};

// One dump's record, handed to every save routine.
struct SaveContext {
    VirtualMachine& vm;
    PyPickler& pickler;
    PicklerOutput& out;
    OwnedRef persistent_id;
    OwnedRef dispatch_table;
    OwnedRef reducer_override;
    OwnedRef buffer_callback;
    OwnedRef copyreg;  // imported on first use in the dump
    uint8_t proto;
    bool bin;
    bool fast;
    bool fix_imports;
};

// ---- output (pickle_writer.cpp) ------------------------------------------------------
void output_write(PicklerOutput& out, std::string_view bytes);
void output_byte(PicklerOutput& out, uint8_t b);
void write_opcode_payload(PicklerOutput& out, std::string_view header, std::string_view payload);
VoidResult write_large_payload(VirtualMachine& vm, PicklerOutput& out, std::string_view header,
                               std::string_view payload);
VoidResult write_bytes_payload(VirtualMachine& vm, PicklerOutput& out, std::string_view data);
VoidResult write_bytearray_payload(VirtualMachine& vm, PicklerOutput& out, std::string_view data);
void commit_frame(PicklerOutput& out);
VoidResult flush_to_file(VirtualMachine& vm, PicklerOutput& out);
// Closes a frame whose payload reached 64 KiB (and hands it to the file).
VoidResult frame_boundary_check(VirtualMachine& vm, PicklerOutput& out);

// ---- memo (pickle_writer.cpp) ---------------------------------------------------------
// The memo index of `obj`, or -1.
int64_t memo_get(SaveContext& ctx, ObjectHeader* obj);
void memo_put(SaveContext& ctx, ObjectHeader* obj);
void write_get(PicklerOutput& out, bool bin, uint32_t index);

// ---- saving (pickle_save.cpp) ---------------------------------------------------------
// Saves one object under the nesting guard.
VoidResult save_guarded(SaveContext& ctx, ObjectHeader* obj, bool pers_save = false);

// ---- PickleBuffer (pickle_writer.cpp) -------------------------------------------------
bool is_pickle_buffer(ObjectHeader* o);
// A new view of the wrapped buffer (ValueError once released).
VoidResult pickle_buffer_view(VirtualMachine& vm, ObjectHeader* o, struct PyBuffer& out);

}  // namespace dz
