// memoryview objects: creation from exporters, views and other memoryviews,
// export of their own view, release and the context-manager protocol,
// hashing, equality, repr, iteration, pickling refusal and the properties.
#include "types/bytes/memoryview.h"

#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/containers/position_iter.h"
#include "types/numbers/int.h"
#include "types/text/str.h"

namespace dz {

namespace {

// Reports the exporter reference to the cycle collector. memoryview_clear leaves the pointer null
// once it has handed the reference over, hence the test.
void memoryview_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    PyMemoryView* m = payload_unchecked<PyMemoryView>(o);
    if (m->buffer.obj) visit(m->buffer.obj, ctx);
}

// Ends the share first (the exporter's release still sees its object),
// then hands the exporter reference over. A memoryview with live exports
// keeps its exporter: those views still read through it.
void memoryview_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    PyMemoryView* m = payload_unchecked<PyMemoryView>(o);
    if (m->exports.load(std::memory_order_acquire) != 0) return;
    // This must run while buffer.obj is still set: memoryview_release skips the share when the
    // pointer is null, so nulling it first would leave the exporter's share open.
    memoryview_release(*m);
    if (m->buffer.obj) out.push_back(std::exchange(m->buffer.obj, nullptr));
}

// The iterator's reference to the memoryview it walks lives in its position state, so the shared
// helper does the visiting.
void memiter_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    position_iter_traverse(payload_unchecked<PyMemoryViewIterator>(o)->internal, visit, ctx);
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyMemoryView, &memoryview_traverse, &memoryview_clear);
DZ_DEFINE_PAYLOAD(PyMemoryViewIterator, &memiter_traverse, nullptr);

// Atomics cannot be moved, so their values are loaded and stored into the new payload one by one.
// Relaxed order is enough while no other thread can reach the source, as with the local payloads
// that this code moves into new objects.
PyMemoryView::PyMemoryView(PyMemoryView&& o) noexcept
    : buffer(std::move(o.buffer)),
      released(o.released.load(std::memory_order_relaxed)),
      restricted(o.restricted.load(std::memory_order_relaxed)),
      format_spec(std::move(o.format_spec)),
      desc(std::move(o.desc)),
      hash(o.hash.load(std::memory_order_relaxed)),
      exports(o.exports.load(std::memory_order_relaxed)) {}

// ---- states ------------------------------------------------------------------------------------

VoidResult memoryview_check_released(VirtualMachine& vm, const PyMemoryView& m) {
    // The acquire load pairs with the exchange in memoryview_release. The test says nothing about
    // later: code that can run Python between this check and its use of the buffer has to test
    // again, as memoryview_equal does.
    if (m.released.load(std::memory_order_acquire))
        return new_value_error(vm, "operation forbidden on released memoryview object");
    return {};
}

// Guards the paths that derive another view: creation from a memoryview, toreadonly and export
// through the buffer slot. Reading properties or hashing does not pass through here.
VoidResult memoryview_check_restricted(VirtualMachine& vm, const PyMemoryView& m) {
    if (m.restricted.load(std::memory_order_acquire))
        return new_value_error(vm, "cannot create new view on restricted memoryview");
    return {};
}

// Safe to call repeatedly: the exchange lets one caller see false, and that caller alone gives the
// share back. buffer.obj stays set, so the reference to the exporter outlives the release until
// memoryview_clear takes it. Live exports are not tested here; release_checked and
// memoryview_clear do that beforehand.
void memoryview_release(PyMemoryView& m) {
    if (!m.released.exchange(true, std::memory_order_acq_rel) && m.buffer.obj)
        buffer_release_share(m.buffer);
}

// ---- creation ----------------------------------------------------------------------------------

VoidResult memoryview_from_buffer(VirtualMachine& vm, PyBuffer view, PyMemoryView& out) {
    // Parsing comes first so that a bad format leaves `out` untouched. The descriptor is copied
    // before the move below, because `view` may no longer hold its own afterwards.
    DZ_TRY(FormatSpec spec, parse_buffer_format(vm, view.desc.format));
    out.desc = view.desc;
    out.format_spec = std::move(spec);
    out.buffer = std::move(view);
    return {};
}

// The new view starts with the same window and format as `src`, but the release flag, export count
// and cached hash are not carried over: each memoryview is released and hashed on its own. Callers
// check `src` for released and restricted first.
void memoryview_new_view(const PyMemoryView& src, PyMemoryView& out) {
    buffer_clone(src.buffer, out.buffer);
    out.format_spec = src.format_spec;
    out.desc = src.desc;
}

