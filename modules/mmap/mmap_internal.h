// The mmap.mmap object shared between its two sources: the payload, the
// access modes and the helpers every method uses to reach the mapped bytes.
//
// The mapping (MapState) is guarded by a one-byte mutex. `size`, `pos`,
// `fd`, `closed` and `exports` are atomics that may be read without it.
// A buffer export is counted under the mutex, and `close` and `resize` test
// the count under the mutex, so while any view exists the mapping can
// neither be unmapped nor moved: a view reaches the bytes without the lock.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

struct VirtualMachine;

enum class AccessMode : uint32_t { Default = 0, Read = 1, Write = 2, Copy = 3 };

// The live mapping. `base`/`os_len` are what the operating system mapped
// (page-aligned, at least one byte); the object shows `len` bytes from
// `start`, which lies `offset % page` bytes after `base`. `base` null: no
// mapping (closed).
struct MapState {
    char* base = nullptr;
    size_t os_len = 0;
    char* start = nullptr;
    size_t len = 0;
    bool writable = false;  // the Write state; false: the Read state
};

struct PyMmap {
    static const ObjectVTable vtable;
    std::atomic<bool> closed{false};
    RawMutex mu;
    MapState map;  // under mu
    std::atomic<int32_t> fd{-1};
    int64_t offset = 0;
    std::atomic<uint32_t> size{0};
    std::atomic<uint32_t> pos{0};
    std::atomic<uint32_t> exports{0};
    AccessMode access = AccessMode::Default;
    bool trackfd = true;
    bool anonymous = false;
    bool anon_shared = false;  // an anonymous map other processes may share

    PyMmap() = default;
    PyMmap(const PyMmap&) = delete;
    ~PyMmap();
};

// The mutex held over the mapping for the life of the record.
class MapHold {
public:
    explicit MapHold(PyMmap* m) : m_(m) { m_->mu.lock(); }
    ~MapHold() { m_->mu.unlock(); }
    MapHold(const MapHold&) = delete;
    MapHold& operator=(const MapHold&) = delete;
    bool open() const { return m_->map.base != nullptr; }
    MapState& map() const { return m_->map; }

private:
    PyMmap* m_;
};

// The class mmap.mmap (built once per process).
ObjectHeader* mmap_class();

// The payload of an mmap.mmap instance, or the downcast TypeError.
CallResult<PyMmap*> mmap_self(VirtualMachine& vm, ObjectHeader* o);

// ValueError "mmap closed or invalid".
PyErr mmap_closed_error(VirtualMachine& vm);
// TypeError "mmap can't modify a readonly memory map.".
PyErr mmap_readonly_error(VirtualMachine& vm);

// An int instance (no __index__) as a signed 32-bit value: the downcast
// TypeError, or OverflowError beyond 32 bits.
CallResult<int32_t> mmap_i32_arg(VirtualMachine& vm, ObjectHeader* o);

// The operating system's page size, read once.
size_t mmap_page_size();

// Unmaps the state (nothing when there is none) and empties it.
void mmap_unmap(MapState& s);

// close() and __exit__: None, or BufferError while views are exported.
ObjResult mmap_close_map(VirtualMachine& vm, PyMmap* m);

// The methods of the class (mmap_methods.cpp).
extern const struct PyMethodDef kMmapMethods[];
extern const uint32_t kMmapMethodCount;

}  // namespace dz
