// tuple: construction (with the shared empty tuple and the per-thread free
// list), element access and the basic slots.
#include "types/containers/tuple.h"

#include <cstdlib>
#include <utility>

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"

namespace dz {

namespace {
void tuple_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    PyTuple* t = payload_unchecked<PyTuple>(o);
    for (size_t i = 0; i < t->size; ++i) visit(t->items[i], ctx);
}
void tuple_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    PyTuple* t = payload_unchecked<PyTuple>(o);
    for (size_t i = 0; i < t->size; ++i) out.push_back(t->items[i]);
    std::free(t->items);
    t->items = nullptr;
    t->size = 0;
}
int g_tuple_free_list = -1;
}  // namespace

DZ_DEFINE_PAYLOAD(PyTuple, &tuple_traverse, &tuple_clear);

PyTuple& PyTuple::operator=(PyTuple&& o) noexcept {
    if (this != &o) {
        this->~PyTuple();
        size = o.size;
        items = o.items;
        o.size = 0;
        o.items = nullptr;
    }
    return *this;
}

PyTuple::~PyTuple() {
    for (size_t i = 0; i < size; ++i) decref(items[i]);
    std::free(items);
}

void tuple_register_free_list(ObjectHeader* tuple_cls) {
    g_tuple_free_list = register_free_list(tuple_cls, 2000);
}

OwnedRef new_tuple_from_vec(std::vector<OwnedRef> items) {
    CoreContext& ctx = global_context();
    if (items.empty()) return OwnedRef::borrow(ctx.empty_tuple);
    PyTuple t;
    t.size = items.size();
    t.items = static_cast<ObjectHeader**>(std::malloc(sizeof(ObjectHeader*) * t.size));
    if (!t.items) fatal_fault("allocation failure");
    for (size_t i = 0; i < t.size; ++i) t.items[i] = items[i].release();
    if (ObjectHeader* parked = free_list_pop(g_tuple_free_list)) {
        parked->refcount.store(1, std::memory_order_relaxed);
        parked->gc_flags.store(0, std::memory_order_relaxed);
        *payload_unchecked<PyTuple>(parked) = std::move(t);
        gc_track(parked);
        return OwnedRef::adopt(parked);
    }
    OwnedRef o = alloc_instance(std::move(t), OwnedRef::borrow(ctx.tuple_type));
    gc_track(o.get());
    return o;
}

OwnedRef new_tuple_pair(OwnedRef a, OwnedRef b) {
    std::vector<OwnedRef> v;
    v.reserve(2);
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return new_tuple_from_vec(std::move(v));
}

bool is_tuple(ObjectHeader* o) { return has_payload<PyTuple>(o); }
size_t tuple_len(ObjectHeader* t) { return payload_unchecked<PyTuple>(t)->size; }
ObjectHeader* tuple_item(ObjectHeader* t, size_t i) { return payload_unchecked<PyTuple>(t)->items[i]; }

namespace {
CallResult<int64_t> tuple_length(VirtualMachine&, ObjectHeader* o) {
    return static_cast<int64_t>(payload_unchecked<PyTuple>(o)->size);
}
ObjResult tuple_sq_item(VirtualMachine& vm, ObjectHeader* o, int64_t i) {
    PyTuple* t = payload_unchecked<PyTuple>(o);
    if (i < 0) i += static_cast<int64_t>(t->size);
    if (i < 0 || static_cast<size_t>(i) >= t->size)
        return new_index_error(vm, "tuple index out of range");
    return OwnedRef::borrow(t->items[i]);
}
}  // namespace

void fill_tuple_slots(TypeSlotRecord& r) {
    r.as_sequence.sq_length = &tuple_length;
    r.as_sequence.sq_item = &tuple_sq_item;
    r.as_mapping.mp_length = &tuple_length;
    r.flags |= tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::SEQUENCE;
}

}  // namespace dz