// A memoryview source is copied view for view, so its current window is kept and `flags` plays no
// part. Any other object must fill the buffer slot; it is asked with `flags`, and the answer goes
// through memoryview_from_buffer to have its format parsed.
VoidResult memoryview_from_object(VirtualMachine& vm, ObjectHeader* obj, int flags,
                                  PyMemoryView& out) {
    if (PyMemoryView* m = as_memoryview(obj)) {
        DZ_CHECK(memoryview_check_released(vm, *m));
        DZ_CHECK(memoryview_check_restricted(vm, *m));
        memoryview_new_view(*m, out);
        return {};
    }
    if (!slot_get(type_of(obj)->slots.bf_getbuffer))
        return new_type_error(vm, fmt::format("memoryview: a bytes-like object is required, not '{}'",
                                              type_short_name(obj->type_obj())));
    PyBuffer view;
    DZ_CHECK(get_buffer(vm, obj, flags, view));
    return memoryview_from_buffer(vm, std::move(view), out);
}

OwnedRef new_memoryview_object(VirtualMachine& vm, PyMemoryView&& payload) {
    // The payload is complete before gc_track, so a collection that visits the object finds a
    // valid exporter pointer. The class is the exact memoryview type; memoryview_new allocates
    // subclass instances itself.
    OwnedRef o = alloc_instance(std::move(payload), OwnedRef::borrow(vm.ctx->memoryview_type));
    gc_track(o.get());
    return o;
}

ObjResult memoryview_of(VirtualMachine& vm, ObjectHeader* obj) {
    PyMemoryView m;
    // FULL_RO accepts strided and indirect layouts and does not demand write access. Whether the
    // result is writable follows from the descriptor the exporter returns, not from this request.
    DZ_CHECK(memoryview_from_object(vm, obj, pybuf::FULL_RO, m));
    return new_memoryview_object(vm, std::move(m));
}

// ---- export of a memoryview's own view -----------------------------------------------------------

namespace {

// The unchecked cast relies on memoryview_getbuffer, which pairs this method table with `o` only
// after as_memoryview has accepted it.
PyMemoryView& exporter_of(const PyBuffer& v) { return *payload_unchecked<PyMemoryView>(v.obj); }

// A view exported by a memoryview owns no storage. The request is passed to the methods of the
// memoryview's own buffer, so a chain of memoryviews is followed one level per call until an
// exporter with real storage answers.
std::string_view mv_obj_bytes(const PyBuffer& v) {
    const PyBuffer& inner = exporter_of(v).buffer;
    return inner.methods->obj_bytes(inner);
}
char* mv_obj_bytes_mut(const PyBuffer& v, size_t* len) {
    const PyBuffer& inner = exporter_of(v).buffer;
    return inner.methods->obj_bytes_mut(inner, len);
}
void mv_end_borrow(const PyBuffer& v) { exporter_of(v).buffer.end_borrow(); }
// One exported view counts twice: in `exports`, which makes release() on this memoryview fail, and
// in the shares of the underlying export, which keeps that export open. mv_release must undo both,
// or one of the two counts drifts.
void mv_retain(const PyBuffer& v) {
    PyMemoryView& m = exporter_of(v);
    m.exports.fetch_add(1, std::memory_order_acq_rel);
    m.buffer.exp->shares.fetch_add(1, std::memory_order_acq_rel);
}
void mv_release(const PyBuffer& v) {
    PyMemoryView& m = exporter_of(v);
    m.exports.fetch_sub(1, std::memory_order_acq_rel);
    buffer_export_release_one(m.buffer);
}

// The entries are positional and have to follow the member order of BufferMethods; note that
// release stands before retain.
const BufferMethods kMemoryViewBufferMethods = {&mv_obj_bytes, &mv_obj_bytes_mut, &mv_end_borrow,
                                                &mv_release, &mv_retain};

VoidResult memoryview_getbuffer(VirtualMachine& vm, ObjectHeader* o, PyBuffer* view, int flags) {
    PyMemoryView* m = as_memoryview(o);
    if (!m) return unexpected_payload_error(vm, "__buffer__");
    // READ and WRITE are the access modes for wrapping raw memory in the C API, not buffer
    // requests, so a call with exactly one of them is refused as a misuse.
    if (flags == pybuf::READ || flags == pybuf::WRITE)
        return new_system_error(vm, "bad argument to internal function");
    DZ_CHECK(memoryview_check_released(vm, *m));
    DZ_CHECK(memoryview_check_restricted(vm, *m));
    // The descriptor is adapted to the request before the view is built, so a refused request
    // leaves `*view` unfilled and no export behind.
    DZ_TRY(BufferDescriptor d, memoryview_export_desc(vm, *m, flags));
    buffer_view_new(*view, o, std::move(d), &kMemoryViewBufferMethods);
    return {};
}

}  // namespace

