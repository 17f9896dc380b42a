// Exception objects: the payload and the core exception constructors.
#include "vm/exceptions/exception.h"

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"

namespace dz {

namespace {
void exc_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* e = payload_unchecked<PyBaseException>(o);
    if (!e->lock.try_lock_shared()) return;
    for (ObjectHeader* p : {e->args, e->traceback, e->context, e->cause, e->notes})
        if (p) visit(p, ctx);
    e->lock.unlock_shared();
}
void exc_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* e = payload_unchecked<PyBaseException>(o);
    WriteGuard g(e->lock);
    for (ObjectHeader** p : {&e->args, &e->traceback, &e->context, &e->cause, &e->notes}) {
        if (*p) out.push_back(*p);
        *p = nullptr;
    }
}
}  // namespace

DZ_DEFINE_PAYLOAD(PyBaseException, &exc_traverse, &exc_clear);

PyBaseException::PyBaseException(PyBaseException&& o) noexcept
    : args(o.args), traceback(o.traceback), context(o.context), cause(o.cause),
      suppress_context(o.suppress_context), notes(o.notes) {
    o.args = o.traceback = o.context = o.cause = o.notes = nullptr;
}

PyBaseException::~PyBaseException() {
    for (ObjectHeader* p : {args, traceback, context, cause, notes}) xdecref(p);
}

OwnedRef new_simple_exception(ObjectHeader* cls, OwnedRef args_tuple) {
    CoreContext& ctx = global_context();
    if (!type_mro_contains(cls, ctx.exc_BaseException))
        fatal_fault("new_simple_exception: not an exception class");
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef o = alloc_instance(PyBaseException(std::move(args_tuple)), OwnedRef::borrow(cls),
                                std::move(dict));
    gc_track(o.get());
    return o;
}

OwnedRef exception_args(ObjectHeader* exc) {
    auto* e = payload_of<PyBaseException>(exc);
    if (!e) return OwnedRef();
    ReadGuard g(e->lock);
    return OwnedRef::borrow(e->args);
}

PyErr new_exception_msg(VirtualMachine& vm, ObjectHeader* cls, std::string_view msg) {
    std::vector<OwnedRef> args;
    args.push_back(new_str(msg));
    return PyErr(new_simple_exception(cls, new_tuple_from_vec(std::move(args))));
}

#define DZ_SIMPLE_CTOR(fn, field)                                  \
    PyErr fn(VirtualMachine& vm, std::string_view msg) {           \
        return new_exception_msg(vm, vm.ctx->field, msg);          \
    }
DZ_SIMPLE_CTOR(new_type_error, exc_TypeError)
DZ_SIMPLE_CTOR(new_value_error, exc_ValueError)
DZ_SIMPLE_CTOR(new_index_error, exc_IndexError)
DZ_SIMPLE_CTOR(new_attribute_error, exc_AttributeError)
DZ_SIMPLE_CTOR(new_overflow_error, exc_OverflowError)
DZ_SIMPLE_CTOR(new_runtime_error, exc_RuntimeError)
DZ_SIMPLE_CTOR(new_recursion_error, exc_RecursionError)
DZ_SIMPLE_CTOR(new_zero_division_error, exc_ZeroDivisionError)
DZ_SIMPLE_CTOR(new_system_error, exc_SystemError)
DZ_SIMPLE_CTOR(new_not_implemented_error, exc_NotImplementedError)
DZ_SIMPLE_CTOR(new_unicode_error, exc_UnicodeError)
#undef DZ_SIMPLE_CTOR

PyErr new_key_error(VirtualMachine& vm, ObjectHeader* key) {
    std::vector<OwnedRef> args;
    args.push_back(OwnedRef::borrow(key));
    return PyErr(new_simple_exception(vm.ctx->exc_KeyError, new_tuple_from_vec(std::move(args))));
}


PyErr new_downcast_type_error(VirtualMachine& vm, ObjectHeader* expected_cls, ObjectHeader* obj) {
    return new_type_error(vm, fmt::format("Expected type '{}' but '{}' found.",
                                          type_short_name(expected_cls),
                                          type_short_name(obj->type_obj())));
}

bool exception_matches(ObjectHeader* exc, ObjectHeader* cls) {
    return type_mro_contains(exc->type_obj(), cls);
}

}  // namespace dz
