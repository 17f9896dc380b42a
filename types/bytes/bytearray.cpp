// bytearray objects: the payload with its lock and export count, the class's
// slots (creation, comparison, buffer export, repr, the sequence and mapping
// operations, %), the list-like mutation methods, subscription and slice
// assignment, and the methods that are not byte-string operations.
//
// Locking: every read holds the shared lock, every change the exclusive one;
// neither is held while Python code of an argument runs (conversions happen
// first). A resizing operation checks `exports` under the exclusive lock, and
// a view is counted under the shared lock before its length is read, so no
// view ever sees storage that a resize has moved or freed.
#include "types/bytes/bytearray.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/bytes/bytes_methods.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"
#include "types/text/repr.h"
#include "types/text/str.h"
#include "types/text/str_slots.h"

namespace dz {

DZ_DEFINE_PAYLOAD(PyByteArray, nullptr, nullptr);

namespace {

constexpr std::string_view kByteRange = "byte must be in range(0, 256)";
constexpr std::string_view kResizeExports = "Existing exports of data: object cannot be re-sized";
constexpr std::string_view kAssignOnly =
    "can assign only bytes, buffers, or iterables of ints in range(0, 256)";

inline OwnedRef not_impl(VirtualMachine& vm) {
    return OwnedRef::borrow(vm.ctx->not_implemented_value);
}

// The exclusive lock, released on destruction.
class ExclusiveHold {
public:
    // Adopts a lock that is already held; the constructor does not lock. It must therefore be
    // built right after lock_for_resize succeeds or after a direct lock() call, since a return
    // placed between the two would leave the lock held.
    explicit ExclusiveHold(PyByteArray* p) : p_(p) {}
    ~ExclusiveHold() {
        if (p_) p_->lock.unlock();
    }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

private:
    PyByteArray* p_;
};

// The exclusive lock for a change of length: BufferError (lock not held)
// while views are alive.
VoidResult lock_for_resize(VirtualMachine& vm, PyByteArray* p) {
    // The count is read only once the lock is held. ba_getbuffer counts its export under the
    // shared lock, so none can appear between this test and the caller's change. On success the
    // lock stays held, and the caller must pass it to an ExclusiveHold at once.
    p->lock.lock();
    if (p->exports.load(std::memory_order_acquire) != 0) {
        p->lock.unlock();
        return new_buffer_error(vm, kResizeExports);
    }
    return {};
}

// Makes room for `need` bytes by the amortised growth rule; false when the
// memory cannot be had. The exclusive lock is held.
bool grow_to(PyByteArray* p, size_t need) {
    if (need <= p->cap) return true;
    if (need > size_t(kSeqIndexMax)) return false;
    // Doubling keeps repeated appends cheap, with a floor of 8. For example, cap 0 and need 1
    // reserve 8, cap 8 and need 9 reserve 16, and cap 16 and need 100 reserve 100.
    size_t want = std::max({need, p->cap * 2, size_t(8)});
    // Near the size limit doubling could overshoot it, so just the requested size is reserved.
    if (want > size_t(kSeqIndexMax)) want = need;
    try {
        p->data.reserve(want);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // Recorded only after the reservation succeeded, so a failed growth leaves cap and data as
    // they were. This is the figure __alloc__ reports; it is the size asked for, not the string's
    // own capacity().
    p->cap = want;
    return true;
}

// Checks both the payload type and that bytearray is among the class's bases, and gives a
// TypeError otherwise. The returned pointer does not own anything, so the caller has to keep its
// reference to self while using it.
CallResult<PyByteArray*> bound_self(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyByteArray>(self);
    if (!p || !type_mro_contains(self->type_obj(), vm.ctx->bytearray_type))
        return new_downcast_type_error(vm, vm.ctx->bytearray_type, self);
    return p;
}

// The other operand's contiguous bytes: a bytes object's data in place,
// anything else copied into `storage` (so no lock of it stays held).
VoidResult other_bytes(VirtualMachine& vm, const PyBuffer& view, std::string& storage,
                       std::string_view& out) {
    // The substring honours the view's offset and length, since the view may cover just a part of
    // the bytes object. The result points either into that object or into `storage`, so both the
    // view and `storage` must outlive `out`.
    if (auto* b = payload_of<PyBytes>(view.obj); b && is_c_contiguous(view.desc)) {
        out = std::string_view(b->data).substr(view.desc.offset, view.desc.len);
        return {};
    }
    (void)vm;
    storage.clear();
    append_buffer_bytes(view, storage);
    out = storage;
    return {};
}

// ---- buffer export ----------------------------------------------------------------

std::string_view ba_obj_bytes(const PyBuffer& v) {
    // Returns with the shared lock still held; the string_view is valid until ba_end_borrow gives
    // the lock back.
    auto* p = payload_unchecked<PyByteArray>(v.obj);
    p->lock.lock_shared();
    return p->data;
}
char* ba_obj_bytes_mut(const PyBuffer& v, size_t* len) {
    auto* p = payload_unchecked<PyByteArray>(v.obj);
    // Takes the exclusive lock and keeps it until ba_end_borrow. Live exports are not checked,
    // because the consumer gets a pointer and a length and can change bytes but not the size.
    p->lock.lock();
    *len = p->data.size();
    return p->data.data();
}
void ba_end_borrow(const PyBuffer& v) {
    // The borrow holds either the shared or the exclusive lock; the
    // exclusive bit can only be ours while we hold one of them.
    auto* p = payload_unchecked<PyByteArray>(v.obj);
    if (p->lock.is_locked_exclusive())
        p->lock.unlock();
    else
        p->lock.unlock_shared();
}
void ba_retain(const PyBuffer& v) {
    // Counts exports, not single views: clones of one export share its record, so they add nothing
    // here. A nonzero count makes lock_for_resize refuse.
    payload_unchecked<PyByteArray>(v.obj)->exports.fetch_add(1, std::memory_order_acq_rel);
}
void ba_release(const PyBuffer& v) {
    // No lock is needed for the decrement: a resize that still reads the old count just raises
    // BufferError.
    payload_unchecked<PyByteArray>(v.obj)->exports.fetch_sub(1, std::memory_order_acq_rel);
}
const BufferMethods kByteArrayBufferMethods = {&ba_obj_bytes, &ba_obj_bytes_mut, &ba_end_borrow,
                                               &ba_release, &ba_retain};

VoidResult ba_getbuffer(VirtualMachine& vm, ObjectHeader* o, PyBuffer* view, int flags) {
    auto* p = payload_of<PyByteArray>(o);
    if (!p) return unexpected_payload_error(vm, "as_buffer");
    // Only these two exact values are refused; a combination with other bits passes. The flags
    // have no influence on the descriptor, which describes plain writable bytes in each case.
    if (flags == pybuf::READ || flags == pybuf::WRITE)
        return new_system_error(vm, "bad argument to internal function");
    // Counted (by retain) under the shared lock, so a resize either finished
    // before the length is read or sees the export and refuses.
    ReadGuard g(p->lock);
    buffer_view_new(*view, o, BufferDescriptor::simple(p->data.size(), false),
                    &kByteArrayBufferMethods);
    return {};
}

// ---- construction -------------------------------------------------------------------

ObjResult ba_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // The arguments are left to ba_slot_init; creation just makes an empty object.
    args.clear();
    ObjectHeader* base = vm.ctx->bytearray_type;
    if (cls == base) return new_bytearray(std::string());
    DZ_CHECK(check_instance_class(vm, cls, base));
    // A subclass instance gets a dict only when its class asks for one. It is tracked by the
    // collector when it has a dict or when its class is a heap type, while a plain bytearray
    // returns above and is not tracked here.
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    bool track = dict || type_payload(cls)->is_heap();
    OwnedRef o = alloc_instance(PyByteArray(), OwnedRef::borrow(cls), std::move(dict));
    if (track) gc_track(o.get());
    return o;
}

VoidResult ba_slot_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    CallDescription d("bytearray");
    ArgBinder b(vm, args, d, 0, 3);
    OwnedRef source = b.pos_or_kw("source");
    OwnedRef encoding = b.pos_or_kw("encoding");
    OwnedRef errors = b.pos_or_kw("errors");
    DZ_CHECK(b.finish());
    DZ_TRY(PyByteArray * p, bound_self(vm, self));
    if (encoding && !is_str(encoding.get()))
        return new_downcast_type_error(vm, vm.ctx->str_type, encoding.get());
    if (errors && !is_str(errors.get()))
        return new_downcast_type_error(vm, vm.ctx->str_type, errors.get());
    // The new content is built completely before the lock is taken, because iterating the source
    // may run Python code that uses this very object. If the conversion fails, the old content is
    // untouched.
    DZ_TRY(std::string v, bytes_args_to_vec(vm, source.get(), encoding.get(), errors.get(),
                                            &collect_assigned_bytes));
    DZ_CHECK(lock_for_resize(vm, p));
    ExclusiveHold h(p);
    // The swap replaces the content, so calling __init__ again does not append. The old bytes end
    // up in `v`, which was declared before `h` and is therefore freed after the lock is released.
    p->data.swap(v);
    p->cap = std::max(p->cap, p->data.size());
    return {};
}

// ---- comparison, repr, length ------------------------------------------------------

ObjResult ba_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    auto* p = payload_of<PyByteArray>(a);
    if (!p) return unexpected_payload_error(vm, compare_dunder(op));
    // Identity settles only == and !=. The ordering operators go on to the comparison below.
    if (a == b && (op == PyComparisonOp::Equal || op == PyComparisonOp::NotEqual))
        return bool_object(vm, op == PyComparisonOp::Equal);
    // Two bytearrays: both shared locks, taken in address order (no other
    // lock is taken meanwhile, so two comparisons cannot wait on each other).
    auto* q = payload_of<PyByteArray>(b);
    // The slot test limits this branch to objects that export through ba_getbuffer. A subclass
    // that replaces the buffer slot has to be asked through get_buffer instead, since its bytes
    // may differ from its payload.
    if (q && slot_get(type_of(b)->slots.bf_getbuffer) == &ba_getbuffer) {
        // One object on both sides is locked once; the two-lock path below would take the same
        // lock twice.
        if (q == p) {
            ByteArrayRead r(p);
            return bool_object(vm, compare_byte_ranges(r.bytes(), r.bytes(), op));
        }
        PyByteArray* first = p < q ? p : q;
        PyByteArray* second = p < q ? q : p;
        ByteArrayRead r1(first);
        ByteArrayRead r2(second);
        // The operands are compared in their original order, not as first and second, since
        // swapping them would turn < into >.
        return bool_object(vm, compare_byte_ranges(p->data, q->data, op));
    }
    // The other operand's bytes are taken before this object's lock: its
    // export may run Python code, and it may be a view of this object.
    if (!slot_get(type_of(b)->slots.bf_getbuffer)) return not_impl(vm);
    PyBuffer view;
    // A failed export is not reported: the error is dropped and the answer is NotImplemented, the
    // same as for an operand without a buffer slot.
    if (get_buffer(vm, b, pybuf::SIMPLE, view).is_err()) return not_impl(vm);
    if (!is_c_contiguous(view.desc)) return not_impl(vm);
    std::string storage;
    std::string_view o;
    DZ_CHECK(other_bytes(vm, view, storage, o));
    ByteArrayRead r(p);
    return bool_object(vm, compare_byte_ranges(r.bytes(), o, op));
}