CallResult<BufferDescriptor> memoryview_export_desc(VirtualMachine& vm, const PyMemoryView& m,
                                                    int flags) {
    const BufferDescriptor& d = m.desc;
    // The buffer request flags are compound: STRIDES contains the ND bit, and the contiguity and
    // INDIRECT requests contain STRIDES. Testing for any common bit would take a plain ND request
    // for a STRIDES one, so the whole mask has to be present.
    auto all = [&](int bits) { return (flags & bits) == bits; };
    bool c = is_c_contiguous(d);
    if ((flags & pybuf::WRITABLE) && d.readonly)
        return new_buffer_error(vm, "memoryview: underlying buffer is not writable");
    if (all(pybuf::C_CONTIGUOUS) && !c)
        return new_buffer_error(vm, "memoryview: underlying buffer is not C-contiguous");
    if (all(pybuf::F_CONTIGUOUS) && !is_f_contiguous(d))
        return new_buffer_error(vm, "memoryview: underlying buffer is not Fortran contiguous");
    if (all(pybuf::ANY_CONTIGUOUS) && !c && !is_f_contiguous(d))
        return new_buffer_error(vm, "memoryview: underlying buffer is not contiguous");
    bool suboffsets = false;
    // A suboffset of 0 means that the dimension has no indirection. A consumer that did not ask
    // for INDIRECT would ignore the others and read the wrong addresses.
    for (const BufferDim& dim : d.dim_desc) suboffsets |= dim.suboffset != 0;
    if (!all(pybuf::INDIRECT) && suboffsets)
        return new_buffer_error(vm, "memoryview: underlying buffer requires suboffsets");
    // Without strides the consumer assumes packed row-major items, which holds only for a
    // C-contiguous view.
    if (!all(pybuf::STRIDES) && !c)
        return new_buffer_error(vm, "memoryview: underlying buffer is not C-contiguous");
    // A request without ND sees the memory as one flat run, which a format describing the original
    // items would contradict.
    if ((flags & pybuf::FORMAT) && !(flags & pybuf::ND))
        return new_buffer_error(vm,
                                "memoryview: cannot cast to unsigned bytes if the format flag is present");
    BufferDescriptor out = d;
    // Only the format text becomes "B"; itemsize keeps its value, and the shapes and strides below
    // are computed from it.
    if (!(flags & pybuf::FORMAT)) out.format.assign(1, 'B');
    if (!(flags & pybuf::ND)) {
        // The dimensions collapse into one that covers the same bytes: 40 bytes of 4-byte items
        // give shape 10 and stride 4, whatever the original shape was. An itemsize of 0 gives
        // shape 0 instead of a division by zero.
        size_t n = out.itemsize ? out.len / out.itemsize : 0;
        out.dim_desc.assign(1, BufferDim{n, ptrdiff_t(out.itemsize), 0});
    } else if (!all(pybuf::STRIDES)) {
        // Writes the packed strides from the last dimension to the first. Shape (2, 3) with
        // itemsize 4 gives the last dimension stride 4, then 4 * 3 = 12 for the first. The loop
        // tests k before lowering it, so the unsigned index stops at 0 and a view without
        // dimensions skips the body.
        ptrdiff_t stride = ptrdiff_t(out.itemsize);
        for (size_t k = out.dim_desc.size(); k-- > 0;) {
            out.dim_desc[k].stride = stride;
            out.dim_desc[k].suboffset = 0;
            stride *= ptrdiff_t(out.dim_desc[k].shape);
        }
    }
    return out;
}

namespace {

// ---- receivers ----------------------------------------------------------------------------------

CallResult<PyMemoryView*> mv_self(VirtualMachine& vm, ObjectHeader* self) {
    return downcast<PyMemoryView>(vm, self, vm.ctx->memoryview_type);
}

// ---- __new__ and the methods of this file --------------------------------------------------------

ObjResult memoryview_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("memoryview");
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef obj = b.pos_or_kw("object", true, 1);
    DZ_CHECK(b.finish());
    // The class is checked before the buffer is acquired, so a wrong class fails without touching
    // the exporter.
    DZ_CHECK(check_instance_class(vm, cls, vm.ctx->memoryview_type));
    PyMemoryView m;
    DZ_CHECK(memoryview_from_object(vm, obj.get(), pybuf::FULL_RO, m));
    if (cls == vm.ctx->memoryview_type) return new_memoryview_object(vm, std::move(m));
    // Only a subclass gets here; it receives an instance dict when its type flags ask for one,
    // which the exact type never does.
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef o = alloc_instance(std::move(m), OwnedRef::borrow(cls), std::move(dict));
    gc_track(o.get());
    return o;
}

