// Exception objects: the payload and the core exception constructors.
#include "vm/exceptions/exception.h"

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"

namespace dz {

namespace {
// Builds exception objects, gives locked access to their fields and turns their arguments into
// text. The constructors that take a message go through new_exception_msg to new_simple_exception,
// which allocates the payload and hands the object to the collector. The field accessors share one
// pattern: take the payload's lock, copy or swap the pointer, and release a displaced object only
// after the lock is free. The collector enters through the traverse and clear functions; these,
// the move constructor and the destructor must all list the same owned fields, so a new field has
// to be added to each.
void exc_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* e = payload_unchecked<PyBaseException>(o);
    // The lock is only tried. When a writer holds it the walk returns with no field visited, so
    // the collector does not wait here for a thread that is changing the exception.
    if (!e->lock.try_lock_shared()) return;
    for (ObjectHeader* p : {e->args, e->traceback, e->context, e->cause, e->notes, e->extra,
                           e->os_errno, e->os_strerror, e->os_filename, e->os_filename2, e->uc_encoding,
                           e->uc_object, e->uc_reason, e->eg_message, e->eg_exceptions, e->eg_repr})
        if (p) visit(p, ctx);
    e->lock.unlock_shared();
}
// Hands the references over to `out` without a decref, so no finaliser can run while the write
// lock is held. The caller then owns what was pushed and releases it.
void exc_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* e = payload_unchecked<PyBaseException>(o);
    WriteGuard g(e->lock);
    for (ObjectHeader** p : {&e->args, &e->traceback, &e->context, &e->cause, &e->notes, &e->extra,
                             &e->os_errno, &e->os_strerror, &e->os_filename, &e->os_filename2,
                             &e->uc_encoding, &e->uc_object, &e->uc_reason, &e->eg_message, &e->eg_exceptions,
                             &e->eg_repr}) {
        if (*p) out.push_back(*p);
        *p = nullptr;
    }
    // args stays a tuple, so a cleared exception still prints and pickles.
    e->args = OwnedRef::borrow(global_context().empty_tuple).release();
}
}  // namespace

// Connects both functions to the payload's vtable. Exceptions need them because they can form
// cycles, for example two exceptions that are each other's __context__.
DZ_DEFINE_PAYLOAD(PyBaseException, &exc_traverse, &exc_clear);

// Needed because the constructors build a temporary payload and move it into the new object. The
// lock is not moved: the new payload starts with a fresh one. The source's pointers are nulled
// afterwards, otherwise both destructors would drop the same references.
PyBaseException::PyBaseException(PyBaseException&& o) noexcept
    : args(o.args), traceback(o.traceback), context(o.context), cause(o.cause),
      suppress_context(o.suppress_context), notes(o.notes), extra(o.extra), os_errno(o.os_errno), os_strerror(o.os_strerror),
      os_filename(o.os_filename), os_filename2(o.os_filename2), os_written(o.os_written),
      uc_encoding(o.uc_encoding), uc_object(o.uc_object), uc_reason(o.uc_reason), uc_start(o.uc_start),
      uc_end(o.uc_end), eg_message(o.eg_message), eg_exceptions(o.eg_exceptions), eg_repr(o.eg_repr) {
    o.eg_message = o.eg_exceptions = o.eg_repr = nullptr;
    o.uc_encoding = o.uc_object = o.uc_reason = nullptr;
    o.args = o.traceback = o.context = o.cause = o.notes = o.extra = nullptr;
    o.os_errno = o.os_strerror = o.os_filename = o.os_filename2 = nullptr;
}

// Takes no lock, since an object being destroyed has no other users. Unset fields are null, which
// xdecref accepts.
PyBaseException::~PyBaseException() {
    for (ObjectHeader* p : {args, traceback, context, cause, notes, extra, os_errno, os_strerror,
                            os_filename, os_filename2, uc_encoding, uc_object, uc_reason, eg_message, eg_exceptions,
                            eg_repr})
        xdecref(p);
}

// Consumes `args_tuple`. A wrong class ends in a fatal fault and not in a Python error, so a
// caller holding a class of unknown origin must test it first, as new_exception_of_type does.
OwnedRef new_simple_exception(ObjectHeader* cls, OwnedRef args_tuple) {
    CoreContext& ctx = global_context();
    if (!type_mro_contains(cls, ctx.exc_BaseException))
        fatal_fault("new_simple_exception: not an exception class");
    OwnedRef dict;
    // A class without the HAS_DICT flag gets a null dict, so its instances carry no attribute
    // dict.
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef o = alloc_instance(PyBaseException(std::move(args_tuple)), OwnedRef::borrow(cls),
                                std::move(dict));
    // Tracking comes last, when the payload is complete, so the collector does not meet a
    // half-built object.
    gc_track(o.get());
    return o;
}