ObjResult ba_repr(VirtualMachine& vm, ObjectHeader* o) {
    auto* p = payload_of<PyByteArray>(o);
    if (!p) return unexpected_payload_error(vm, "__repr__");
    // The name comes from the object's own class, so a subclass is shown under its own name.
    std::string name = type_short_name(o->type_obj());
    // The lambda bounds the lock: the reader is destroyed when the text is ready, before the str
    // object is created.
    CallResult<std::string> text = [&] {
        ByteArrayRead r(p);
        return bytearray_repr_text(vm, name, r.bytes());
    }();
    if (text.is_err()) return text.take_err();
    return str_from_wtf8_kind(text.value(), StrKind::Ascii);
}

ObjResult ba_str(VirtualMachine& vm, ObjectHeader* o) { return ba_repr(vm, o); }

CallResult<int64_t> ba_len(VirtualMachine& vm, ObjectHeader* o) {
    auto* p = payload_of<PyByteArray>(o);
    if (!p) return unexpected_payload_error(vm, "__len__");
    ByteArrayRead r(p);
    return int64_t(r.bytes().size());
}

ObjResult ba_iter(VirtualMachine& vm, ObjectHeader* o) {
    if (!has_payload<PyByteArray>(o)) return unexpected_payload_error(vm, "__iter__");
    return new_bytearray_iterator(vm, o);
}

