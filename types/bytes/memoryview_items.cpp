// memoryview item access: length, subscription by integer, slice, tuple and
// Ellipsis, item and slice assignment through the element codecs, and the
// byte-vector exporter that overlapping slice copies go through.
#include <fmt/format.h>

#include <cstring>

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/class_create.h"
#include "runtime/types/type.h"
#include "types/bytes/memoryview.h"
#include "types/containers/slice.h"
#include "types/numbers/int.h"

namespace dz {

// Reads and writes parts of a memoryview by key. A key is sorted into index, tuple or slice. The
// first two become a byte position that is unpacked or packed through the format codec, while a
// slice becomes a new descriptor, used either for a sub-view or as the target of a copy.
// Conversions can run Python code, so release is checked again after them and before storage is
// touched. When source and target of a slice assignment share an exporter, the source first goes
// into a PyVecBuffer, whose mutex stays locked between obtaining its bytes and ending the borrow.
DZ_DEFINE_PAYLOAD(PyVecBuffer, nullptr, nullptr);

namespace {

PyErr outside_storage(VirtualMachine& vm) {
    return new_system_error(vm, "memoryview outside its exporter's storage");
}

// ---- the byte-vector exporter -------------------------------------------------------------------

PyVecBuffer& vec_of(const PyBuffer& v) { return *payload_unchecked<PyVecBuffer>(v.obj); }
// Returns with mu still locked, so that the bytes stay put while the caller uses them. Each call
// here or to vec_obj_bytes_mut must be matched by one vec_end_borrow.
std::string_view vec_obj_bytes(const PyBuffer& v) {
    PyVecBuffer& p = vec_of(v);
    p.mu.lock();
    return p.data;
}
char* vec_obj_bytes_mut(const PyBuffer& v, size_t* len) {
    PyVecBuffer& p = vec_of(v);
    p.mu.lock();
    *len = p.data.size();
    return p.data.data();
}
void vec_end_borrow(const PyBuffer& v) { vec_of(v).mu.unlock(); }
// The two null entries are the release and retain hooks. This exporter keeps no count of its
// exports, so it has nothing to do in them.
const BufferMethods kVecBufferMethods = {&vec_obj_bytes, &vec_obj_bytes_mut, &vec_end_borrow,
                                         nullptr, nullptr};

// The exporter is never reachable from Python code, so it needs no class
// of its own: it is an instance of object with this payload.
ObjectHeader* vec_buffer_class(VirtualMachine& vm) { return vm.ctx->object_type; }

}  // namespace

// Takes over data and returns an owned reference. The payload is filled without locking mu because
// no one else can reach the object yet.
OwnedRef new_vec_buffer(VirtualMachine& vm, std::string data) {
    OwnedRef o = alloc_emplace<PyVecBuffer>(OwnedRef::borrow(vec_buffer_class(vm)));
    payload_unchecked<PyVecBuffer>(o.get())->data = std::move(data);
    return o;
}

// ---- single items ----------------------------------------------------------------------------

ObjResult memoryview_item_at(VirtualMachine& vm, PyMemoryView& m, size_t pos) {
    DZ_CHECK(memoryview_check_released(vm, m));
    StorageRead r(m.buffer);
    const char* p = r.at(pos, m.format_spec.size);
    if (!p) return outside_storage(vm);
    return format_spec_unpack_item(m.format_spec, p);
}

// Packs the value into a temporary string and copies that into the storage only once it is
// complete. A value that does not fit the format therefore leaves the memory as it was.
VoidResult memoryview_pack_at(VirtualMachine& vm, PyMemoryView& m, size_t pos, ObjectHeader* value) {
    std::string packed;
    ObjectHeader* args[1] = {value};
    PackStatus st = format_spec_pack_new(vm, m.format_spec, args, 1, packed);
    if (!st.ok()) {
        if (st.kind == pack_kind::Type)
            return new_type_error(vm, fmt::format("memoryview: invalid type for format '{}'",
                                                  m.desc.format));
        if (st.kind == pack_kind::Range)
            return new_value_error(vm, fmt::format("memoryview: invalid value for format '{}'",
                                                   m.desc.format));
        // Other failures carry their own exception, which is passed on unchanged.
        return PyErr(std::move(st.exc));
    }
    // Checked after packing, because converting the value may have released the view. The write
    // borrow is also opened only now, so it is not held during the conversion.
    DZ_CHECK(memoryview_check_released(vm, m));
    StorageWrite w(m.buffer);
    char* p = w.at(pos, packed.size());
    if (!p) return outside_storage(vm);
    std::memcpy(p, packed.data(), packed.size());
    return {};
}

// Counts the items of the first dimension, not bytes: a 2x3 view has length 2.
CallResult<int64_t> memoryview_length(VirtualMachine& vm, PyMemoryView& m) {
    DZ_CHECK(memoryview_check_released(vm, m));
    if (m.desc.dim_desc.empty()) return new_type_error(vm, "0-dim memory has no length");
    return int64_t(m.desc.dim_desc[0].shape);
}

namespace {

// The byte position of index i in dimension k (1-based in the message).
CallResult<size_t> dim_position(VirtualMachine& vm, const BufferDim& dim, int64_t i, size_t k) {
    int64_t n = int64_t(dim.shape);
    if (i < 0) i += n;
    if (i < 0 || i >= n)
        return new_index_error(vm, fmt::format("index out of bounds on dimension {}", k));
    return size_t(ptrdiff_t(dim.suboffset) + ptrdiff_t(i) * dim.stride);
}

}  // namespace

// Serves one-dimensional views only. A zero-dimensional view gets the same error as one with
// several dimensions, since neither has items that a single index can name.
ObjResult memoryview_index_item(VirtualMachine& vm, PyMemoryView& m, int64_t index) {
    DZ_CHECK(memoryview_check_released(vm, m));
    if (m.desc.dim_desc.size() != 1)
        return new_not_implemented_error(vm, "multi-dimensional sub-views are not implemented");
    DZ_TRY(size_t off, dim_position(vm, m.desc.dim_desc[0], index, 1));
    return memoryview_item_at(vm, m, m.desc.offset + off);
}

namespace {

enum class KeyKind { Index, Slice, Tuple };

// index is meaningful for KeyKind::Index and indices for KeyKind::Tuple. A slice stores nothing
// here, so callers go back to the original key object for its bounds.
struct MvKey {
    KeyKind kind;
    int64_t index = 0;
    std::vector<int64_t> indices;
};

// The value passes through a 32-bit integer, so a larger index fails here before any bounds check.
CallResult<int64_t> machine_index(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef i, to_index_int(vm, o));
    DZ_TRY(int32_t v, int_to_ssize(vm, int_value(i.get())));
    return int64_t(v);
}

bool has_index_slot(ObjectHeader* o) {
    return slot_get(type_of(o)->slots.as_number.nb_index) != nullptr;
}

// Decides what the key means without looking at the view, which leaves checks of dimensions to the
// callers. An empty tuple counts as an index tuple with no entries, because all_index starts out
// true.
CallResult<MvKey> classify_key(VirtualMachine& vm, ObjectHeader* key) {
    MvKey k{KeyKind::Index};
    if (has_index_slot(key)) {
        DZ_TRY(k.index, machine_index(vm, key));
        return k;
    }
    if (is_slice(key)) {
        k.kind = KeyKind::Slice;
        return k;
    }
    if (is_tuple(key)) {
        size_t n = tuple_len(key);
        // The first pass only inspects the element types. A mixed tuple such as (1, slice) is thus
        // refused before any element is converted.
        bool all_index = true, all_slice = true;
        for (size_t i = 0; i < n; ++i) {
            all_index &= has_index_slot(tuple_item(key, i));
            all_slice &= is_slice(tuple_item(key, i));
        }
        if (all_index) {
            k.kind = KeyKind::Tuple;
            for (size_t i = 0; i < n; ++i) {
                DZ_TRY(int64_t v, machine_index(vm, tuple_item(key, i)));
                k.indices.push_back(v);
            }
            return k;
        }
        if (all_slice)
            return new_not_implemented_error(vm, "multi-dimensional slicing is not implemented");
    }
    return new_type_error(vm, "memoryview: invalid slice key");
}

// Adds one offset per dimension to the view's offset. With strides 12 and 4 and shape (2, 3), the
// key (1, -1) gives 12 + 8 = 20 bytes past the offset. Too few indices would name a sub-view and
// too many name nothing, hence the two different errors.
CallResult<size_t> tuple_position(VirtualMachine& vm, const PyMemoryView& m,
                                  const std::vector<int64_t>& idx) {
    size_t d = m.desc.dim_desc.size();
    if (idx.size() < d) return new_not_implemented_error(vm, "sub-views are not implemented");
    if (idx.size() > d)
        return new_type_error(vm, fmt::format("cannot index {}-dimension view with {}-element tuple",
                                              d, idx.size()));
    size_t pos = m.desc.offset;
    for (size_t k = 0; k < d; ++k) {
        DZ_TRY(size_t off, dim_position(vm, m.desc.dim_desc[k], idx[k], k + 1));
        pos += off;
    }
    return pos;
}

// The view cut by the slice in its first dimension.
VoidResult sliced_desc(VirtualMachine& vm, const BufferDescriptor& src, ObjectHeader* slice,
                       BufferDescriptor& out) {
    // The bounds are converted before src is copied, so out shows the view as it stands after that
    // conversion. src needs at least one dimension, which the callers have checked.
    DZ_TRY(SeqKey parts, slice_machine_parts(vm, slice));
    out = src;
    BufferDim& d0 = out.dim_desc[0];
    SliceIndices s = slice_adjust_indices(parts.start, parts.stop, parts.step, int64_t(d0.shape));
    // An empty slice keeps the old offset, as it has no first item to point to.
    int64_t start = s.count > 0 ? s.first() : 0;
    // For six one-byte items and the slice 1:6:2, the offset grows by 1, the shape becomes 3 and
    // the stride becomes 2, which reaches bytes 1, 3 and 5.
    out.offset = size_t(ptrdiff_t(out.offset) + d0.stride * ptrdiff_t(start));
    d0.shape = size_t(s.count);
    d0.stride = d0.stride * ptrdiff_t(s.step);
    // The length is recomputed over every dimension, because it counts the bytes of the selected
    // items and not the span they cover.
    size_t len = out.itemsize;
    for (const BufferDim& d : out.dim_desc) len *= d.shape;
    out.len = len;
    return {};
}

ObjResult memoryview_sq_item(VirtualMachine& vm, ObjectHeader* o, int64_t i) {
    PyMemoryView* m = as_memoryview(o);
    if (!m) return unexpected_payload_error(vm, "__getitem__");
    return memoryview_index_item(vm, *m, i);
}

CallResult<int64_t> memoryview_len(VirtualMachine& vm, ObjectHeader* o) {
    PyMemoryView* m = as_memoryview(o);
    if (!m) return unexpected_payload_error(vm, "__len__");
    return memoryview_length(vm, *m);
}

// Index and tuple keys produce an unpacked item. A slice produces a new view over the same buffer
// and copies no bytes.
ObjResult memoryview_subscript(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key) {
    PyMemoryView* m = as_memoryview(o);
    if (!m) return unexpected_payload_error(vm, "__getitem__");
    DZ_CHECK(memoryview_check_released(vm, *m));
    if (m->desc.dim_desc.empty()) {
        // With no dimensions to select from, an Ellipsis returns the view object itself and an
        // empty tuple returns its single item.
        if (key == vm.ctx->ellipsis_value) return OwnedRef::borrow(o);
        if (is_tuple(key) && tuple_len(key) == 0) return memoryview_item_at(vm, *m, m->desc.offset);
        return new_type_error(vm, "invalid indexing of 0-dim memory");
    }
    DZ_TRY(MvKey k, classify_key(vm, key));
    switch (k.kind) {
        case KeyKind::Index:
            return memoryview_index_item(vm, *m, k.index);
        case KeyKind::Tuple: {
            DZ_TRY(size_t pos, tuple_position(vm, *m, k.indices));
            return memoryview_item_at(vm, *m, pos);
        }
        case KeyKind::Slice:
            break;
    }
    // Only slicing creates a further view, so only this path refuses a restricted one. Reading
    // single items stays allowed.
    DZ_CHECK(memoryview_check_restricted(vm, *m));
    BufferDescriptor d;
    DZ_CHECK(sliced_desc(vm, m->desc, key, d));
    // Converting the slice bounds may have released the view, so this is checked again before a
    // new view is made from it.
    DZ_CHECK(memoryview_check_released(vm, *m));
    PyMemoryView v;
    memoryview_new_view(*m, v);
    // memoryview_new_view starts the sub-view from m, and the sliced descriptor then replaces the
    // one it has.
    v.desc = std::move(d);
    return new_memoryview_object(vm, std::move(v));
}

bool same_structure(const BufferDescriptor& a, const BufferDescriptor& b) {
    if (a.itemsize != b.itemsize || a.format != b.format) return false;
    if (a.dim_desc.size() != b.dim_desc.size()) return false;
    for (size_t k = 0; k < a.dim_desc.size(); ++k) {
        if (a.dim_desc[k].shape != b.dim_desc[k].shape) return false;
        // After a dimension of 0 there are no items, so later dimensions cannot matter: shapes (0,
        // 3) and (0, 5) match.
        if (a.dim_desc[k].shape == 0) break;
    }
    return true;
}

// The first exporter below memoryviews, Python-level buffer wrappers and
// windows.
ObjectHeader* base_exporter(ObjectHeader* o) {
    for (;;) {
        if (PyMemoryView* m = as_memoryview(o)) {
            o = m->buffer.obj;
        } else if (PyBufferWrapper* w = payload_of<PyBufferWrapper>(o)) {
            o = w->view.obj;
        } else if (PyBufferWindow* w = payload_of<PyBufferWindow>(o)) {
            o = w->source.obj;
        } else {
            return o;
        }
    }
}

// Says nothing about the outer dimensions, whose rows may be spaced freely. It only establishes
// that one row can be copied as a block.
bool last_dim_contiguous(const BufferDescriptor& d) {
    if (d.dim_desc.empty()) return false;
    const BufferDim& last = d.dim_desc.back();
    return last.suboffset == 0 && last.stride == ptrdiff_t(d.itemsize);
}

// Copies the source view's items into the destination view, row by row
// when both are contiguous in their last dimension.
VoidResult copy_items(VirtualMachine& vm, const PyBuffer& dst_buf, const BufferDescriptor& dd,
                      const PyBuffer& src_buf, const BufferDescriptor& sd) {
    StorageWrite w(dst_buf);
    StorageRead r(src_buf);
    size_t item = dd.itemsize;
    if (!dd.dim_desc.empty() && last_dim_contiguous(dd) && last_dim_contiguous(sd)) {
        // Walk the outer dimensions and copy each innermost row at once.
        BufferDescriptor douter = dd, souter = sd;
        size_t row = dd.dim_desc.back().shape * item;
        // Shrinking the last dimension to 1 makes each walk stop once per row, at its first item.
        // A 4x10 view with itemsize 2 is then copied as four blocks of 20 bytes.
        douter.dim_desc.back().shape = 1;
        souter.dim_desc.back().shape = 1;
        for (RowMajorWalk a(douter), b(souter); !a.done(); a.next(), b.next()) {
            char* to = w.at(a.pos(), row);
            const char* from = r.at(b.pos(), row);
            if (!to || !from) return outside_storage(vm);
            std::memmove(to, from, row);
        }
        return {};
    }
    for (RowMajorWalk a(dd), b(sd); !a.done(); a.next(), b.next()) {
        char* to = w.at(a.pos(), item);
        const char* from = r.at(b.pos(), item);
        if (!to || !from) return outside_storage(vm);
        std::memmove(to, from, item);
    }
    return {};
}

// Works out the target range, obtains the source buffer and copies only if both have the same
// structure. A slice assignment therefore cannot change the size of the view.
VoidResult assign_slice(VirtualMachine& vm, PyMemoryView& m, ObjectHeader* key,
                        ObjectHeader* value) {
    if (m.desc.dim_desc.size() != 1)
        return new_not_implemented_error(vm, "sub-view are not implemented");
    BufferDescriptor dest;
    DZ_CHECK(sliced_desc(vm, m.desc, key, dest));
    auto differ = [&] {
        return new_value_error(vm,
                               "memoryview assignment: lvalue and rvalue have different structures");
    };
    PyBuffer src;
    // The source is only read, so a read-only exporter will do. The request can run a Python-level
    // __buffer__, so the target is checked for release right after it.
    DZ_CHECK(get_buffer(vm, value, pybuf::FULL_RO, src));
    DZ_CHECK(memoryview_check_released(vm, m));
    if (!same_structure(dest, src.desc)) return differ();
    // The test compares owners and not ranges, so two disjoint slices of one object also take the
    // copying path.
    if (base_exporter(m.buffer.obj) == base_exporter(src.obj)) {
        // Overlapping ranges: copy the source out first.
        std::string bytes;
        append_buffer_bytes(src, bytes);
        BufferDescriptor d = src.desc;
        d.offset = 0;
        ptrdiff_t stride = ptrdiff_t(d.itemsize);
        // append_buffer_bytes leaves the items packed, so the strides are rebuilt for a dense
        // layout from the innermost dimension outwards. Three 2-byte items that lay at stride 4
        // now lie at stride 2.
        for (size_t k = d.dim_desc.size(); k-- > 0;) {
            d.dim_desc[k].stride = stride;
            d.dim_desc[k].suboffset = 0;
            stride *= ptrdiff_t(d.dim_desc[k].shape);
        }
        OwnedRef vec = new_vec_buffer(vm, std::move(bytes));
        PyBuffer tmp;
        // tmp is declared after vec and so is destroyed before it. The bytes stay available until
        // the copy has finished.
        buffer_view_new(tmp, vec.get(), std::move(d), &kVecBufferMethods);
        return copy_items(vm, m.buffer, dest, tmp, tmp.desc);
    }
    return copy_items(vm, m.buffer, dest, src, src.desc);
}

VoidResult memoryview_ass_subscript(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key,
                                    ObjectHeader* value) {
    PyMemoryView* m = as_memoryview(o);
    if (!m) return unexpected_payload_error(vm, "__setitem__");
    DZ_CHECK(memoryview_check_released(vm, *m));
    // Tested before anything else about the request, so deleting from a read-only view reports the
    // read-only error. A null value is how a deletion arrives here.
    if (m->desc.readonly) return new_type_error(vm, "cannot modify read-only memory");
    if (!value) return new_type_error(vm, "cannot delete memory");
    if (m->desc.dim_desc.empty()) {
        if (key == vm.ctx->ellipsis_value || (is_tuple(key) && tuple_len(key) == 0))
            return memoryview_pack_at(vm, *m, m->desc.offset, value);
        return new_type_error(vm, "invalid indexing of 0-dim memory");
    }
    DZ_TRY(MvKey k, classify_key(vm, key));
    switch (k.kind) {
        case KeyKind::Index: {
            if (m->desc.dim_desc.size() != 1)
                return new_not_implemented_error(vm, "sub-views are not implemented");
            // The position is fixed before the value is converted, and memoryview_pack_at checks
            // for release again before it writes to that position.
            DZ_TRY(size_t off, dim_position(vm, m->desc.dim_desc[0], k.index, 1));
            return memoryview_pack_at(vm, *m, m->desc.offset + off, value);
        }
        case KeyKind::Tuple: {
            DZ_TRY(size_t pos, tuple_position(vm, *m, k.indices));
            return memoryview_pack_at(vm, *m, pos, value);
        }
        case KeyKind::Slice:
            break;
    }
    return assign_slice(vm, *m, key, value);
}

}  // namespace

// Both length slots share one function. The sequence slot receives a ready integer, while the
// mapping slots take any key object and classify it themselves.
void fill_memoryview_item_slots(TypeSlotRecord& r) {
    r.as_sequence.sq_length = &memoryview_len;
    r.as_sequence.sq_item = &memoryview_sq_item;
    r.as_mapping.mp_length = &memoryview_len;
    r.as_mapping.mp_subscript = &memoryview_subscript;
    r.as_mapping.mp_ass_subscript = &memoryview_ass_subscript;
}

}  // namespace dz
