// memoryview: the Python-visible holder of one buffer view, and the
// auxiliary exporters the buffer layer uses (the wrapper of Python-level
// __buffer__ results, the window lent to __release_buffer__, the byte-vector
// exporter of overlapping slice copies).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/element_codec.h"
#include "types/containers/seq_common.h"

namespace dz {

struct FuncArgs;
struct PyMethodDef;

struct PyMemoryView {
    static const ObjectVTable vtable;
    PyBuffer buffer;  // holds one share of the export while live
    std::atomic<bool> released{false};
    std::atomic<bool> restricted{false};
    FormatSpec format_spec;
    BufferDescriptor desc;  // this view's own shape (after slicing or casting)
    std::atomic<int64_t> hash{-1};  // -1: not computed yet (never a valid hash)
    std::atomic<uint32_t> exports{0};
    PyMemoryView() = default;
    PyMemoryView(PyMemoryView&& o) noexcept;
};

struct PyMemoryViewIterator {
    static const ObjectVTable vtable;
    PositionIterState internal;
};

// The payload of the object through which a class with a Python-level
// __buffer__ exports.
struct PyBufferWrapper {
    static const ObjectVTable vtable;
    ObjectHeader* exporter = nullptr;  // owned
    RawMutex mu;
    ObjectHeader* returned_mv = nullptr;  // owned, under mu; taken when the last export ends
    PyBuffer view;                        // borrow copy of the memoryview's buffer
    std::atomic<uint32_t> exports{0};
    PyBufferWrapper() = default;
    PyBufferWrapper(PyBufferWrapper&&) = delete;
    ~PyBufferWrapper();
};

// A window holding one view without a share (lent to __release_buffer__).
struct PyBufferWindow {
    static const ObjectVTable vtable;
    PyBuffer source;
};

// An exporter owning a byte vector under a mutex.
struct PyVecBuffer {
    static const ObjectVTable vtable;
    RawMutex mu;
    std::string data;
};

// A borrow of an exporter's whole storage for reading, ended on destruction.
class StorageRead {
public:
    explicit StorageRead(const PyBuffer& b) : b_(b), all_(b.methods->obj_bytes(b)) {}
    ~StorageRead() { b_.end_borrow(); }
    StorageRead(const StorageRead&) = delete;
    std::string_view all() const { return all_; }
    // The n bytes at pos, or null when they lie outside the storage.
    const char* at(size_t pos, size_t n) const {
        return pos <= all_.size() && n <= all_.size() - pos ? all_.data() + pos : nullptr;
    }

private:
    const PyBuffer& b_;
    std::string_view all_;
};

// The same for writing (null storage for a read-only exporter).
class StorageWrite {
public:
    explicit StorageWrite(const PyBuffer& b) : b_(b), p_(b.methods->obj_bytes_mut(b, &len_)) {}
    ~StorageWrite() { b_.end_borrow(); }
    StorageWrite(const StorageWrite&) = delete;
    char* at(size_t pos, size_t n) const {
        return p_ && pos <= len_ && n <= len_ - pos ? p_ + pos : nullptr;
    }

private:
    const PyBuffer& b_;
    size_t len_ = 0;
    char* p_;
};

// The byte positions of a view's items in row-major order.
class RowMajorWalk {
public:
    explicit RowMajorWalk(const BufferDescriptor& d) : d_(d), idx_(d.dim_desc.size(), 0) {
        ptrdiff_t p = ptrdiff_t(d.offset);
        for (const BufferDim& dim : d.dim_desc) {
            p += dim.suboffset;
            if (dim.shape == 0) done_ = true;
        }
        pos_ = p;
    }
    bool done() const { return done_; }
    size_t pos() const { return size_t(pos_); }
    void next() {
        for (size_t k = idx_.size(); k-- > 0;) {
            const BufferDim& dim = d_.dim_desc[k];
            if (++idx_[k] < dim.shape) {
                pos_ += dim.stride;
                return;
            }
            pos_ -= ptrdiff_t(idx_[k] - 1) * dim.stride;
            idx_[k] = 0;
        }
        done_ = true;
    }

private:
    const BufferDescriptor& d_;
    std::vector<size_t> idx_;
    ptrdiff_t pos_ = 0;
    bool done_ = false;
};

// ---- memoryview objects ----------------------------------------------------------------------

inline PyMemoryView* as_memoryview(ObjectHeader* o) { return payload_of<PyMemoryView>(o); }

// The payload over `view` (taken): its format parsed, its descriptor copied.
// A format that does not parse releases the view and gives struct.error.
VoidResult memoryview_from_buffer(VirtualMachine& vm, PyBuffer view, PyMemoryView& out);
// memoryview(object) with request flags (a memoryview gives a new view of
// itself, the flags unused).
VoidResult memoryview_from_object(VirtualMachine& vm, ObjectHeader* obj, int flags,
                                  PyMemoryView& out);
// A new view of the same export (one more share).
void memoryview_new_view(const PyMemoryView& src, PyMemoryView& out);
// A memoryview object of the memoryview class around the payload.
OwnedRef new_memoryview_object(VirtualMachine& vm, PyMemoryView&& payload);
// memoryview(obj) as an object.
ObjResult memoryview_of(VirtualMachine& vm, ObjectHeader* obj);

VoidResult memoryview_check_released(VirtualMachine& vm, const PyMemoryView& m);
VoidResult memoryview_check_restricted(VirtualMachine& vm, const PyMemoryView& m);
// Marks the memoryview released and releases its share, once.
void memoryview_release(PyMemoryView& m);

// ---- item access (memoryview_items.cpp) ------------------------------------------------------

// The item at a byte position of the storage.
ObjResult memoryview_item_at(VirtualMachine& vm, PyMemoryView& m, size_t pos);
VoidResult memoryview_pack_at(VirtualMachine& vm, PyMemoryView& m, size_t pos, ObjectHeader* value);
// The integer-index path (one-dimensional views only).
ObjResult memoryview_index_item(VirtualMachine& vm, PyMemoryView& m, int64_t index);
CallResult<int64_t> memoryview_length(VirtualMachine& vm, PyMemoryView& m);
// A VecBuffer object owning `data`.
OwnedRef new_vec_buffer(VirtualMachine& vm, std::string data);
void fill_memoryview_item_slots(TypeSlotRecord& r);

// ---- whole-view conversions (memoryview_convert.cpp) ----------------------------------------

// The view's bytes in row-major order.
std::string memoryview_collect_bytes(const PyMemoryView& m);
extern const PyMethodDef kMemoryViewConvertMethods[];
extern const uint32_t kMemoryViewConvertMethodCount;

// ---- Python-level buffer export (memoryview_pybuffer.cpp) ------------------------------------

// The buffer slot of classes that define __buffer__ in Python.
VoidResult python_buffer_slot(VirtualMachine& vm, ObjectHeader* obj, PyBuffer* view, int flags);
// The descriptor a memoryview hands to a consumer for the request flags.
CallResult<BufferDescriptor> memoryview_export_desc(VirtualMachine& vm, const PyMemoryView& m,
                                                    int flags);
// True when the exporter is the window lent to __release_buffer__.
bool is_buffer_window(ObjectHeader* o);
// The instance whose __buffer__ made the exporter `o`, or null when `o` is
// no such wrapper.
ObjectHeader* buffer_wrapper_exporter(ObjectHeader* o);
// The slot wrappers __buffer__(flags) (around the class's buffer slot `f`)
// and __release_buffer__(view).
ObjResult buffer_slot_wrapper_call(VirtualMachine& vm, GetBufferFunc f, ObjectHeader* self,
                                   FuncArgs& args);
ObjResult release_buffer_wrapper_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args);

}  // namespace dz