// ---- sequence operators ------------------------------------------------------------

ObjResult ba_concat(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    auto* p = payload_of<PyByteArray>(a);
    if (!p) return unexpected_payload_error(vm, "__add__");
    PyBuffer view;
    // Taken before this object's lock, since an export may run Python code. If `b` is this same
    // object, the live view also keeps its length fixed until the second part is appended.
    DZ_CHECK(get_buffer(vm, b, pybuf::SIMPLE, view));
    std::string out;
    {
        ByteArrayRead r(p);
        size_t total = r.bytes().size() + view.desc.len;
        // Tested before any copying, so a result over the sequence limit is reported as
        // MemoryError, like a failed reservation.
        if (total > size_t(kSeqIndexMax)) return new_memory_error(vm);
        try {
            out.reserve(total);
        } catch (const std::bad_alloc&) {
            return new_memory_error(vm);
        }
        out.append(r.bytes());
    }
    // The right operand is read after this object's lock is released (it
    // may be this very object or a view of it).
    append_buffer_bytes(view, out);
    return new_bytearray(std::move(out));
}

ObjResult ba_repeat(VirtualMachine& vm, ObjectHeader* a, int64_t n) {
    auto* p = payload_of<PyByteArray>(a);
    if (!p) return new_type_error(vm, "bad argument type for built-in operation");
    // As in ba_repr, the shared lock lasts only for the copying and is gone before the result
    // object is allocated.
    CallResult<std::string> out = [&] {
        ByteArrayRead r(p);
        return repeat_bytes(vm, r.bytes(), n);
    }();
    if (out.is_err()) return out.take_err();
    return new_bytearray(out.take());
}

ObjResult ba_inplace_concat(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    auto* p = payload_of<PyByteArray>(a);
    if (!p) return unexpected_payload_error(vm, "__iadd__");
    PyBuffer view;
    DZ_CHECK(get_contiguous_buffer(vm, b, pybuf::SIMPLE, view));
    // Copied before this object's lock, but the view stays alive across the
    // export check: adding an object to itself counts as an export of it.
    std::string storage;
    std::string_view add;
    DZ_CHECK(other_bytes(vm, view, storage, add));
    DZ_CHECK(lock_for_resize(vm, p));
    {
        ExclusiveHold h(p);
        // The current length is read under the exclusive lock, because another thread may have
        // changed it while the operand was being copied. If growth fails, nothing has been
        // appended yet.
        if (!grow_to(p, p->data.size() + add.size())) return new_memory_error(vm);
        p->data.append(add);
    }
    // The in-place operators return the left operand itself, so the name being assigned keeps
    // referring to the same object.
    return OwnedRef::borrow(a);
}

ObjResult ba_inplace_repeat(VirtualMachine& vm, ObjectHeader* a, int64_t n) {
    if (!has_payload<PyByteArray>(a)) return unexpected_payload_error(vm, "__imul__");
    DZ_CHECK(bytearray_repeat_in_place(vm, a, n));
    return OwnedRef::borrow(a);
}

CallResult<bool> ba_contains(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* x) {
    auto* p = payload_of<PyByteArray>(a);
    if (!p) return unexpected_payload_error(vm, "__contains__");
    // The needle is converted before locking, as the conversion may run Python code. An empty
    // needle is found at position 0, even in an empty bytearray.
    DZ_TRY(std::string needle, byte_needle_from_object(vm, x));
    ByteArrayRead r(p);
    return r.bytes().find(needle) != std::string_view::npos;
}