// Refuses with BufferError while views exported from this one are alive, for instance "memoryview
// has 1 exported buffer" or "memoryview has 2 exported buffers". An already released view passes
// and the release below does nothing, so calling release() twice is no error.
VoidResult release_checked(VirtualMachine& vm, PyMemoryView& m) {
    uint32_t n = m.exports.load(std::memory_order_acquire);
    if (n != 0 && !m.released.load(std::memory_order_acquire))
        return new_buffer_error(vm, fmt::format("memoryview has {} exported buffer{}", n,
                                                n == 1 ? "" : "s"));
    memoryview_release(m);
    return {};
}

ObjResult m_release(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyMemoryView * m, mv_self(vm, self.get()));
    DZ_CHECK(release_checked(vm, *m));
    return none_object(vm);
}

ObjResult m_enter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyMemoryView * m, mv_self(vm, self.get()));
    // Entering needs a live view, while leaving does not: m_exit skips this check, so a with block
    // may call release() itself. The result is the same object, not a new view.
    DZ_CHECK(memoryview_check_released(vm, *m));
    return self;
}

ObjResult m_exit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, UINT32_MAX);
    OwnedRef self = b.required();
    // The exception details are accepted in any number and ignored. Returning None, which is
    // false, lets an exception raised in the with block go on.
    b.rest();
    DZ_CHECK(b.finish());
    DZ_TRY(PyMemoryView * m, mv_self(vm, self.get()));
    DZ_CHECK(release_checked(vm, *m));
    return none_object(vm);
}

ObjResult m_toreadonly(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyMemoryView * m, mv_self(vm, self.get()));
    DZ_CHECK(memoryview_check_released(vm, *m));
    DZ_CHECK(memoryview_check_restricted(vm, *m));
    PyMemoryView v;
    memoryview_new_view(*m, v);
    // Only the new view's descriptor changes; the original stays as writable as it was. Since
    // hashing and export both test desc.readonly, the result can pass the hash's read-only test
    // and refuses WRITABLE requests even over writable storage.
    v.desc.readonly = true;
    return new_memoryview_object(vm, std::move(v));
}

ObjResult m_from_flags(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    // The bound class is dropped: the result is an exact memoryview even when the method is called
    // through a subclass.
    b.required();  // the class
    OwnedRef obj = b.pos_or_kw("object", true, 1);
    OwnedRef flags = b.pos_or_kw("flags", true, 2);
    DZ_CHECK(b.finish());
    // The flags are converted before the object is asked for its buffer, so a bad flags value
    // leaves no buffer acquired.
    DZ_TRY(OwnedRef i, to_index_int(vm, flags.get()));
    DZ_TRY(int32_t f, int_to_native32(vm, int_value(i.get())));
    PyMemoryView m;
    DZ_CHECK(memoryview_from_object(vm, obj.get(), f, m));
    return new_memoryview_object(vm, std::move(m));
}

ObjResult m_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Binding first makes a call with wrong arguments report those; only a well-formed call
    // reaches the pickling refusal.
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    return new_type_error(vm, "cannot pickle 'memoryview' object");
}

ObjResult m_reduce_ex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, args, d));
    return new_type_error(vm, "cannot pickle 'memoryview' object");
}

ObjResult m_class_getitem(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, args, d));
    return make_generic_alias(vm, p.first.get(), p.second.get());
}

// ---- slots ----------------------------------------------------------------------------------------

const char* const kOpSymbols[] = {"<", "<=", "==", "!=", ">", ">="};

