// The bytearray type: a mutable byte vector under a reader-writer lock, with
// an atomic count of live buffer exports that blocks every change of size.
#pragma once
#include <atomic>
#include <string>
#include <string_view>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

struct TypeSlotRecord;

// The payload of a bytearray object. `data` holds the bytes; `cap` is the
// capacity a program sees (`__alloc__`), grown by the amortised rule (the
// largest of the required length, twice the old capacity, and 8) and never
// shrunk. `exports` rises under the shared lock when a view is made and is
// checked under the exclusive lock by every resizing operation, so the
// storage cannot move while a view of it is alive.
struct PyByteArray {
    static const ObjectVTable vtable;
    mutable RwLock lock;
    std::string data;
    size_t cap = 0;
    std::atomic<uint32_t> exports{0};

    PyByteArray() = default;
    explicit PyByteArray(std::string d) : data(std::move(d)), cap(data.size()) {}
    PyByteArray(PyByteArray&& o) noexcept : data(std::move(o.data)), cap(o.cap) {}
};

inline bool is_bytearray(ObjectHeader* o) { return has_payload<PyByteArray>(o); }

// A new exact bytearray around the vector.
OwnedRef new_bytearray(std::string data);

// A read of a bytearray's bytes under its shared lock (released on
// destruction).
class ByteArrayRead {
public:
    explicit ByteArrayRead(PyByteArray* p) : p_(p) { p_->lock.lock_shared(); }
    ~ByteArrayRead() { p_->lock.unlock_shared(); }
    ByteArrayRead(const ByteArrayRead&) = delete;
    ByteArrayRead& operator=(const ByteArrayRead&) = delete;
    std::string_view bytes() const { return p_->data; }

private:
    PyByteArray* p_;
};

// The receiver's bytes for reading: a bytes object's data without a lock,
// a bytearray's under its shared lock (held until destruction).
class ByteRead {
public:
    explicit ByteRead(ObjectHeader* o);
    ~ByteRead() {
        if (lock_) lock_->unlock_shared();
    }
    ByteRead(const ByteRead&) = delete;
    ByteRead& operator=(const ByteRead&) = delete;
    std::string_view bytes() const { return data_; }

private:
    std::string_view data_;
    RwLock* lock_ = nullptr;
};

// A copy of a bytearray's bytes taken under its shared lock.
std::string bytearray_copy(ObjectHeader* o);

// The repr text "<name>(b'...')" of a byte range, or OverflowError.
CallResult<std::string> bytearray_repr_text(VirtualMachine& vm, std::string_view name,
                                            std::string_view bytes);

// In-place repetition (`*=`), also used by extend(self).
VoidResult bytearray_repeat_in_place(VirtualMachine& vm, ObjectHeader* self, int64_t n);

// A slice-assignment value (or a bytearray() source object) as bytes.
CallResult<std::string> collect_assigned_bytes(VirtualMachine& vm, ObjectHeader* value);

void fill_bytearray_slots(TypeSlotRecord& r);

}  // namespace dz
