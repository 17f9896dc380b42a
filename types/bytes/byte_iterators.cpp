// bytes_iterator and bytearray_iterator: position iterators yielding the
// byte values as ints. A bytearray is read under its shared lock (taken
// inside the iterator's mutex) against its length at that moment, so bytes
// appended during the walk are yielded and a shrink ends the walk.
#include <algorithm>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/method_def.h"
#include "runtime/object/alloc.h"
#include "runtime/types/type.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"
#include "types/containers/position_iter.h"
#include "types/numbers/int.h"

namespace dz {

// The two iterator payloads hold the same state but stay separate types, so each has its own
// vtable and a method bound to one class can tell its own iterators from the other's.
struct PyBytesIterator {
    static const ObjectVTable vtable;
    PositionIterState internal;
};
struct PyByteArrayIterator {
    static const ObjectVTable vtable;
    PositionIterState internal;
};

namespace {
template <class P>
void byte_iter_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    position_iter_traverse(payload_unchecked<P>(o)->internal, visit, ctx);
}
// The walked object is the only reference; the iterator takes part in
// collections only when that object does (an instance of a heap subclass).
template <class P>
OwnedRef make_byte_iter(ObjectHeader* b, ObjectHeader* cls) {
    // This reference belongs to the iterator's state and keeps the walked object alive during the
    // walk.
    incref(b);
    OwnedRef it = alloc_instance(P{PositionIterState(b, 0)}, OwnedRef::borrow(cls));
    if (gc_is_tracked(b)) gc_track(it.get());
    return it;
}
}  // namespace

DZ_DEFINE_PAYLOAD(PyBytesIterator, &byte_iter_traverse<PyBytesIterator>, nullptr);
DZ_DEFINE_PAYLOAD(PyByteArrayIterator, &byte_iter_traverse<PyByteArrayIterator>, nullptr);

OwnedRef new_bytes_iterator(VirtualMachine& vm, ObjectHeader* b) {
    return make_byte_iter<PyBytesIterator>(b, vm.ctx->bytes_iterator_type);
}

OwnedRef new_bytearray_iterator(VirtualMachine& vm, ObjectHeader* b) {
    return make_byte_iter<PyByteArrayIterator>(b, vm.ctx->bytearray_iterator_type);
}

namespace {

using namespace methflags;

// The length of the walked byte string now (a bytearray's under its lock).
uint32_t walked_len(ObjectHeader* w) {
    ByteRead r(w);
    return uint32_t(r.bytes().size());
}

// The bounds test and the read share one lock hold, so a shrink cannot fall between them. An empty
// result marks the end of the walk. The cast to uint8_t makes byte 0xFF come out as 255, not as a
// negative number.
OwnedRef byte_at(ObjectHeader* w, uint32_t pos) {
    ByteRead r(w);
    if (pos >= r.bytes().size()) return OwnedRef();
    return new_int_u8(uint8_t(r.bytes()[pos]));
}

OwnedRef empty_tuple_value(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->empty_tuple); }

// The comparison guards the unsigned subtraction: after a bytearray shrinks to 3 bytes under an
// iterator at position 5, the answer is 0 and not a huge wrapped number.
uint32_t remaining(ObjectHeader* w, uint32_t pos) {
    uint32_t n = walked_len(w);
    return n > pos ? n - pos : 0;
}
// Limits a restored position to the current length: state 10 on a 4-byte object becomes 4, where
// byte_at reports the end.
uint32_t clamp_state(ObjectHeader* w, uint32_t v) { return std::min(v, walked_len(w)); }

// Picks the class object that matches the payload type at compile time. A P other than
// PyBytesIterator yields the bytearray iterator's class, so a third payload type would need its
// own branch here.
template <class P>
ObjectHeader* iter_class(VirtualMachine& vm) {
    if constexpr (std::is_same_v<P, PyBytesIterator>)
        return vm.ctx->bytes_iterator_type;
    else
        return vm.ctx->bytearray_iterator_type;
}

template <class P>
ObjResult it_next(VirtualMachine& vm, ObjectHeader* it) {
    // The position handling is shared; byte_at supplies the item for a given position and signals
    // the end.
    return position_iter_next<P>(vm, it, false, &byte_at);
}
template <class P>
ObjResult it_length_hint(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_length_hint<P>(vm, a, d, iter_class<P>(vm), &remaining);
}
template <class P>
ObjResult it_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_reduce<P>(vm, a, d, iter_class<P>(vm), "iter", &empty_tuple_value);
}
template <class P>
ObjResult it_setstate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_setstate<P>(vm, a, d, iter_class<P>(vm), &clamp_state);
}

// Expands to a braced initialiser, so each array below gets method pointers instantiated for its
// own payload, and std::size at the slot fillers follows the number of entries without a separate
// count.
#define DZ_ITER_METHODS(P)                                                                    \
    {                                                                                         \
        {"__length_hint__", &it_length_hint<P>, METHOD | NOARGS,                              \
         "__length_hint__($self, /)\n--\n\nPrivate method returning an estimate of len(list(it))."}, \
        {"__reduce__", &it_reduce<P>, METHOD | NOARGS,                                        \
         "__reduce__($self, /)\n--\n\nReturn state information for pickling."},               \
        {"__setstate__", &it_setstate<P>, METHOD | O,                                         \
         "__setstate__($self, state, /)\n--\n\nSet state information for unpickling."},       \
    }

const PyMethodDef kBytesIterMethods[] = DZ_ITER_METHODS(PyBytesIterator);
const PyMethodDef kByteArrayIterMethods[] = DZ_ITER_METHODS(PyByteArrayIterator);

void fill_bytes_iterator_slots(TypeSlotRecord& r) {
    // An iterator is its own iterator, so calling iter() on it keeps the current position instead
    // of starting again.
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &it_next<PyBytesIterator>;
    r.methods = kBytesIterMethods;
    r.method_count = std::size(kBytesIterMethods);
}

void fill_bytearray_iterator_slots(TypeSlotRecord& r) {
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &it_next<PyByteArrayIterator>;
    r.methods = kByteArrayIterMethods;
    r.method_count = std::size(kByteArrayIterMethods);
}

}  // namespace

DZ_REGISTER_CLASS_SLOTS(bytes_iterator_type, fill_bytes_iterator_slots);
DZ_REGISTER_CLASS_SLOTS(bytearray_iterator_type, fill_bytearray_iterator_slots);

}  // namespace dz