CallResult<int64_t> memoryview_hash(VirtualMachine& vm, ObjectHeader* o) {
    PyMemoryView* m = as_memoryview(o);
    if (!m) return unexpected_payload_error(vm, "__hash__");
    // -1 marks a hash not yet computed. The cache is read before the release check, so a view
    // hashed while alive keeps its hash after release and stays findable in a dict or set.
    int64_t cached = m->hash.load(std::memory_order_acquire);
    if (cached != -1) return cached;
    DZ_CHECK(memoryview_check_released(vm, *m));
    if (!m->desc.readonly) return new_value_error(vm, "cannot hash writable memoryview object");
    std::string_view f = m->desc.format;
    // The native prefix changes nothing for single bytes, so "@B" is treated as "B". Other formats
    // are refused because equality compares unpacked values: equal items of different formats can
    // have different bytes and so would hash differently.
    if (!f.empty() && f[0] == '@') f.remove_prefix(1);
    if (f != "B" && f != "b" && f != "c")
        return new_value_error(vm, "memoryview: hashing is restricted to formats 'B', 'b' or 'c'");
    if (!is_buffer_window(m->buffer.obj)) {
        // The exporter must be hashable too, but only its error matters here; the result is
        // computed from the bytes below. Hashing it may run Python code, and the raised export
        // count makes a release() from that code fail, so the buffer is still there afterwards.
        // The count is lowered before the error is returned, so both outcomes leave it balanced.
        m->exports.fetch_add(1, std::memory_order_acq_rel);
        CallResult<int64_t> h = object_hash(vm, m->buffer.obj);
        m->exports.fetch_sub(1, std::memory_order_acq_rel);
        if (h.is_err()) return h.take_err();
    }
    int64_t h;
    if (is_c_contiguous(m->desc)) {
        // `r` has to outlive the use of `p`, so the bytes are hashed inside this block without a
        // copy. A null pointer means that the window does not fit the storage.
        StorageRead r(m->buffer);
        const char* p = r.at(m->desc.offset, m->desc.len);
        if (!p) return new_system_error(vm, "memoryview outside its exporter's storage");
        std::string_view bytes(p, m->desc.len);
        h = bytes.empty() ? 0 : hash_bytes_keyed(bytes);
    } else {
        // Strided or indirect items do not lie in one run, so they are gathered into a temporary
        // string that is hashed by the same rule, with 0 for no bytes.
        std::string bytes = memoryview_collect_bytes(*m);
        h = bytes.empty() ? 0 : hash_bytes_keyed(bytes);
    }
    // -1 is reserved for "not computed", so a real hash of -1 becomes -2.
    if (h == -1) h = -2;
    int64_t expected = -1;
    // If another thread stored a hash first, the exchange fails and puts that value into
    // `expected`. Returning it gives both callers the same hash, even if the exporter's bytes
    // changed between the two computations.
    if (!m->hash.compare_exchange_strong(expected, h, std::memory_order_acq_rel)) return expected;
    return h;
}

// Items of two views compared pairwise in row-major order.
CallResult<bool> views_equal(VirtualMachine& vm, const PyBuffer& sa, const BufferDescriptor& da,
                             const FormatSpec& fa, const PyBuffer& sb, const BufferDescriptor& db,
                             const FormatSpec& fb) {
    if (da.dim_desc.size() != db.dim_desc.size()) return false;
    for (size_t k = 0; k < da.dim_desc.size(); ++k) {
        if (da.dim_desc[k].shape != db.dim_desc[k].shape) return false;
        // A zero dimension leaves both views without items, so later dimensions need not agree:
        // shapes (0, 3) and (0, 5) count as equal.
        if (da.dim_desc[k].shape == 0) break;
    }
    RowMajorWalk wa(da), wb(db);
    for (; !wa.done() && !wb.done(); wa.next(), wb.next()) {
        // Values are compared, not bytes: a 5 stored as "B" equals a 5 stored as "i", and records
        // of several values compare as tuples. Each block ends its StorageRead before the next one
        // starts, so two reads are not held together even when both views share an exporter, and
        // none is held during compare_truth.
        OwnedRef x, y;
        {
            StorageRead ra(sa);
            const char* p = ra.at(wa.pos(), fa.size);
            if (!p) return new_system_error(vm, "memoryview outside its exporter's storage");
            x = format_spec_unpack_item(fa, p);
        }
        {
            StorageRead rb(sb);
            const char* p = rb.at(wb.pos(), fb.size);
            if (!p) return new_system_error(vm, "memoryview outside its exporter's storage");
            y = format_spec_unpack_item(fb, p);
        }
        DZ_TRY(bool eq, compare_truth(vm, x.get(), y.get(), PyComparisonOp::Equal));
        if (!eq) return false;
    }
    return true;
}

CallResult<bool> memoryview_equal(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other) {
    // Identity comes before the release test, so a released view still equals itself, though it
    // equals nothing else. The payload is used below without a null test because
    // memoryview_richcompare has already checked `self`.
    if (self == other) return true;
    PyMemoryView* m = as_memoryview(self);
    if (m->released.load(std::memory_order_acquire)) return false;
    if (PyMemoryView* o = as_memoryview(other)) {
        if (o->released.load(std::memory_order_acquire)) return false;
        return views_equal(vm, m->buffer, m->desc, m->format_spec, o->buffer, o->desc,
                           o->format_spec);
    }
    // An object without buffer support, or one that refuses the request below, is simply unequal.
    // The error from get_buffer is dropped, so == does not raise for it.
    if (!slot_get(type_of(other)->slots.bf_getbuffer)) return false;
    PyBuffer view;
    VoidResult got = get_buffer(vm, other, pybuf::FULL_RO, view);
    if (got.is_err()) return false;
    // Acquiring the view may have run Python code that released this one.
    if (m->released.load(std::memory_order_acquire)) return false;
    if (view.desc.dim_desc.size() != m->desc.dim_desc.size()) return false;
    DZ_TRY(FormatSpec spec, parse_buffer_format(vm, view.desc.format));
    return views_equal(vm, m->buffer, m->desc, m->format_spec, view, view.desc, spec);
}