ObjResult ba_mod(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // This function also fills the right-hand remainder slot, so `a` can be an object of another
    // class. That case gives NotImplemented and not an error.
    if (!has_payload<PyByteArray>(a) || !type_mro_contains(a->type_obj(), vm.ctx->bytearray_type))
        return not_impl(vm);
    // Formatting may run Python code of the arguments, so it works on a copy of the template and
    // holds no lock.
    std::string tmpl = bytearray_copy(a);
    DZ_TRY(std::string out, bytes_format(vm, tmpl, b));
    return new_bytearray(std::move(out));
}

// ---- subscription and assignment ------------------------------------------------------

OwnedRef byte_object(uint8_t b) { return new_bytes(std::string(1, char(b))); }

ObjResult ba_item(VirtualMachine& vm, ObjectHeader* a, int64_t i) {
    auto* p = payload_of<PyByteArray>(a);
    if (!p) return unexpected_payload_error(vm, "__getitem__");
    uint8_t b;
    {
        ByteArrayRead r(p);
        int64_t n = int64_t(r.bytes().size());
        if (i < 0) i += n;
        if (i < 0 || i >= n) return new_index_error(vm, "index out of range");
        b = uint8_t(r.bytes()[size_t(i)]);
    }
    return byte_object(b);
}

ObjResult ba_subscript(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* key) {
    auto* p = payload_of<PyByteArray>(a);
    if (!p) return unexpected_payload_error(vm, "__getitem__");
    // The key is converted before locking, but its bounds are applied later. Converting it may run
    // Python code that changes the length, so only the length read under the lock counts.
    DZ_TRY(SeqKey k, sequence_index_or_slice(vm, key, "bytearray"));
    std::string out;
    {
        ByteArrayRead r(p);
        std::string_view d = r.bytes();
        int64_t n = int64_t(d.size());
        if (!k.is_slice()) {
            // With 5 bytes, index -1 becomes 4, while -6 becomes -1 and is refused.
            int64_t i = k.index < 0 ? k.index + n : k.index;
            if (i < 0 || i >= n) return new_index_error(vm, "index out of range");
            return new_int_u8(uint8_t(d[size_t(i)]));
        }
        SliceIndices s = slice_adjust_indices(k.start, k.stop, k.step, n);
        if (s.step == 1) {
            out.assign(d.substr(size_t(s.lo), size_t(s.count)));
        } else {
            out.reserve(size_t(s.count));
            // The walk starts at the slice's first position and moves by its step, which may be
            // negative: [::-2] on "abcde" visits 4, 2 and 0 and gives "eca".
            for (int64_t i = 0, pos = s.first(); i < s.count; ++i, pos += s.step)
                out.push_back(d[size_t(pos)]);
        }
    }
    // new_bytearray creates the base class, so slicing a subclass instance gives a plain
    // bytearray.
    return new_bytearray(std::move(out));
}

// Index store (value present) or deletion, by a raw (unnormalised) index.
VoidResult store_byte_at_index(VirtualMachine& vm, PyByteArray* p, int64_t i, ObjectHeader* value) {
    // Storing a byte keeps the length, so it is allowed while views are alive and they see the new
    // value. The value is converted before the lock, and the index is checked after it against the
    // length of that moment.
    if (value) {
        DZ_TRY(uint8_t b, byte_value_from_object(vm, value, kByteRange));
        WriteGuard g(p->lock);
        int64_t n = int64_t(p->data.size());
        if (i < 0) i += n;
        if (i < 0 || i >= n) return new_index_error(vm, "assignment index out of range");
        p->data[size_t(i)] = char(b);
        return {};
    }
    // Deletion shortens the data and so needs the export check. With a view alive, BufferError
    // comes first, even for an index that is out of range.
    DZ_CHECK(lock_for_resize(vm, p));
    ExclusiveHold h(p);
    int64_t n = int64_t(p->data.size());
    if (i < 0) i += n;
    if (i < 0 || i >= n) return new_index_error(vm, "assignment index out of range");
    p->data.erase(size_t(i), 1);
    return {};
}

// The selected positions of a slice in ascending order: first, step, count.
struct Ascending {
    int64_t first, step, count;
};
// For a negative step the last position visited becomes the first. A slice that starts at 5 with
// step -2 and count 3 visits 5, 3 and 1, so the result is first 5 + 2 * -2 = 1, step 2, count 3.
Ascending ascending(const SliceIndices& s) {
    if (s.step > 0) return {s.lo, s.step, s.count};
    return {s.first() + (s.count - 1) * s.step, -s.step, s.count};
}

VoidResult delete_slice(VirtualMachine& vm, PyByteArray* p, const SeqKey& k) {
    DZ_CHECK(lock_for_resize(vm, p));
    ExclusiveHold h(p);
    // Resolved only now, against the length under the lock. The export check has already run, so
    // deleting an empty slice also raises BufferError while a view is alive.
    SliceIndices s = slice_adjust_indices(k.start, k.stop, k.step, int64_t(p->data.size()));
    if (s.count == 0) return {};
    // Steps 1 and -1 both select one unbroken run, so a single erase is enough and the direction
    // does not matter.
    if (s.step == 1 || s.step == -1) {
        p->data.erase(size_t(s.lo), size_t(s.hi - s.lo));
        return {};
    }
    Ascending a = ascending(s);
    std::string& d = p->data;
    // Compacts in one pass: `r` reads each byte, `w` marks where the next kept byte goes, and
    // selected positions are skipped. Deleting [::2] from "abcdef" skips 0, 2 and 4, moves b, d
    // and f to positions 0, 1 and 2, and leaves w = 3. Since w never passes r, no unread byte is
    // overwritten.
    size_t w = size_t(a.first);
    int64_t next = a.first, taken = 0;
    for (size_t r = size_t(a.first); r < d.size(); ++r) {
        if (taken < a.count && int64_t(r) == next) {
            ++taken;
            next += a.step;
            continue;
        }
        d[w++] = d[r];
    }
    // Cuts off the leftover tail; until this point the string still has its old length.
    d.resize(w);
    return {};
}

