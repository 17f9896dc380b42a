#include "tests/core/type_test_util.h"

#include "runtime/call/func_args.h"

namespace dz::testing {

DZ_DEFINE_PAYLOAD(TestFn, nullptr, nullptr);

namespace {
ObjResult test_fn_call(VirtualMachine& vm, ObjectHeader* callable, FuncArgs& args) {
    // Positional values, then keyword values in order.
    std::vector<ObjectHeader*> v;
    for (uint32_t i = 0; i < args.npos(); ++i) v.push_back(args.args[i]);
    // Keyword names are dropped, so a body sees only values.
    for (auto& e : args.kwargs.entries()) v.push_back(e.value);
    return payload_unchecked<TestFn>(callable)->body(vm, v);
}
}  // namespace

// Binding to an instance: a new function that passes it first.
ObjResult test_fn_bind(VirtualMachine&, ObjectHeader* fn, ObjectHeader* obj, ObjectHeader*) {
    // Without an instance the function is returned unbound.
    if (!obj) return OwnedRef::borrow(fn);
    TestFnBody body = payload_unchecked<TestFn>(fn)->body;
    auto self = std::make_shared<OwnedRef>(OwnedRef::borrow(obj));
    // The new function owns a copy of the body and a reference to the instance, so it can outlive
    // both the original function and the lookup. It uses the plain class, so it does not bind
    // again.
    return make_fn(
        [body, self](VirtualMachine& vm, std::vector<ObjectHeader*>& a) -> ObjResult {
            a.insert(a.begin(), self->get());
            return body(vm, a);
        },
        false);
}

ObjectHeader* test_fn_class(bool method_descriptor) {
    static ObjectHeader* plain = nullptr;
    static ObjectHeader* method = nullptr;
    // A reference to the chosen static pointer, so the assignment below fills the cache itself.
    ObjectHeader*& slot = method_descriptor ? method : plain;
    if (!slot) {
        TypeSlotRecord rec;
        rec.flags = method_descriptor ? tpflags::METHOD_DESCRIPTOR : 0;
        rec.tp_call = &test_fn_call;
        if (method_descriptor) rec.tp_descr_get = &test_fn_bind;
        slot = make_immortal(
            native_class(method_descriptor ? "test.method" : "test.function", rec).release());
    }
    return slot;
}

OwnedRef make_fn(TestFnBody body, bool method_descriptor) {
    return alloc_instance(TestFn{std::move(body)}, OwnedRef::borrow(test_fn_class(method_descriptor)));
}

}  // namespace dz::testing

namespace dz::testing {
namespace {
struct TestIter {
    static const ObjectVTable vtable;
    std::vector<OwnedRef> items;
    size_t pos = 0;
};
}  // namespace
DZ_DEFINE_PAYLOAD(TestIter, nullptr, nullptr);

OwnedRef iter_of(std::vector<ObjectHeader*> items) {
    static ObjectHeader* cls = nullptr;
    if (!cls) {
        TypeSlotRecord rec;
        rec.tp_iter = [](VirtualMachine&, ObjectHeader* o) -> ObjResult { return OwnedRef::borrow(o); };
        rec.tp_iternext = [](VirtualMachine&, ObjectHeader* o) -> ObjResult {
            auto* it = payload_unchecked<TestIter>(o);
            // A null result without an error marks the end of the iteration.
            if (it->pos >= it->items.size()) return nullptr;
            return it->items[it->pos++].clone();
        };
        cls = make_immortal(native_class("test.iter", rec).release());
    }
    TestIter it;
    for (ObjectHeader* o : items) it.items.push_back(OwnedRef::borrow(o));
    return alloc_instance(std::move(it), OwnedRef::borrow(cls));
}
}  // namespace dz::testing

#include "runtime/types/attr_lookup.h"
#include "runtime/types/inherit.h"

namespace dz::testing {
void ensure_core_classes_ready() {
    static OnceFlag once;
    once.call_once([] {
        CoreContext& ctx = global_context();
        PyType* obj = type_payload(ctx.object_type);
        // Slots that are already filled are left alone.
        if (!obj->slots.tp_getattro) obj->slots.tp_getattro = &object_generic_getattro;
        if (!obj->slots.tp_setattro) obj->slots.tp_setattro = &object_generic_setattro;
        if (!type_own_attr_contains(ctx.type_type, intern_str("mro"))) finish_type_init(ctx.type_type, nullptr);
    });
}
}  // namespace dz::testing