OwnedRef exception_args(ObjectHeader* exc) {
    auto* e = payload_of<PyBaseException>(exc);
    if (!e) return OwnedRef();
    // The new reference is taken inside the guard. Without it, exception_replace_args on another
    // thread could free the tuple between the read and the incref.
    ReadGuard g(e->lock);
    return OwnedRef::borrow(e->args);
}

void exception_replace_args(PyBaseException& e, OwnedRef args_tuple) {
    ObjectHeader* old;
    {
        // The guard covers only the swap. Dropping the old tuple can run finalisers, and one that
        // read this exception's args under the write lock would block on it.
        WriteGuard g(e.lock);
        old = e.args;
        e.args = args_tuple.release();
    }
    xdecref(old);
}

// The message becomes the only argument: ValueError with "bad" gets args ("bad",), which
// exception_str_text prints as bad.
PyErr new_exception_msg(VirtualMachine& vm, ObjectHeader* cls, std::string_view msg) {
    std::vector<OwnedRef> args;
    args.push_back(new_str(msg));
    return PyErr(new_simple_exception(cls, new_tuple_from_vec(std::move(args))));
}

// Each use defines one constructor that reads its class from the context at call time, so adding
// an error type takes one line naming the context field.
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
    // The key object itself is stored, not its text, so that handlers can read it from args and
    // key_error_str can show its repr.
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

// ---- further constructors -------------------------------------------------------------------

PyErr new_value_error_owned(VirtualMachine& vm, std::string msg) { return new_value_error(vm, msg); }
PyErr new_type_error_owned(VirtualMachine& vm, std::string msg) { return new_type_error(vm, msg); }

PyErr unexpected_payload_error(VirtualMachine& vm, std::string_view dunder) {
    return new_type_error(vm, fmt::format("unexpected payload for {}", dunder));
}

const char* compare_dunder(PyComparisonOp op) {
    // Indexed by the enum's value, so the order must match PyComparisonOp: 0 gives __lt__ and 5
    // gives __ge__. There is no range check.
    static const char* const names[] = {"__lt__", "__le__", "__eq__", "__ne__", "__gt__", "__ge__"};
    return names[static_cast<int>(op)];
}

PyErr new_not_subtype_error(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* base) {
    return new_type_error(vm, fmt::format("'{}' is not a subtype of '{}'", type_short_name(cls),
                                          type_short_name(base)));
}

PyErr new_size_differs_error(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* base) {
    return new_type_error(vm, fmt::format("cannot create '{}' instance: size differs from base type '{}'",
                                          type_short_name(cls), type_short_name(base)));
}

// Tests ancestry first, then layout. Equal classes skip the walk over the base classes.
VoidResult check_instance_class(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* base) {
    if (cls != base && !type_mro_contains(cls, base)) return new_not_subtype_error(vm, cls, base);
    // Being a subclass is not enough: one with a larger instance record would not fit in an object
    // made with the base's payload.
    if (type_payload(cls)->slots.basic_size != type_payload(base)->slots.basic_size)
        return new_size_differs_error(vm, cls, base);
    return {};
}

PyErr new_expected_found_error(VirtualMachine& vm, std::string_view label, ObjectHeader* exc_cls,
                               ObjectHeader* expected_cls, ObjectHeader* actual_cls) {
    return new_exception_msg(vm, exc_cls,
                             fmt::format("Expected {} '{}' but '{}' found.", label,
                                         type_short_name(expected_cls), type_short_name(actual_cls)));
}

PyErr new_payload_mismatch_error(VirtualMachine& vm, ObjectHeader* expected_cls, ObjectHeader* obj) {
    return new_expected_found_error(vm, "payload", vm.ctx->exc_RuntimeError, expected_cls,
                                    obj->type_obj());
}

ObjResult call_exception_class(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* const* args,
                               size_t nargs) {
    // Calling the class can run a Python __new__ that returns any object, so the result is tested
    // for the exception payload before anyone relies on it.
    DZ_TRY(OwnedRef r, call_object(vm, cls, args, nargs));
    if (has_payload<PyBaseException>(r.get())) return r;
    return new_type_error(vm, fmt::format("calling {} should have returned an instance of BaseException, not {}",
                                          type_short_name(cls), type_short_name(r->type_obj())));
}