// Writes `v` to the selected positions in slice order (sizes equal).
void write_selected(std::string& d, const SliceIndices& s, std::string_view v) {
    // v[0] goes to the slice's first position, which is the highest one for a negative step:
    // writing "xyz" to [::-1] of a 3-byte object stores "zyx".
    for (int64_t i = 0, pos = s.first(); i < s.count; ++i, pos += s.step)
        d[size_t(pos)] = v[size_t(i)];
}

VoidResult assign_slice(VirtualMachine& vm, ObjectHeader* self, PyByteArray* p, const SeqKey& k,
                        ObjectHeader* value) {
    std::string v;
    // The value is copied out before the exclusive lock is taken, so assigning an object to a
    // slice of itself works from a snapshot.
    if (value == self) {
        v = bytearray_copy(self);
    } else {
        DZ_TRY(v, collect_assigned_bytes(vm, value));
    }
    p->lock.lock();
    ExclusiveHold h(p);
    // Only noted here and not refused at once, because an assignment that keeps the length is
    // allowed while views are alive. The branches below raise BufferError when the sizes differ.
    bool fixed = p->exports.load(std::memory_order_acquire) != 0;
    std::string& d = p->data;
    SliceIndices s = slice_adjust_indices(k.start, k.stop, k.step, int64_t(d.size()));
    if (s.step == 1) {
        size_t lo = size_t(s.lo), covered = size_t(s.hi - s.lo);
        if (v.size() != covered) {
            if (fixed) return new_buffer_error(vm, kResizeExports);
            // Replacing 3 of 10 bytes with 5 needs 10 - 3 + 5 = 12. Subtracting first keeps the
            // unsigned sum in range, since the covered part is no longer than the data. Room is
            // made only when the result is longer.
            size_t need = d.size() - covered + v.size();
            if (need > d.size() && !grow_to(p, need)) return new_memory_error(vm);
        }
        d.replace(lo, covered, v);
        return {};
    }
    // A slice with a step other than 1 cannot change the length, so the sizes must match exactly.
    // With views alive a mismatch is reported as BufferError, otherwise as ValueError.
    if (int64_t(v.size()) != s.count) {
        if (fixed) return new_buffer_error(vm, kResizeExports);
        return new_value_error_owned(
            vm, fmt::format("attempt to assign sequence of size {} to extended slice of size {}",
                            v.size(), s.count));
    }
    write_selected(d, s, v);
    return {};
}

VoidResult ba_ass_subscript(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* key,
                            ObjectHeader* value) {
    auto* p = payload_of<PyByteArray>(a);
    if (!p) return unexpected_payload_error(vm, "__setitem__");
    DZ_TRY(SeqKey k, sequence_index_or_slice(vm, key, "bytearray"));
    // A null value means deletion, for an index inside store_byte_at_index and for a slice in
    // delete_slice.
    if (!k.is_slice()) return store_byte_at_index(vm, p, k.index, value);
    if (!value) return delete_slice(vm, p, k);
    return assign_slice(vm, a, p, k, value);
}

VoidResult ba_ass_item(VirtualMachine& vm, ObjectHeader* a, int64_t i, ObjectHeader* value) {
    auto* p = payload_of<PyByteArray>(a);
    if (!p) return unexpected_payload_error(vm, "__setitem__");
    return store_byte_at_index(vm, p, i, value);
}

// ---- methods ------------------------------------------------------------------------------

using namespace methflags;

CallResult<PyByteArray*> bind_self_only(VirtualMachine& vm, FuncArgs& args,
                                        const CallDescription& d, OwnedRef& self) {
    // The reference is returned through `self` so that it lives in the caller, because the
    // PyByteArray pointer is only valid while that object is alive.
    DZ_TRY(self, bind_one_argument(vm, args, d));
    return bound_self(vm, self.get());
}

ObjResult m_alloc(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef self;
    DZ_TRY(PyByteArray * p, bind_self_only(vm, args, d, self));
    ReadGuard g(p->lock);
    return int_from_i64(int64_t(p->cap));
}

ObjResult m_sizeof(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef self;
    DZ_TRY(PyByteArray * p, bind_self_only(vm, args, d, self));
    ReadGuard g(p->lock);
    return int_from_i64(20 + int64_t(p->data.size()));
}

ObjResult m_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return byte_string_reduce(vm, args, d, true, false);
}

ObjResult m_reduce_ex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return byte_string_reduce(vm, args, d, true, true);
}

ObjResult m_decode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return byte_string_decode(vm, args, d, true);
}

ObjResult m_append(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(PyByteArray * p, bound_self(vm, pair.first.get()));
    // Converted before the lock, because the item's own Python code may run and may use this
    // bytearray.
    DZ_TRY(uint8_t b, byte_value_from_object(vm, pair.second.get(), kByteRange));
    DZ_CHECK(lock_for_resize(vm, p));
    ExclusiveHold h(p);
    if (!grow_to(p, p->data.size() + 1)) return new_memory_error(vm);
    p->data.push_back(char(b));
    return none_object(vm);
}

