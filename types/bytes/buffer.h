// Buffer views: how an object lends its bytes to a consumer.
//
// A PyBuffer names the exporting object, describes its bytes as an
// n-dimensional array of fixed-size items, and holds one share of an export
// for as long as it lives. All views of one export share a BufferExport
// record; the exporter's `retain` runs once when the export is created and
// its `release` once when the last share ends.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object/result.h"

namespace dz {

namespace pybuf {
constexpr int SIMPLE = 0;
constexpr int WRITABLE = 0x1;
constexpr int FORMAT = 0x4;
constexpr int ND = 0x8;
constexpr int STRIDES = 0x18;
constexpr int C_CONTIGUOUS = 0x38;
constexpr int F_CONTIGUOUS = 0x58;
constexpr int ANY_CONTIGUOUS = 0x98;
constexpr int INDIRECT = 0x118;
constexpr int FULL_RO = 0x11C;
constexpr int READ = 0x100;
constexpr int WRITE = 0x200;
}  // namespace pybuf

struct BufferDim {
    size_t shape;
    ptrdiff_t stride;
    ptrdiff_t suboffset;
};

struct BufferDescriptor {
    size_t len = 0;
    size_t offset = 0;
    bool readonly = true;
    size_t itemsize = 1;
    std::string format = "B";
    std::vector<BufferDim> dim_desc;

    // The descriptor of `n` plain bytes.
    static BufferDescriptor simple(size_t n, bool readonly);
};

struct PyBuffer;

// The exporter's operations for its views.
struct BufferMethods {
    // The exporter's whole storage for reading. `end_borrow`, when set, is
    // called once the consumer is done (a held lock, for exporters whose
    // storage can change).
    std::string_view (*obj_bytes)(const PyBuffer& view);
    char* (*obj_bytes_mut)(const PyBuffer& view, size_t* len);
    void (*end_borrow)(const PyBuffer& view);
    void (*release)(const PyBuffer& view);
    void (*retain)(const PyBuffer& view);
};

struct BufferExport {
    std::atomic<uint32_t> shares{1};
    std::atomic<bool> released{false};
    std::atomic<uint32_t> refs{1};  // views referring to this record
};

// One view. Move-only; dropping it releases its share.
struct PyBuffer {
    ObjectHeader* obj = nullptr;  // owned
    BufferDescriptor desc;
    const BufferMethods* methods = nullptr;
    BufferExport* exp = nullptr;  // counted
    std::atomic<bool> owns_share{false};

    PyBuffer() = default;
    PyBuffer(PyBuffer&& o) noexcept;
    PyBuffer& operator=(PyBuffer&& o) noexcept;
    PyBuffer(const PyBuffer&) = delete;
    ~PyBuffer();

    bool empty() const { return obj == nullptr; }
    // The view's bytes when it is row-major contiguous (the borrow must be
    // ended with end_borrow()).
    bool contiguous_bytes(std::string_view& out) const;
    void end_borrow() const;
};

// A new export over `obj` (a reference is taken); calls `retain` once.
void buffer_view_new(PyBuffer& out, ObjectHeader* obj, BufferDescriptor desc,
                     const BufferMethods* methods);
// Another holder of the same export (one more share).
void buffer_clone(const PyBuffer& src, PyBuffer& out);
// A copy of the view that holds no share: releasing or dropping it never
// ends the export.
void buffer_view_borrow_copy(const PyBuffer& src, PyBuffer& out);
// Releases this view's share (at most once); the last share calls `release`.
void buffer_release_share(PyBuffer& view);
// Drops one share of the view's export whatever the view holds (for exporters
// that forward to an inner view); the last share calls `release`.
void buffer_export_release_one(const PyBuffer& view);
// Hands the view to the exporter's Python-level __release_buffer__ (defined
// with memoryview, which builds the argument).
void buffer_call_python_release(const PyBuffer& view);

bool is_c_contiguous(const BufferDescriptor& d);
bool is_f_contiguous(const BufferDescriptor& d);

// Acquires a view through the class's buffer slot.
VoidResult get_buffer(VirtualMachine& vm, ObjectHeader* obj, int flags, PyBuffer& out);
// get_buffer, then BufferError "non-contiguous buffer is not a bytes-like
// object" for a view that is not row-major contiguous.
VoidResult get_contiguous_buffer(VirtualMachine& vm, ObjectHeader* obj, int flags, PyBuffer& out);
// Appends the view's items in logical (row-major) order.
void append_buffer_bytes(const PyBuffer& view, std::string& out);

PyErr new_buffer_error(VirtualMachine& vm, std::string_view msg);

}  // namespace dz