ObjResult memoryview_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                                 PyComparisonOp op) {
    if (!as_memoryview(a)) return unexpected_payload_error(vm, compare_dunder(op));
    // Views have no order, so the other four operators raise TypeError. kOpSymbols is indexed by
    // the numeric value of the operator and must keep the order of PyComparisonOp.
    if (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual)
        return new_type_error(vm, fmt::format("'{}' not supported between instances of '{}' and '{}'",
                                              kOpSymbols[static_cast<int>(op)],
                                              type_short_name(a->type_obj()),
                                              type_short_name(b->type_obj())));
    DZ_TRY(bool eq, memoryview_equal(vm, a, b));
    return bool_object(vm, op == PyComparisonOp::Equal ? eq : !eq);
}

ObjResult memoryview_repr(VirtualMachine& vm, ObjectHeader* o) {
    PyMemoryView* m = as_memoryview(o);
    if (!m) return unexpected_payload_error(vm, "__repr__");
    // A released view can still be printed; the prefix is the only difference. The address is that
    // of the memoryview object, not of the memory it shows.
    bool rel = m->released.load(std::memory_order_acquire);
    return new_str(fmt::format("<{}memory at {:#x}>", rel ? "released " : "",
                               reinterpret_cast<uintptr_t>(o)));
}

ObjResult memoryview_iter(VirtualMachine& vm, ObjectHeader* o) {
    if (!as_memoryview(o)) return unexpected_payload_error(vm, "__iter__");
    PyMemoryViewIterator it;
    // The iterator owns this reference through st.walked and gives it up when it is exhausted. A
    // release is not tested here, so iter() on a released view succeeds and the first step reports
    // the error.
    incref(o);
    it.internal.st.walked = o;
    return alloc_instance(std::move(it), OwnedRef::borrow(vm.ctx->memory_iterator_type));
}

// The length is asked anew on every step, so a view released during the
// iteration fails the next step. Neither the length nor the item runs
// Python code, so both are read under the iterator's mutex.
ObjResult memiter_next(VirtualMachine& vm, ObjectHeader* it) {
    PyMemoryViewIterator* p = payload_of<PyMemoryViewIterator>(it);
    if (!p) return unexpected_payload_error(vm, "__next__");
    // Declared before the guard so that it is destroyed after the mutex is unlocked. Dropping the
    // last reference to the memoryview can release its exporter, which must not happen under the
    // iterator's lock.
    OwnedRef dropped;
    MutexGuard g(p->internal.mu);
    PositionIterInternal& st = p->internal.st;
    // An empty reference without an error signals the end. Exhaustion clears `walked`, so later
    // steps end here too.
    if (!st.walked) return OwnedRef();
    PyMemoryView* m = as_memoryview(st.walked);
    DZ_TRY(int64_t n, memoryview_length(vm, *m));
    if (int64_t(st.position) >= n) {
        dropped = position_iter_exhaust(st);
        return OwnedRef();
    }
    DZ_TRY(OwnedRef item, memoryview_index_item(vm, *m, st.position));
    // The position moves only after the item was read, so a failed step leaves the iterator at the
    // same index.
    st.position += 1;
    return item;
}

OwnedRef empty_tuple_arg(VirtualMachine&) { return new_tuple_from_vec({}); }

ObjResult memiter_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return position_iter_reduce<PyMemoryViewIterator>(vm, args, d, vm.ctx->memory_iterator_type,
                                                      "iter", &empty_tuple_arg);
}

// ---- properties ----------------------------------------------------------------------------------

template <class F>
ObjResult with_live(VirtualMachine& vm, ObjectHeader* self, F f) {
    // The property getters go through this function, so on a released view they raise ValueError
    // before `f` sees the payload.
    DZ_TRY(PyMemoryView * m, mv_self(vm, self));
    DZ_CHECK(memoryview_check_released(vm, *m));
    return f(*m);
}

