// Buffer views: creation, sharing, release, contiguity and item copying.
#include "types/bytes/buffer.h"

#include <fmt/format.h>

#include <cstring>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"

namespace dz {

// Describes n bytes as one dimension with stride 1, starting at the beginning of the data.
BufferDescriptor BufferDescriptor::simple(size_t n, bool readonly) {
    BufferDescriptor d;
    d.len = n;
    d.readonly = readonly;
    d.dim_desc.push_back({n, 1, 0});
    return d;
}

// Takes over the references and the share of o without touching any counter. Clearing the fields
// of o keeps its destructor from giving them up a second time.
PyBuffer::PyBuffer(PyBuffer&& o) noexcept
    : obj(o.obj), desc(std::move(o.desc)), methods(o.methods), exp(o.exp),
      owns_share(o.owns_share.load(std::memory_order_relaxed)) {
    o.obj = nullptr;
    o.exp = nullptr;
    o.methods = nullptr;
    o.owns_share.store(false, std::memory_order_relaxed);
}

PyBuffer& PyBuffer::operator=(PyBuffer&& o) noexcept {
    // Without this test, self-assignment would release the view before moving from it.
    if (this != &o) {
        this->~PyBuffer();
        new (this) PyBuffer(std::move(o));
    }
    return *this;
}

// The order matters: releasing the share still needs obj and exp, so the export record and the
// object reference are dropped after it.
PyBuffer::~PyBuffer() {
    if (obj) buffer_release_share(*this);
    if (exp && exp->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete exp;
    exp = nullptr;
    xdecref(obj);
    obj = nullptr;
}

// Returns false before asking for the bytes when the layout is not contiguous. On success the view
// points into memory of the object, not a copy.
bool PyBuffer::contiguous_bytes(std::string_view& out) const {
    if (!is_c_contiguous(desc)) return false;
    std::string_view all = methods->obj_bytes(*this);
    out = all.substr(desc.offset, desc.len);
    return true;
}

void PyBuffer::end_borrow() const {
    if (methods && methods->end_borrow) methods->end_borrow(*this);
}

void buffer_view_new(PyBuffer& out, ObjectHeader* obj, BufferDescriptor desc,
                     const BufferMethods* methods) {
    // Assigning an empty view first releases whatever out held.
    out = PyBuffer();
    incref(obj);
    out.obj = obj;
    out.desc = std::move(desc);
    out.methods = methods;
    out.exp = new BufferExport();
    out.owns_share.store(true, std::memory_order_relaxed);
    if (methods->retain) methods->retain(out);
}

// The copy keeps the object and the export record alive but holds no share, so destroying it never
// triggers the release hooks. src must hold a live export and must not be out itself, which is
// cleared first.
void buffer_view_borrow_copy(const PyBuffer& src, PyBuffer& out) {
    out = PyBuffer();
    src.exp->refs.fetch_add(1, std::memory_order_relaxed);
    incref(src.obj);
    out.obj = src.obj;
    out.desc = src.desc;
    out.methods = src.methods;
    out.exp = src.exp;
}

// Unlike a borrowed copy, a clone counts as a share and delays the release until it is given up
// too.
void buffer_clone(const PyBuffer& src, PyBuffer& out) {
    buffer_view_borrow_copy(src, out);
    src.exp->shares.fetch_add(1, std::memory_order_relaxed);
    out.owns_share.store(true, std::memory_order_relaxed);
}

void buffer_release_share(PyBuffer& view) {
    // The exchange lets one caller through, so an explicit release followed by the destructor
    // gives up the share once.
    if (!view.owns_share.exchange(false, std::memory_order_acq_rel)) return;
    buffer_export_release_one(view);
}

void buffer_export_release_one(const PyBuffer& view) {
    if (view.exp->shares.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Cloning a borrowed copy can raise shares from zero again; this flag keeps the hooks to a
    // single run even then.
    if (view.exp->released.exchange(true, std::memory_order_acq_rel)) return;
    if (slot_get(type_of(view.obj)->slots.releasebuffer_is_python)) buffer_call_python_release(view);
    if (view.methods->release) view.methods->release(view);
}

namespace {
// Walks from the fastest-varying dimension outwards, the last one for C order and the first for
// Fortran order. With item size 4 and shape 2 by 3, C order expects strides 4 and then 12.
bool contiguous_walk(const BufferDescriptor& d, bool reverse) {
    if (d.len == 0) return true;
    ptrdiff_t expected = ptrdiff_t(d.itemsize);
    size_t n = d.dim_desc.size();
    for (size_t k = 0; k < n; ++k) {
        const BufferDim& dim = d.dim_desc[reverse ? n - 1 - k : k];
        // The stride of a dimension with at most one item is never used to step, so any value is
        // accepted.
        if (dim.shape > 1 && dim.stride != expected) return false;
        expected *= ptrdiff_t(dim.shape);
    }
    return true;
}

// Copies items in C order whatever the memory layout, one recursion level per dimension. Positions
// are signed so that strides may be negative: shape 3, stride -1, item size 1 and offset 2 copy
// bytes 2, 1, 0.
void append_items(const BufferDescriptor& d, const char* base, size_t dim, ptrdiff_t pos,
                  std::string& out) {
    if (dim == d.dim_desc.size()) {
        out.append(base + pos, d.itemsize);
        return;
    }
    const BufferDim& dd = d.dim_desc[dim];
    for (size_t i = 0; i < dd.shape; ++i) {
        ptrdiff_t p = pos + ptrdiff_t(i) * dd.stride;
        append_items(d, base, dim + 1, p, out);
    }
}
}  // namespace

bool is_c_contiguous(const BufferDescriptor& d) { return contiguous_walk(d, true); }
bool is_f_contiguous(const BufferDescriptor& d) { return contiguous_walk(d, false); }

PyErr new_buffer_error(VirtualMachine& vm, std::string_view msg) {
    return new_exception_msg(vm, vm.ctx->exc_BufferError, msg);
}

VoidResult get_buffer(VirtualMachine& vm, ObjectHeader* obj, int flags, PyBuffer& out) {
    // Only these exact values are refused; combined with other flags they go on to the type.
    if (flags == pybuf::READ || flags == pybuf::WRITE)
        return new_system_error(vm, "bad argument to internal function");
    GetBufferFunc f = slot_get(type_of(obj)->slots.bf_getbuffer);
    if (!f)
        return new_type_error(vm, fmt::format("a bytes-like object is required, not '{}'",
                                              type_short_name(obj->type_obj())));
    return f(vm, obj, &out, flags);
}

VoidResult get_contiguous_buffer(VirtualMachine& vm, ObjectHeader* obj, int flags, PyBuffer& out) {
    DZ_CHECK(get_buffer(vm, obj, flags, out));
    if (!is_c_contiguous(out.desc)) {
        // Drops the view just acquired, so the caller gets the error without a live export.
        out = PyBuffer();
        return new_buffer_error(vm, "non-contiguous buffer is not a bytes-like object");
    }
    return {};
}

void append_buffer_bytes(const PyBuffer& view, std::string& out) {
    std::string_view all = view.methods->obj_bytes(view);
    if (is_c_contiguous(view.desc)) {
        out.append(all.substr(view.desc.offset, view.desc.len));
    } else {
        append_items(view.desc, all.data(), 0, ptrdiff_t(view.desc.offset), out);
    }
    // Comes after the copying, since the bytes are read directly from the object until then.
    view.end_borrow();
}

}  // namespace dz