ObjResult new_exception_of_type(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* const* args,
                                size_t nargs) {
    PyType* t = type_payload(cls);
    PyType* base = type_payload(vm.ctx->exc_BaseException);
    // The direct path is for a non-heap exception class whose record has BaseException's size. A
    // heap class goes through a real call, because it may define its own __new__ or __init__; so
    // does a class that is no exception at all, which new_simple_exception would treat as a fatal
    // fault.
    if (type_mro_contains(cls, vm.ctx->exc_BaseException) && !t->is_heap() &&
        t->slots.basic_size == base->slots.basic_size) {
        std::vector<OwnedRef> items;
        for (size_t i = 0; i < nargs; ++i) items.push_back(OwnedRef::borrow(args[i]));
        return new_simple_exception(cls, new_tuple_from_vec(std::move(items)));
    }
    return call_exception_class(vm, cls, args, nargs);
}

}  // namespace dz

namespace dz {

namespace {
void replace_field(ObjectHeader* exc, ObjectHeader* PyBaseException::*field, ObjectHeader* value,
                   bool suppress) {
    auto* e = payload_of<PyBaseException>(exc);
    if (!e) return;
    // Declared outside the guarded block, so the displaced object is released after the lock is
    // free.
    OwnedRef old;
    {
        WriteGuard g(e->lock);
        // The flag changes under the same lock hold as the field, and also when `value` is null:
        // clearing the cause still suppresses the context.
        if (suppress) e->suppress_context = true;
        old = exchange_field(e->*field, value);
    }
}
// A null result covers two cases, an unset field and an object without the payload; callers cannot
// tell them apart.
OwnedRef read_field(ObjectHeader* exc, ObjectHeader* PyBaseException::*field) {
    auto* e = payload_of<PyBaseException>(exc);
    if (!e) return OwnedRef();
    ReadGuard g(e->lock);
    return OwnedRef::borrow(e->*field);
}
}  // namespace

void exception_set_context(ObjectHeader* exc, ObjectHeader* context) {
    replace_field(exc, &PyBaseException::context, context, false);
}
void exception_set_cause(ObjectHeader* exc, ObjectHeader* cause) {
    replace_field(exc, &PyBaseException::cause, cause, true);
}
OwnedRef exception_get_context(ObjectHeader* exc) { return read_field(exc, &PyBaseException::context); }
OwnedRef exception_get_cause(ObjectHeader* exc) { return read_field(exc, &PyBaseException::cause); }
OwnedRef exception_get_traceback(ObjectHeader* exc) { return read_field(exc, &PyBaseException::traceback); }
bool exception_get_suppress_context(ObjectHeader* exc) {
    auto* e = payload_of<PyBaseException>(exc);
    if (!e) return false;
    ReadGuard g(e->lock);
    return e->suppress_context;
}

std::vector<std::string> exception_args_as_strings(VirtualMachine& vm, ObjectHeader* args_tuple,
                                                   bool single_as_str) {
    std::vector<std::string> out;
    if (!args_tuple || !is_tuple(args_tuple)) return out;
    size_t n = tuple_len(args_tuple);
    // With the single argument 'a' the result is a when `single_as_str` is set and 'a' with quotes
    // otherwise.
    if (n == 1 && single_as_str) {
        ObjResult s = object_str(vm, tuple_item(args_tuple, 0));
        out.emplace_back(s.ok() ? std::string(as_wtf8(s.value())) : std::string("<element str() failed>"));
        return out;
    }
    // A failed conversion puts a placeholder in its slot, so the result has one text for each
    // argument and reporting goes on.
    for (size_t i = 0; i < n; ++i) {
        ObjResult r = object_repr(vm, tuple_item(args_tuple, i));
        out.emplace_back(r.ok() ? std::string(as_wtf8(r.value())) : std::string("<element repr() failed>"));
    }
    return out;
}

// For example, args ("a",) gives a, while args ("a", 1) gives ('a', 1), since several arguments
// are shown by repr. An object without the payload gives an empty string.
std::string exception_str_text(VirtualMachine& vm, ObjectHeader* exc) {
    OwnedRef args = exception_args(exc);
    std::vector<std::string> texts = exception_args_as_strings(vm, args.get(), true);
    if (texts.empty()) return std::string();
    if (texts.size() == 1) return std::move(texts[0]);
    std::string out = "(";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ", ";
        out += texts[i];
    }
    out += ')';
    return out;
}

}  // namespace dz