ObjResult get_obj(VirtualMachine& vm, ObjectHeader* self) {
    return with_live(vm, self, [&](PyMemoryView& m) -> ObjResult {
        // A buffer window is internal and has no object to show, so the property is None. For a
        // wrapper the exporter inside it is returned, and otherwise the object that the view was
        // taken from.
        if (is_buffer_window(m.buffer.obj)) return none_object(vm);
        if (ObjectHeader* e = buffer_wrapper_exporter(m.buffer.obj)) return OwnedRef::borrow(e);
        return OwnedRef::borrow(m.buffer.obj);
    });
}
ObjResult get_nbytes(VirtualMachine& vm, ObjectHeader* self) {
    return with_live(vm, self, [](PyMemoryView& m) -> ObjResult { return new_int_u64(m.desc.len); });
}
ObjResult get_readonly(VirtualMachine& vm, ObjectHeader* self) {
    return with_live(vm, self, [&](PyMemoryView& m) -> ObjResult {
        return bool_object(vm, m.desc.readonly);
    });
}
ObjResult get_itemsize(VirtualMachine& vm, ObjectHeader* self) {
    return with_live(vm, self,
                     [](PyMemoryView& m) -> ObjResult { return new_int_u64(m.desc.itemsize); });
}
ObjResult get_format(VirtualMachine& vm, ObjectHeader* self) {
    return with_live(vm, self, [](PyMemoryView& m) -> ObjResult { return new_str(m.desc.format); });
}
ObjResult get_ndim(VirtualMachine& vm, ObjectHeader* self) {
    return with_live(vm, self, [](PyMemoryView& m) -> ObjResult {
        return new_int_u64(m.desc.dim_desc.size());
    });
}
template <class Field>
OwnedRef dim_tuple(const PyMemoryView& m, Field field) {
    // A view without dimensions gives the empty tuple for both shape and strides.
    std::vector<OwnedRef> items;
    items.reserve(m.desc.dim_desc.size());
    for (const BufferDim& d : m.desc.dim_desc) items.push_back(field(d));
    return new_tuple_from_vec(std::move(items));
}
ObjResult get_shape(VirtualMachine& vm, ObjectHeader* self) {
    return with_live(vm, self, [](PyMemoryView& m) -> ObjResult {
        return dim_tuple(m, [](const BufferDim& d) { return new_int_u64(d.shape); });
    });
}
ObjResult get_strides(VirtualMachine& vm, ObjectHeader* self) {
    return with_live(vm, self, [](PyMemoryView& m) -> ObjResult {
        // Strides are signed, since a reversed view steps backwards through memory; shapes are
        // built as unsigned ints.
        return dim_tuple(m, [](const BufferDim& d) { return int_from_i64(d.stride); });
    });
}
ObjResult get_suboffsets(VirtualMachine& vm, ObjectHeader* self) {
    return with_live(vm, self, [](PyMemoryView& m) -> ObjResult {
        // With no indirection in any dimension the result is the empty tuple, not a tuple of
        // zeros. One non-zero suboffset is enough for an entry per dimension.
        bool any = false;
        for (const BufferDim& d : m.desc.dim_desc) any |= d.suboffset != 0;
        if (!any) return new_tuple_from_vec({});
        return dim_tuple(m, [](const BufferDim& d) { return int_from_i64(d.suboffset); });
    });
}
ObjResult get_c_contiguous(VirtualMachine& vm, ObjectHeader* self) {
    return with_live(vm, self, [&](PyMemoryView& m) -> ObjResult {
        return bool_object(vm, is_c_contiguous(m.desc));
    });
}
ObjResult get_f_contiguous(VirtualMachine& vm, ObjectHeader* self) {
    return with_live(vm, self, [&](PyMemoryView& m) -> ObjResult {
        return bool_object(vm, is_f_contiguous(m.desc));
    });
}
ObjResult get_contiguous(VirtualMachine& vm, ObjectHeader* self) {
    return with_live(vm, self, [&](PyMemoryView& m) -> ObjResult {
        return bool_object(vm, is_c_contiguous(m.desc) || is_f_contiguous(m.desc));
    });
}

void add_memoryview_properties(ObjectHeader* cls) {
    add_property(cls, "c_contiguous", &get_c_contiguous, nullptr,
                 "A bool indicating whether the memory is C contiguous.");
    add_property(cls, "obj", &get_obj, nullptr, "The underlying object of the memoryview.");
    add_property(cls, "strides", &get_strides, nullptr,
                 "A tuple of ndim integers giving the size in bytes to access\n"
                 " each element for each dimension of the array.");
    add_property(cls, "format", &get_format, nullptr,
                 "A string containing the format (in struct module style)\n"
                 " for each element in the view.");
    add_property(cls, "f_contiguous", &get_f_contiguous, nullptr,
                 "A bool indicating whether the memory is Fortran contiguous.");
    add_property(cls, "contiguous", &get_contiguous, nullptr,
                 "A bool indicating whether the memory is contiguous.");
    add_property(cls, "readonly", &get_readonly, nullptr,
                 "A bool indicating whether the memory is read only.");
    add_property(cls, "nbytes", &get_nbytes, nullptr,
                 "The amount of space in bytes that the array would use in\n"
                 " a contiguous representation.");
    add_property(cls, "shape", &get_shape, nullptr,
                 "A tuple of ndim integers giving the shape of the memory\n"
                 " as an N-dimensional array.");
    add_property(cls, "ndim", &get_ndim, nullptr,
                 "An integer indicating how many dimensions of a multi-dimensional\n"
                 " array the memory represents.");
    add_property(cls, "itemsize", &get_itemsize, nullptr,
                 "The size in bytes of each element of the memoryview.");
    add_property(cls, "suboffsets", &get_suboffsets, nullptr,
                 "A tuple of integers used internally for PIL-style arrays.");
}