ObjResult m_insert(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    int64_t index = b.native_int();
    OwnedRef item = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyByteArray * p, bound_self(vm, self.get()));
    DZ_TRY(uint8_t v, byte_value_from_object(vm, item.get(), kByteRange));
    DZ_CHECK(lock_for_resize(vm, p));
    ExclusiveHold h(p);
    int64_t n = int64_t(p->data.size());
    // An index outside the data is clamped, not refused. With 5 bytes, -2 becomes 3, -9 becomes -4
    // and then 0, and 42 becomes 5, which appends.
    if (index < 0) index += n;
    index = std::clamp<int64_t>(index, 0, n);
    if (!grow_to(p, p->data.size() + 1)) return new_memory_error(vm);
    p->data.insert(size_t(index), 1, char(v));
    return none_object(vm);
}

ObjResult m_pop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef idx = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyByteArray * p, bound_self(vm, self.get()));
    // The default -1 selects the last byte. On an empty bytearray it stays at -1 after the length
    // is added, so the range test raises IndexError.
    int64_t index = -1;
    if (idx) {
        DZ_TRY(index, int_to_native_int(vm, idx.get()));
    }
    DZ_CHECK(lock_for_resize(vm, p));
    uint8_t v;
    {
        // The inner scope ends the exclusive lock before the result int is created.
        ExclusiveHold h(p);
        int64_t n = int64_t(p->data.size());
        if (index < 0) index += n;
        if (index < 0 || index >= n) return new_index_error(vm, "index out of range");
        v = uint8_t(p->data[size_t(index)]);
        p->data.erase(size_t(index), 1);
    }
    return new_int_u8(v);
}

ObjResult m_remove(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(PyByteArray * p, bound_self(vm, pair.first.get()));
    DZ_TRY(uint8_t v, byte_value_from_object(vm, pair.second.get(), kByteRange));
    // The export check precedes the search, so while a view is alive a missing value is reported
    // as BufferError and not as ValueError.
    DZ_CHECK(lock_for_resize(vm, p));
    ExclusiveHold h(p);
    size_t at = p->data.find(char(v));
    if (at == std::string::npos) return new_value_error(vm, "value not found in bytearray");
    p->data.erase(at, 1);
    return none_object(vm);
}

ObjResult m_reverse(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef self;
    DZ_TRY(PyByteArray * p, bind_self_only(vm, args, d, self));
    // The length does not change, so a plain write lock is enough, and live views see the reversed
    // bytes.
    WriteGuard g(p->lock);
    std::reverse(p->data.begin(), p->data.end());
    return none_object(vm);
}

ObjResult m_clear(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef self;
    DZ_TRY(PyByteArray * p, bind_self_only(vm, args, d, self));
    DZ_CHECK(lock_for_resize(vm, p));
    ExclusiveHold h(p);
    // Only the length drops; cap is kept, so __alloc__ still reports the earlier figure.
    p->data.clear();
    return none_object(vm);
}

ObjResult m_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef self;
    // Binding is needed for its type check although the pointer is not used: bytearray_copy reads
    // the payload unchecked.
    DZ_TRY(PyByteArray * p, bind_self_only(vm, args, d, self));
    (void)p;
    return new_bytearray(bytearray_copy(self.get()));
}

ObjResult m_resize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    int64_t size = b.native_int();
    DZ_CHECK(b.finish());
    DZ_TRY(PyByteArray * p, bound_self(vm, self.get()));
    // Must come before the conversion to size_t, which would turn a negative size into a huge one.
    if (size < 0) return new_value_error(vm, "bytearray.resize(): new size must be >= 0");
    DZ_CHECK(lock_for_resize(vm, p));
    ExclusiveHold h(p);
    if (!grow_to(p, size_t(size))) return new_memory_error(vm);
    // Growth is filled with zero bytes, so "abc" resized to 5 ends in two of them. Shrinking drops
    // the tail and leaves cap unchanged.
    p->data.resize(size_t(size), '\0');
    return none_object(vm);
}

ObjResult m_extend(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    ObjectHeader* self = pair.first.get();
    ObjectHeader* arg = pair.second.get();
    DZ_TRY(PyByteArray * p, bound_self(vm, self));
    // Extending by itself is done as a doubling. On the general path the view of the argument
    // would count as an export of this object, and the resize would be refused.
    if (arg == self) {
        DZ_CHECK(bytearray_repeat_in_place(vm, self, 2));
        return none_object(vm);
    }
    PyType* t = type_of(arg);
    std::string add;
    PyBuffer view;  // kept alive until the bytes are appended
    std::string_view bytes;
    if (slot_get(t->slots.bf_getbuffer)) {
        // The original error is replaced by a TypeError that names the argument's class.
        if (get_buffer(vm, arg, pybuf::SIMPLE, view).is_err())
            return new_type_error_owned(vm, fmt::format("can't set bytearray slice from {}",
                                                        type_short_name(arg->type_obj())));
        if (!is_c_contiguous(view.desc))
            return new_buffer_error(vm, "non-contiguous buffer is not a bytes-like object");
        DZ_CHECK(other_bytes(vm, view, add, bytes));
    } else if (is_str(arg)) {
        return new_type_error(vm, kAssignOnly);
    } else {
        // The class is tested for iteration up front so that the message can name extend;
        // __getitem__ alone is accepted, as in the old sequence protocol.
        if (!slot_get(t->slots.tp_iter) && !type_lookup(arg->type_obj(), intern_str("__getitem__")))
            return new_type_error_owned(vm, fmt::format("can't extend bytearray with {}",
                                                        type_short_name(arg->type_obj())));
        // The items are collected in a separate string first. A bad item therefore leaves the
        // bytearray unchanged, and the iterator's Python code runs without the lock.
        DZ_CHECK(append_byte_items(vm, arg, kByteRange, true, add));
        bytes = add;
    }
    // `view` is still alive here, so an argument that exports this object's own storage, such as a
    // memoryview of it, leads to BufferError.
    DZ_CHECK(lock_for_resize(vm, p));
    ExclusiveHold h(p);
    if (!grow_to(p, p->data.size() + bytes.size())) return new_memory_error(vm);
    p->data.append(bytes);
    return none_object(vm);
}