using namespace methflags;
// Builds the signature part of a docstring in the C API's convention, where a "--" line and a
// blank line separate it from the text. Adjacent literals join, so release gets "release($self,
// /)\n--\n\nRelease the underlying buffer..."; an entry without text ends after the blank line.
#define DZ_SIG(text) text "\n--\n\n"
const PyMethodDef kMemoryViewMethods[] = {
    {"release", &m_release, NOARGS | METHOD,
     DZ_SIG("release($self, /)") "Release the underlying buffer exposed by the memoryview object."},
    {"__enter__", &m_enter, NOARGS | METHOD, DZ_SIG("__enter__($self, /)")},
    {"__exit__", &m_exit, FASTCALL | METHOD,
     DZ_SIG("__exit__($self, /, *exc_info)") "Release the underlying buffer exposed by the memoryview object."},
    {"toreadonly", &m_toreadonly, NOARGS | METHOD,
     DZ_SIG("toreadonly($self, /)") "Return a readonly version of the memoryview."},
    {"_from_flags", &m_from_flags, FASTCALL | KEYWORDS | CLASS,
     DZ_SIG("_from_flags($type, /, object, flags)") "Create a new memoryview object which references the given object."},
    {"__reduce__", &m_reduce, NOARGS | METHOD, DZ_SIG("__reduce__($self, /)")},
    {"__reduce_ex__", &m_reduce_ex, O | METHOD, DZ_SIG("__reduce_ex__($self, protocol, /)")},
    {"__class_getitem__", &m_class_getitem, O | CLASS,
     DZ_SIG("__class_getitem__($cls, item, /)") "See PEP 585"},
};
#undef DZ_SIG

// The methods of this file and the conversion methods, in the declared order.
const std::vector<PyMethodDef>& all_methods() {
    // Built once on first use and kept for the life of the process. fill_memoryview_slots stores a
    // raw pointer into this vector, so it must not be changed or destroyed afterwards.
    static const std::vector<PyMethodDef> v = [] {
        std::vector<PyMethodDef> out(std::begin(kMemoryViewMethods), std::end(kMemoryViewMethods));
        out.insert(out.end(), kMemoryViewConvertMethods,
                   kMemoryViewConvertMethods + kMemoryViewConvertMethodCount);
        // The list mixes names from both tables, so a method added to either one needs its place
        // here as well.
        order_method_table(out, {
            "__class_getitem__", "_from_flags", "release", "__enter__", "__exit__", "tobytes",
            "tolist", "toreadonly", "hex", "count", "index", "cast", "__reduce_ex__",
            "__reduce__"});
        return out;
    }();
    return v;
}

void fill_memoryview_slots(TypeSlotRecord& r) {
    r.tp_new = &memoryview_new;
    r.bf_getbuffer = &memoryview_getbuffer;
    r.has_releasebuffer = 1;
    r.tp_hash = &memoryview_hash;
    r.tp_richcompare = &memoryview_richcompare;
    r.tp_repr = &memoryview_repr;
    r.tp_iter = &memoryview_iter;
    // The item access slots are filled by a separate function, while creation, export, hashing,
    // comparison, repr and iteration are set here.
    fill_memoryview_item_slots(r);
    r.methods = all_methods().data();
    r.method_count = uint32_t(all_methods().size());
}

const PyMethodDef kMemoryIteratorMethods[] = {
    {"__reduce__", &memiter_reduce, NOARGS | METHOD, "__reduce__($self, /)\n--\n\n"},
};

void fill_memory_iterator_slots(TypeSlotRecord& r) {
    // The iterator returns itself from iter(), so a second loop over it goes on from the current
    // position.
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &memiter_next;
    r.methods = kMemoryIteratorMethods;
    r.method_count = std::size(kMemoryIteratorMethods);
}

}  // namespace

// Slots and properties are registered separately: the slot function fills a plain record, while
// the finisher adds properties to a class object and therefore needs one to exist.
DZ_REGISTER_CLASS_SLOTS(memoryview_type, fill_memoryview_slots);
DZ_REGISTER_CLASS_FINISHER(memoryview_type, add_memoryview_properties);
DZ_REGISTER_CLASS_SLOTS(memory_iterator_type, fill_memory_iterator_slots);

}  // namespace dz