// Adds the "--" marker line that separates a method's signature from the docstring text after it.
#define DZ_SIG(text) text "\n--\n\n"
const PyMethodDef kByteArrayMethods[] = {
    {"__alloc__", &m_alloc, NOARGS | METHOD,
     DZ_SIG("__alloc__($self, /)") "B.__alloc__() -> int\n\nReturn the number of bytes actually allocated."},
    {"__reduce__", &m_reduce, NOARGS | METHOD, DZ_SIG("__reduce__($self, /)") "Return state information for pickling."},
    {"__reduce_ex__", &m_reduce_ex, O | METHOD,
     DZ_SIG("__reduce_ex__($self, proto, /)") "Return state information for pickling."},
    {"__sizeof__", &m_sizeof, NOARGS | METHOD,
     DZ_SIG("__sizeof__($self, /)") "Returns the size of the bytearray object in memory, in bytes."},
    {"append", &m_append, O | METHOD,
     DZ_SIG("append($self, item, /)") "Append a single item to the end of the bytearray.\n\n  item\n    The item to be appended."},
    {"clear", &m_clear, NOARGS | METHOD, DZ_SIG("clear($self, /)") "Remove all items from the bytearray."},
    {"copy", &m_copy, NOARGS | METHOD, DZ_SIG("copy($self, /)") "Return a copy of B."},
    {"decode", &m_decode, FASTCALL | KEYWORDS | METHOD,
     DZ_SIG("decode($self, args, /)")
         "Return a string decoded from the given bytes.\n\n"
         "Default encoding is 'utf-8'. errors may be given to set a different error\n"
         "handling scheme. Default is 'strict'."},
    {"extend", &m_extend, O | METHOD,
     DZ_SIG("extend($self, iterable_of_ints, /)") "Append all the items from the iterator or sequence to the end of the bytearray."},
    {"insert", &m_insert, FASTCALL | METHOD,
     DZ_SIG("insert($self, index, item, /)") "Insert a single item into the bytearray before the given index."},
    {"pop", &m_pop, FASTCALL | METHOD,
     DZ_SIG("pop($self, index=-1, /)") "Remove and return a single item from B.\n\nIf no index argument is given, will pop the last item."},
    {"remove", &m_remove, O | METHOD,
     DZ_SIG("remove($self, value, /)") "Remove the first occurrence of a value in the bytearray."},
    {"resize", &m_resize, O | METHOD,
     DZ_SIG("resize($self, size, /)") "Resize the internal buffer of bytearray to len."},
    {"reverse", &m_reverse, NOARGS | METHOD, DZ_SIG("reverse($self, /)") "Reverse the order of the values in B in place."},
};
#undef DZ_SIG

}  // namespace

// Takes over the given string and creates the base class, so callers that return a new object
// through it do not preserve a subclass.
OwnedRef new_bytearray(std::string data) {
    return alloc_instance(PyByteArray(std::move(data)),
                          OwnedRef::borrow(global_context().bytearray_type));
}

ByteRead::ByteRead(ObjectHeader* o) {
    // A bytes object cannot change and is read without a lock. Anything else is taken to be a
    // bytearray without a check, so callers must pass one of the two. The bytearray's lock is
    // stored in lock_, because data_ refers to its storage and is valid only while the lock is
    // held.
    if (auto* b = payload_of<PyBytes>(o)) {
        data_ = b->data;
        return;
    }
    auto* p = payload_unchecked<PyByteArray>(o);
    p->lock.lock_shared();
    lock_ = &p->lock;
    data_ = p->data;
}

std::string bytearray_copy(ObjectHeader* o) {
    // The payload is not checked, so the caller must know that `o` is a bytearray. The string is
    // built before the reader goes away, so it is a consistent snapshot.
    ByteArrayRead r(payload_unchecked<PyByteArray>(o));
    return std::string(r.bytes());
}

CallResult<std::string> bytearray_repr_text(VirtualMachine& vm, std::string_view name,
                                            std::string_view bytes) {
    bool has_single = false, has_double = false;
    // The 5 covers the parentheses, the b and the two quotes. For the name "bytearray" and the
    // bytes a, newline and 0xFF the total is 9 + 5 + 1 + 2 + 4 = 21. These widths must agree with
    // the cases of the writing loop below, or the reservation no longer fits the text.
    uint64_t size = name.size() + 5;
    for (unsigned char c : bytes) {
        if (c == '\'') has_single = true;
        if (c == '"') has_double = true;
        if (c == '\t' || c == '\n' || c == '\r' || c == '\'' || c == '\\')
            size += 2;
        else if (c >= 0x20 && c < 0x7F)
            size += 1;
        else
            size += 4;
    }
    // The 64-bit sum is tested before it is converted to size_t for the reservation.
    if (size > 0xFFFFFFFFull || size > uint64_t(kSeqIndexMax))
        return new_overflow_error(vm, "bytes object is too large to make repr");
    // Double quotes are used only when the data has a single quote and no double quote.
    char quote = has_single && !has_double ? '"' : '\'';
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    try {
        out.reserve(size_t(size));
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    out.append(name);
    out.append("(b");
    out.push_back(quote);
    for (unsigned char c : bytes) {
        switch (c) {
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            // The single quote is escaped whichever quote character was chosen, so the bytes it's
            // are shown as b"it\'s".
            case '\'': out.append("\\'"); break;
            case '\\': out.append("\\\\"); break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    out.push_back(char(c));
                } else {
                    // One digit for each half of the byte, high half first: 0x1B gives 1 and then
                    // b.
                    out.append("\\x");
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
                }
        }
    }
    out.push_back(quote);
    out.push_back(')');
    return out;
}

VoidResult bytearray_repeat_in_place(VirtualMachine& vm, ObjectHeader* self, int64_t n) {
    auto* p = payload_unchecked<PyByteArray>(self);
    // Multiplying by one changes nothing, so it succeeds even while views are alive.
    if (n == 1) return {};
    VoidResult locked = lock_for_resize(vm, p);
    // An empty bytearray stays empty for any count, so live views are no obstacle to it.
    // lock_for_resize has already released the lock on failure, which is why the length is read
    // under a fresh shared lock.
    if (locked.is_err()) {
        ByteArrayRead r(p);
        if (r.bytes().empty()) return {};
        return locked;
    }
    ExclusiveHold h(p);
    int64_t len = int64_t(p->data.size());
    DZ_TRY(int64_t count, check_repeat_count(vm, len, n));
    if (count == 0) {
        p->data.clear();
        return {};
    }
    if (count == 1 || len == 0) return {};
    // Dividing tests the product without computing it, so len * count below cannot overflow. The
    // count is not zero here, as that case has returned.
    if (len >= kSeqIndexMax / count) return new_memory_error(vm);
    if (!grow_to(p, size_t(len * count))) return new_memory_error(vm);
    // `len` was fixed before the loop, so each pass appends just the original bytes: "ab" with
    // count 3 grows to "abab" and then "ababab". The start pointer is fetched anew on each pass.
    for (int64_t i = 1; i < count; ++i) p->data.append(p->data.data(), size_t(len));
    return {};
}

CallResult<std::string> collect_assigned_bytes(VirtualMachine& vm, ObjectHeader* value) {
    // Returns an owned copy in each case. A view taken here is dropped on return, so it no longer
    // counts as an export when the caller locks for a resize.
    if (auto* b = payload_of<PyBytes>(value)) return std::string(b->data);
    PyType* t = type_of(value);
    if (slot_get(t->slots.bf_getbuffer)) {
        PyBuffer view;
        // The full set of read-only flags admits strided views as well; append_buffer_bytes then
        // flattens their items in logical order.
        DZ_CHECK(get_buffer(vm, value, pybuf::FULL_RO, view));
        std::string out;
        append_buffer_bytes(view, out);
        return out;
    }
    // A str is iterable and would pass the test below, so it has to be turned away first.
    if (is_str(value)) return new_type_error(vm, kAssignOnly);
    if (!slot_get(t->slots.tp_iter) && !type_lookup(value->type_obj(), intern_str("__getitem__")))
        return new_type_error_owned(vm, fmt::format("cannot convert '{}' object to bytearray",
                                                    type_short_name(value->type_obj())));
    std::string out;
    DZ_CHECK(append_byte_items(vm, value, kByteRange, false, out));
    return out;
}

void fill_bytearray_slots(TypeSlotRecord& r) {
    r.tp_new = &ba_slot_new;
    r.tp_init = &ba_slot_init;
    // The content can change, so a bytearray has no hash and cannot be a dict key.
    r.tp_hash = &hash_not_implemented;
    r.tp_richcompare = &ba_richcompare;
    r.bf_getbuffer = &ba_getbuffer;
    r.tp_iter = &ba_iter;
    r.tp_repr = &ba_repr;
    r.tp_str = &ba_str;
    r.as_sequence.sq_length = &ba_len;
    r.as_sequence.sq_concat = &ba_concat;
    r.as_sequence.sq_repeat = &ba_repeat;
    r.as_sequence.sq_item = &ba_item;
    r.as_sequence.sq_ass_item = &ba_ass_item;
    r.as_sequence.sq_contains = &ba_contains;
    r.as_sequence.sq_inplace_concat = &ba_inplace_concat;
    r.as_sequence.sq_inplace_repeat = &ba_inplace_repeat;
    r.as_mapping.mp_length = &ba_len;
    r.as_mapping.mp_subscript = &ba_subscript;
    r.as_mapping.mp_ass_subscript = &ba_ass_subscript;
    // Both remainder slots use one function, and ba_mod itself sorts out a left operand that is
    // not a bytearray.
    r.as_number.nb_remainder = &ba_mod;
    r.as_number.nb_remainder_right = &ba_mod;
    r.methods = byte_string_method_table(kByteArrayMethods, true, r.method_count);
}

DZ_REGISTER_CLASS_SLOTS(bytearray_type, fill_bytearray_slots);

}  // namespace dz
