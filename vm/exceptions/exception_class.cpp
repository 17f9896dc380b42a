// The slots, properties and default attributes of the builtin exception
// classes: construction and initialisation from the positional arguments,
// repr and str, and the args / __traceback__ / __cause__ / __context__ /
// __suppress_context__ properties of BaseException.
#include <fmt/format.h>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/binding.h"
#include "runtime/call/func_args.h"
#include "runtime/call/method_def.h"
#include "runtime/descr/descr.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "types/containers/dict.h"
#include "types/containers/seq_common.h"
#include "types/text/str_slots.h"
#include "vm/exceptions/exception.h"
#include "vm/exceptions/exception_class.h"

namespace dz {

// Gives the builtin exception classes their behaviour: slots, methods, properties and default
// attributes, attached by the registrations at the end. Construction has two steps: exception_new
// stores the positional arguments in a new payload, then tp_init stores them again and may add
// state, in the payload field `extra` (StopIteration, SystemExit) or as attributes
// (AttributeError, NameError, ImportError, SyntaxError). Finishers put properties and None
// defaults on the class, so an instance without its own value reads None. Setters finish
// conversions that may run Python code before they take the payload's lock.
void add_exception_property(ObjectHeader* cls, const char* name, DescrGetter get, DescrSetter set,
                            const char* doc) {
    TypeServices& svc = type_services();
    // Without the descriptor service, or when it gives no descriptor, the property is left out and
    // no error is reported.
    if (!svc.new_getset_descriptor) return;
    OwnedRef d = svc.new_getset_descriptor(cls, name, get, set);
    if (!d) return;
    if (doc) {
        if (auto* g = payload_of<PyGetSet>(d.get())) {
            g->doc = doc;
            g->has_doc = true;
        }
    }
    type_set_attr(cls, intern_str(name), std::move(d));
}

namespace {

// Copies only the positional part, with a new reference to each item, so `args` stays usable
// afterwards. A call with (1, x=2) gives (1,).
OwnedRef args_tuple_of(FuncArgs& args) {
    uint32_t n = args.npos();
    std::vector<OwnedRef> items;
    items.reserve(n);
    for (uint32_t i = 0; i < n; ++i) items.push_back(OwnedRef::borrow(args.args[i]));
    return new_tuple_from_vec(std::move(items));
}


}  // namespace

ObjResult exception_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Only BaseException itself refuses keywords; subclasses drop them here.
    if (cls == vm.ctx->exc_BaseException && !args.kwargs.empty())
        return new_type_error(vm, "BaseException() takes no keyword arguments");
    // Reached by calls such as BaseException.__new__(int). Going on would put an exception payload
    // in an instance of an unrelated class.
    if (!type_mro_contains(cls, vm.ctx->exc_BaseException))
        return new_not_subtype_error(vm, cls, vm.ctx->exc_BaseException);
    PyType* t = type_payload(cls);
    OwnedRef dict;
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    // The arguments are stored already here, so a subclass whose __init__ does not call the base
    // one still has its args.
    OwnedRef o = alloc_instance(PyBaseException(args_tuple_of(args)), OwnedRef::borrow(cls), std::move(dict));
    gc_track(o.get());
    return o;
}

VoidResult exception_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    // Keywords are ignored: args holds the positional arguments only.
    auto* e = payload_of<PyBaseException>(self);
    if (!e) return new_type_error(vm, "unexpected payload for __init__");
    // The tuple is replaced, not extended: calling __init__ a second time leaves only the later
    // arguments.
    exception_replace_args(*e, args_tuple_of(args));
    return {};
}

ObjResult exception_repr(VirtualMachine& vm, ObjectHeader* self) {
    // Keeps its own reference to the tuple, because the repr of an argument can run Python code
    // that assigns a new args to this exception.
    OwnedRef args = exception_args(self);
    if (!args) return new_type_error(vm, "unexpected payload for __repr__");
    std::string out = type_short_name(self->type_obj()) + "(";
    // A single argument is shown by repr too, and without a trailing comma: ValueError('x').
    std::vector<std::string> texts = exception_args_as_strings(vm, args.get(), false);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ", ";
        out += texts[i];
    }
    out += ')';
    return str_object_from_wtf8(std::move(out));
}

ObjResult exception_str(VirtualMachine& vm, ObjectHeader* self) {
    // The test is needed because exception_str_text gives an empty string for an object without
    // the payload, which would hide the mistake.
    if (!has_payload<PyBaseException>(self)) return new_type_error(vm, "unexpected payload for __str__");
    return str_object_from_wtf8(exception_str_text(vm, self));
}

// KeyError shows its one argument by repr, so that str(KeyError('')) is "''".
ObjResult key_error_str(VirtualMachine& vm, ObjectHeader* self) {
    OwnedRef args = exception_args(self);
    if (!args) return new_type_error(vm, "unexpected payload for __str__");
    // With one argument the vector has exactly one text, so index 0 exists. No argument or several
    // go to the plain str, which gives an empty string or the parenthesised list.
    if (tuple_len(args.get()) == 1) return str_object_from_wtf8(exception_args_as_strings(vm, args.get(), false)[0]);
    return exception_str(vm, self);
}

// ---- properties --------------------------------------------------------------------------

ObjResult exception_field_get(VirtualMachine& vm, ObjectHeader* o,
                              ObjectHeader* PyBaseException::*field) {
    auto* e = payload_of<PyBaseException>(o);
    if (!e) return new_type_error(vm, "unexpected payload for __get__");
    // The reference is taken while the guard is held, so a concurrent setter cannot free the value
    // first. A null field is shown to Python as None.
    ReadGuard g(e->lock);
    ObjectHeader* v = e->*field;
    return OwnedRef::borrow(v ? v : vm.ctx->none_value);
}

VoidResult exception_field_set(VirtualMachine& vm, ObjectHeader* o,
                               ObjectHeader* PyBaseException::*field, ObjectHeader* value) {
    auto* e = payload_of<PyBaseException>(o);
    if (!e) return new_type_error(vm, "unexpected payload for __set__");
    // Outlives the guard below, so a finaliser of the old value runs with the lock free and may
    // use this exception again.
    OwnedRef old;
    {
        WriteGuard g(e->lock);
        old = exchange_field(e->*field, value);
    }
    return {};
}

namespace {

// The owner of a BaseException property: an instance of BaseException (or a
// subclass) carrying the exception payload.
CallResult<PyBaseException*> as_base_exception(VirtualMachine& vm, ObjectHeader* o) {
    return downcast<PyBaseException>(vm, o, vm.ctx->exc_BaseException);
}

// Stores a field; None clears it.
VoidResult set_field(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* PyBaseException::*field,
                     ObjectHeader* value) {
    return exception_field_set(vm, o, field, value == vm.ctx->none_value ? nullptr : value);
}

ObjResult args_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(as_base_exception(vm, o));
    OwnedRef a = exception_args(o);
    if (!a) return new_type_error(vm, "unexpected payload for __get__");
    return a;
}

VoidResult args_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    DZ_CHECK(as_base_exception(vm, o));
    // A null `value` means the attribute is being deleted, here and in the setters below.
    if (!value) return new_type_error(vm, "args may not be deleted");
    // Any iterable becomes the new args tuple.
    DZ_TRY(std::vector<OwnedRef> items, iterable_into_vector(vm, value));
    // The iteration, which can run Python code, is over before exception_replace_args takes the
    // lock. Assigning "ab" gives the args ('a', 'b'); if the iteration fails, the old args stay.
    OwnedRef t = new_tuple_from_vec(std::move(items));
    auto* e = payload_of<PyBaseException>(o);
    if (!e) return new_type_error(vm, "unexpected payload for __set__");
    exception_replace_args(*e, std::move(t));
    return {};
}

ObjResult traceback_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(as_base_exception(vm, o));
    return exception_field_get(vm, o, &PyBaseException::traceback);
}
VoidResult traceback_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_CHECK(as_base_exception(vm, o));
    if (!v) return new_type_error(vm, "__traceback__ may not be deleted");
    // The type is compared by identity. Code that walks the chain can then rely on the field
    // holding a traceback or null.
    if (v != vm.ctx->none_value && v->type_obj() != vm.ctx->traceback_type)
        return new_type_error(vm, "__traceback__ must be a traceback or None");
    // set_field turns None into null, and exception_field_get turns null back into None, so the
    // field itself holds no reference to None.
    return set_field(vm, o, &PyBaseException::traceback, v);
}

ObjResult cause_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(as_base_exception(vm, o));
    return exception_field_get(vm, o, &PyBaseException::cause);
}
VoidResult cause_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_CHECK(as_base_exception(vm, o));
    if (!v) return new_type_error(vm, "__cause__ may not be deleted");
    // The value must be an instance. Assigning the class ValueError itself is refused, although a
    // raise statement accepts a class.
    if (v != vm.ctx->none_value && !object_is_instance_of_type(v, vm.ctx->exc_BaseException))
        return new_type_error(vm, "exception cause must be None or derive from BaseException");
    DZ_CHECK(set_field(vm, o, &PyBaseException::cause, v));
    // Setting a cause also sets __suppress_context__.
    if (auto* e = payload_of<PyBaseException>(o)) {
        // This happens for None as well: the cause is then cleared and the context suppressed,
        // which is the state that raise ... from None asks for.
        WriteGuard g(e->lock);
        e->suppress_context = true;
    }
    return {};
}

ObjResult context_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(as_base_exception(vm, o));
    return exception_field_get(vm, o, &PyBaseException::context);
}
VoidResult context_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_CHECK(as_base_exception(vm, o));
    if (!v) return new_type_error(vm, "__context__ may not be deleted");
    if (v != vm.ctx->none_value && !object_is_instance_of_type(v, vm.ctx->exc_BaseException))
        return new_type_error(vm, "exception context must be None or derive from BaseException");
    // Unlike the cause, a new context leaves __suppress_context__ as it was.
    return set_field(vm, o, &PyBaseException::context, v);
}

ObjResult suppress_get(VirtualMachine& vm, ObjectHeader* o) {
    // The downcast gives the payload pointer, which stays valid because the caller holds the
    // object.
    DZ_TRY(PyBaseException * e, as_base_exception(vm, o));
    ReadGuard g(e->lock);
    return OwnedRef::borrow(e->suppress_context ? vm.ctx->true_value : vm.ctx->false_value);
}
VoidResult suppress_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PyBaseException * e, as_base_exception(vm, o));
    if (!v) return new_type_error(vm, "can't delete attribute");
    // Only an int (bool included) is accepted, not any object with a truth value.
    DZ_TRY(bool b, arg_to_bool(vm, v));
    // Locked only for the store; the conversion above can fail, and then the flag is unchanged.
    WriteGuard g(e->lock);
    e->suppress_context = b;
    return {};
}

void add_base_exception_properties(ObjectHeader* cls) {
    add_exception_property(cls, "__suppress_context__", &suppress_get, &suppress_set);
    add_exception_property(cls, "args", &args_get, &args_set);
    add_exception_property(cls, "__traceback__", &traceback_get, &traceback_set);
    add_exception_property(cls, "__cause__", &cause_get, &cause_set);
    add_exception_property(cls, "__context__", &context_get, &context_set);
}

// The first positional argument, None without one (ImportError.msg,
// SyntaxError.msg).
ObjResult first_arg_get(VirtualMachine& vm, ObjectHeader* o) {
    // The message is not stored separately but read from args at each access, so assigning a new
    // args also changes msg.
    OwnedRef a = exception_args(o);
    if (!a) return new_downcast_type_error(vm, vm.ctx->exc_BaseException, o);
    if (tuple_len(a.get()) == 0) return OwnedRef::borrow(vm.ctx->none_value);
    return OwnedRef::borrow(tuple_item(a.get(), 0));
}

// SyntaxError.msg = value replaces the first argument (an instance without
// arguments gets one); deleting it stores None.
VoidResult syntax_error_msg_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    if (!value) value = vm.ctx->none_value;
    OwnedRef a = exception_args(o);
    if (!a) return new_downcast_type_error(vm, vm.ctx->exc_BaseException, o);
    std::vector<OwnedRef> items;
    size_t n = tuple_len(a.get());
    items.push_back(OwnedRef::borrow(value));
    // Starts at 1 because item 0 has just been replaced: args ("old", info) becomes (value, info),
    // and empty args become (value,).
    for (size_t i = 1; i < n; ++i) items.push_back(OwnedRef::borrow(tuple_item(a.get(), i)));
    OwnedRef t = new_tuple_from_vec(std::move(items));
    // Not null here: exception_args gives a tuple only for an object that has the payload.
    auto* e = payload_of<PyBaseException>(o);
    exception_replace_args(*e, std::move(t));
    return {};
}

// The None values are class attributes shared by all instances; a value set on an instance hides
// the class's one, and deleting it shows None again.
void set_none_attrs(ObjectHeader* cls, std::initializer_list<const char*> names) {
    CoreContext& ctx = global_context();
    for (const char* n : names) type_set_attr(cls, intern_str(n), OwnedRef::borrow(ctx.none_value));
}

void finish_attribute_error(ObjectHeader* cls) { set_none_attrs(cls, {"name", "obj"}); }
void finish_import_error(ObjectHeader* cls) {
    // Registered without a setter, unlike the msg of SyntaxError, whose setter rewrites the
    // argument tuple.
    add_exception_property(cls, "msg", &first_arg_get, nullptr);
    set_none_attrs(cls, {"name", "path", "name_from"});
}
void finish_name_error(ObjectHeader* cls) { set_none_attrs(cls, {"name"}); }
void finish_syntax_error(ObjectHeader* cls) {
    add_exception_property(cls, "msg", &first_arg_get, &syntax_error_msg_set);
    set_none_attrs(cls, {"filename", "lineno", "end_lineno", "offset", "end_offset", "text"});
}

// ---- per-class initialisers ---------------------------------------------------------------

// The value field of StopIteration and the code of SystemExit: any value is
// stored; deletion makes the field unset (it then reads as None).
VoidResult set_extra(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    auto* e = payload_of<PyBaseException>(o);
    if (!e) return new_type_error(vm, "unexpected payload for __set__");
    OwnedRef old;
    {
        WriteGuard g(e->lock);
        old = exchange_field(e->extra, value);
    }
    return {};
}
ObjResult get_extra(VirtualMachine& vm, ObjectHeader* o) { return exception_field_get(vm, o, &PyBaseException::extra); }

VoidResult stop_iteration_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    // Only the first argument counts: StopIteration(1, 2) has the value 1 and the args (1, 2).
    ObjectHeader* value = args.npos() ? args.args[0] : vm.ctx->none_value;
    // Holds the value on its own reference while the initialiser replaces the args.
    OwnedRef keep = OwnedRef::borrow(value);
    DZ_CHECK(exception_init(vm, self, args));
    return set_extra(vm, self, keep.get());
}

VoidResult system_exit_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    OwnedRef code;
    // Three cases: SystemExit() has the code None, SystemExit(3) has 3, and SystemExit(1, 2) has
    // the tuple (1, 2).
    if (args.npos() == 0) code = OwnedRef::borrow(vm.ctx->none_value);
    else if (args.npos() == 1) code = OwnedRef::borrow(args.args[0]);
    else code = args_tuple_of(args);
    DZ_CHECK(exception_init(vm, self, args));
    return set_extra(vm, self, code.get());
}

// Takes the accepted keywords out of the call; any other keyword gives the
// TypeError naming `cls_name` and the first such keyword.
CallResult<std::vector<std::pair<const char*, OwnedRef>>> take_keywords(VirtualMachine& vm, FuncArgs& args,
                                                                        const char* cls_name,
                                                                        std::initializer_list<const char*> allowed) {
    std::vector<std::pair<const char*, OwnedRef>> taken;
    // The result has one entry for each allowed name, in the order given, with a null value where
    // the call did not pass it. Callers use the null to tell a missing keyword from an explicit
    // None.
    for (const char* k : allowed) taken.emplace_back(k, args.kwargs.take(k));
    if (!args.kwargs.empty()) {
        // The key is copied before the keywords are cleared, since clearing destroys the entry it
        // comes from. Callers take the keywords before they touch the object, so a refused call
        // changes neither its args nor its attributes.
        std::string key = args.kwargs.entries().front().key;
        args.kwargs.clear();
        return new_type_error(vm, fmt::format("{}() got an unexpected keyword argument '{}'", cls_name, key));
    }
    return taken;
}
VoidResult attribute_error_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(auto taken, take_keywords(vm, args, "AttributeError", {"name", "obj"}));
    DZ_CHECK(exception_init(vm, self, args));
    // A missing keyword is stored as None on the instance, so a second __init__ call does not keep
    // the earlier name or obj.
    for (auto& [k, v] : taken) DZ_CHECK(set_attr_str(vm, self, k, v ? v.get() : vm.ctx->none_value));
    return {};
}
VoidResult name_error_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(auto taken, take_keywords(vm, args, "NameError", {"name"}));
    DZ_CHECK(exception_init(vm, self, args));
    // Only keywords that were passed are stored. After a second __init__ call without `name` the
    // earlier one remains, unlike in attribute_error_init.
    for (auto& [k, v] : taken)
        if (v) DZ_CHECK(set_attr_str(vm, self, k, v.get()));
    return {};
}
VoidResult import_error_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(auto taken, take_keywords(vm, args, "ImportError", {"name", "path", "name_from"}));
    // Null when the instance has no dict; there is then no earlier value to remove for a missing
    // keyword.
    OwnedRef dict = object_instance_dict_opt(self);
    // A passed keyword is set, a missing one is removed from the instance dict. The result of the
    // removal is ignored, because the key is usually absent on the first call.
    for (auto& [k, v] : taken) {
        if (v) {
            DZ_CHECK(set_attr_str(vm, self, k, v.get()));
        } else if (dict) {
            // The class attribute None shows again.
            CallResult<bool> gone = dict_del_item(vm, dict.get(), intern_str(k));
            (void)gone;
        }
    }
    DZ_CHECK(exception_init(vm, self, args));
    return {};
}

// (class, args) or (class, args, dict) when the instance dict is not empty.
ObjResult reduce_with_dict(ObjectHeader* self, OwnedRef args) {
    std::vector<OwnedRef> items;
    items.push_back(OwnedRef::borrow(self->type_obj()));
    items.push_back(std::move(args));
    OwnedRef dict = object_instance_dict_opt(self);
    // The dict goes in as it is, not as a copy, so the receiver must not change it. An empty one
    // is left out and the tuple has two items.
    if (dict && dict_len(dict.get()) > 0) items.push_back(std::move(dict));
    return new_tuple_from_vec(std::move(items));
}

ObjResult import_error_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The counts include self, so a method without further arguments asks for exactly 1.
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(downcast_base_exception(vm, self.get()));
    OwnedRef a = exception_args(self.get());
    if (tuple_len(a.get()) > 0) {
        // The tuple is cut to its first item: args ("m", "x") reduce to ("m",). The item stays
        // valid during this, because `a` holds the old tuple until the new one is assigned. Empty
        // args pass through unchanged.
        std::vector<OwnedRef> one;
        one.push_back(OwnedRef::borrow(tuple_item(a.get(), 0)));
        a = new_tuple_from_vec(std::move(one));
    }
    return reduce_with_dict(self.get(), std::move(a));
}

ObjResult attribute_error_state(VirtualMachine& vm, ObjectHeader* self) {
    // A new dict is filled, so that the changes below do not reach the attributes of the live
    // exception.
    OwnedRef state = new_dict_object();
    if (OwnedRef dict = object_instance_dict_opt(self)) {
        // The keys are collected first and the values looked up one by one; a key removed in
        // between makes the lookup fail, and the error is returned.
        DZ_TRY(std::vector<OwnedRef> keys, iterable_into_vector(vm, dict.get()));
        for (auto& k : keys) {
            DZ_TRY(OwnedRef v, get_item_obj(vm, dict.get(), k.get()));
            DZ_CHECK(dict_set_item(vm, state.get(), k.get(), v.get()));
        }
    }
    // The object whose attribute was missing is left out of the state: it may be of any type,
    // including one that cannot be pickled. The result is ignored because the key need not be
    // present.
    CallResult<bool> gone = dict_del_item(vm, state.get(), intern_str("obj"));
    (void)gone;
    // Read as an attribute, so a name supplied by a subclass's property is included too. A failed
    // lookup or None adds nothing.
    ObjResult name = get_attr_str(vm, self, "name");
    if (name.ok() && name.value() != vm.ctx->none_value)
        DZ_CHECK(dict_set_item(vm, state.get(), intern_str("name"), name.value()));
    return state;
}
ObjResult attribute_error_getstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(downcast_base_exception(vm, self.get()));
    return attribute_error_state(vm, self.get());
}
ObjResult attribute_error_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(downcast_base_exception(vm, self.get()));
    DZ_TRY(OwnedRef state, attribute_error_state(vm, self.get()));
    std::vector<OwnedRef> items;
    items.push_back(OwnedRef::borrow(self->type_obj()));
    items.push_back(exception_args(self.get()));
    // The state is added even when it is empty, so this tuple has three items, where the other
    // reduce methods drop an empty dict.
    items.push_back(std::move(state));
    return new_tuple_from_vec(std::move(items));
}
// NOARGS and O describe the arguments after self, so they must agree with the counts each function
// gives to its ArgBinder: 1 for NOARGS, 2 for O.
const PyMethodDef kImportErrorMethods[] = {
    {"__reduce__", &import_error_reduce, methflags::METHOD | methflags::NOARGS, "__reduce__($self, /)\n--\n\n"},
};
const PyMethodDef kAttributeErrorMethods[] = {
    {"__getstate__", &attribute_error_getstate, methflags::METHOD | methflags::NOARGS,
     "__getstate__($self, /)\n--\n\n"},
    {"__reduce__", &attribute_error_reduce, methflags::METHOD | methflags::NOARGS, "__reduce__($self, /)\n--\n\n"},
};

// SyntaxError(msg, (filename, lineno, offset, text[, end_lineno, end_offset[, _]])).
VoidResult syntax_error_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_CHECK(set_attr_str(vm, self, "print_file_and_line", vm.ctx->none_value));
    // Any other call shape, such as one argument or a second one that is not a tuple, is accepted
    // without setting the location attributes.
    if (args.npos() == 2 && is_tuple(args.args[1])) {
        ObjectHeader* info = args.args[1];
        size_t n = tuple_len(info);
        // Valid lengths are 4, 6 and 7. Five would give an end line without its end offset, so it
        // gets its own message.
        if (n == 5) return new_type_error(vm, "end_offset must be provided when end_lineno is provided");
        if (n < 4) return new_type_error(vm, fmt::format("function takes at least 4 arguments ({} given)", n));
        if (n > 7) return new_type_error(vm, fmt::format("function takes at most 7 arguments ({} given)", n));
        static const char* const kNames[] = {"filename", "lineno", "offset", "text", "end_lineno", "end_offset"};
        // With 4 items the last two names are set to None; with 7 the seventh is not stored as an
        // attribute but remains in args.
        for (size_t i = 0; i < 6; ++i)
            DZ_CHECK(set_attr_str(vm, self, kNames[i], i < n ? tuple_item(info, i) : vm.ctx->none_value));
    }
    // Comes last and stores the arguments unchanged, so the location tuple is still the second
    // item of args.
    return exception_init(vm, self, args);
}

ObjResult syntax_error_str(VirtualMachine& vm, ObjectHeader* self) {
    ObjectHeader* none = vm.ctx->none_value;
    std::string line;
    bool has_line = false;
    // A lineno that is None, or cannot be read or turned into a plain str, leaves `has_line`
    // false, and the text then has no line part. Errors are dropped here so that printing a syntax
    // error still works.
    if (ObjResult v = get_attr_str(vm, self, "lineno"); v.ok() && v.value() != none) {
        ObjResult s = object_str(vm, v.value());
        if (s.ok() && check_plain_str(vm, s.value()).ok()) {
            line = as_wtf8(s.value());
            has_line = true;
        }
    }
    std::string file;
    bool has_file = false;
    // A filename whose str() fails is replaced by a placeholder and still shown, unlike a line
    // number. The text is copied because the str object dies at the end of this block.
    if (ObjResult v = get_attr_str(vm, self, "filename"); v.ok() && v.value() != none) {
        ObjResult s = object_str(vm, v.value());
        file = s.ok() ? std::string(as_wtf8(s.value())) : std::string("<filename str() failed>");
        has_file = true;
    }
    ObjResult m = get_attr_str(vm, self, "msg");
    // When msg itself cannot be read, for instance because a subclass property raises, the text
    // falls back to the plain form made from args.
    if (m.is_err()) return str_object_from_wtf8(exception_str_text(vm, self));
    ObjResult ms = object_str(vm, m.value());
    std::string out = ms.ok() ? std::string(as_wtf8(ms.value())) : std::string("<msg str() failed>");
    // Only the last path component is shown. A name without a slash stays whole.
    if (size_t slash = file.rfind('/'); slash != std::string::npos) file = file.substr(slash + 1);
    if (has_file && has_line) out += " (" + file + ", line " + line + ")";
    else if (has_line) out += " (line " + line + ")";
    else if (has_file) out += " (" + file + ")";
    return str_object_from_wtf8(std::move(out));
}
void fill_syntax_error_slots(TypeSlotRecord& r) {
    r.tp_init = &syntax_error_init;
    r.tp_str = &syntax_error_str;
}

void fill_stop_iteration_slots(TypeSlotRecord& r) { r.tp_init = &stop_iteration_init; }
void fill_system_exit_slots(TypeSlotRecord& r) { r.tp_init = &system_exit_init; }
// The method table and its count are set together, with the count taken from the array, so a
// method added to the table is picked up without another change.
void fill_attribute_error_slots(TypeSlotRecord& r) {
    r.tp_init = &attribute_error_init;
    r.methods = kAttributeErrorMethods;
    r.method_count = std::size(kAttributeErrorMethods);
}
void fill_name_error_slots(TypeSlotRecord& r) { r.tp_init = &name_error_init; }
void fill_import_error_slots(TypeSlotRecord& r) {
    r.tp_init = &import_error_init;
    r.methods = kImportErrorMethods;
    r.method_count = std::size(kImportErrorMethods);
}
// StopIteration.value and SystemExit.code are two names for the same payload field, `extra`, and
// share one getter and setter.
void add_value_property(ObjectHeader* cls) { add_exception_property(cls, "value", &get_extra, &set_extra, "generator return value"); }
void add_code_property(ObjectHeader* cls) { add_exception_property(cls, "code", &get_extra, &set_extra, "exception code"); }

// ---- BaseException methods ----------------------------------------------------------------

ObjResult exc_with_traceback(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef tb = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(downcast_base_exception(vm, self.get()));
    // Goes through the property setter, so the same check applies: the argument must be a
    // traceback or None.
    DZ_CHECK(traceback_set(vm, self.get(), tb.get()));
    // Returning the exception lets the call stand inside a raise statement.
    return self;
}

ObjResult exc_add_note(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef note = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(downcast_base_exception(vm, self.get()));
    if (!is_str(note.get()))
        return new_type_error(vm, fmt::format("note must be a str, not '{}'", type_short_name(note->type_obj())));
    // A missing attribute gives null, not an error, and the list is then created on the first
    // note. An existing value is used as found and tested below.
    DZ_TRY(OwnedRef notes, get_attribute_opt(vm, self.get(), intern_str("__notes__")));
    if (!notes) {
        notes = new_list_object({});
        // Two threads adding the first note at once share one list: with the
        // plain attribute store of the instance dict, the list goes in only
        // when no other thread's is there yet.
        static ObjectHeader* const k_notes = intern_str("__notes__");
        // The direct route to the dict is taken only with the generic attribute store. A class
        // with its own __setattr__ must see the assignment, so it goes through set_attr_str.
        OwnedRef dict = slot_get(type_of(self.get())->slots.tp_setattro) == &object_generic_setattro
                            ? object_instance_dict_ensure(vm, self.get())
                            : OwnedRef();
        // A __notes__ found on the class, such as a property, also rules out the direct store,
        // which would bypass its setter. After the setdefault, `notes` is the list that is really
        // in the dict, possibly another thread's, so the append below is not lost.
        if (dict && is_dict(dict.get()) && !class_attr_lookup(self->type_obj(), k_notes)) {
            DZ_TRY(notes, dict_setdefault(vm, dict.get(), k_notes, notes.get()));
        } else {
            DZ_CHECK(set_attr_str(vm, self.get(), "__notes__", notes.get()));
        }
    }
    // User code can assign anything to __notes__, so the type is tested before the append.
    if (!is_list(notes.get())) return new_type_error(vm, "Cannot add note: __notes__ is not a list");
    ObjectHeader* argv[] = {note.get()};
    DZ_CHECK(call_method_by_name(vm, notes.get(), "append", argv, 1));
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult exc_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(downcast_base_exception(vm, self.get()));
    std::vector<OwnedRef> items;
    items.push_back(OwnedRef::borrow(self->type_obj()));
    items.push_back(exception_args(self.get()));
    // Attributes set on the instance travel as a third item. ValueError("x") without attributes
    // reduces to (ValueError, ("x",)).
    OwnedRef dict = object_instance_dict_opt(self.get());
    if (dict && dict_len(dict.get()) > 0) items.push_back(std::move(dict));
    return new_tuple_from_vec(std::move(items));
}

ObjResult exc_setstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef state = b.required();
    DZ_CHECK(b.finish());
    // None means there is no state to restore and is accepted without doing anything.
    if (state.get() != vm.ctx->none_value) {
        if (!is_dict(state.get())) return new_type_error(vm, "state is not a dictionary");
        DZ_TRY(OwnedRef it, get_iter(vm, state.get()));
        for (;;) {
            DZ_TRY(OwnedRef k, iter_next(vm, it.get()));
            if (!k) break;
            DZ_TRY(OwnedRef text, object_str(vm, k.get()));
            if (as_wtf8(text.get()).substr(0, 2) == "__") continue;
            DZ_TRY(OwnedRef v, get_item_obj(vm, state.get(), k.get()));
            // Stored through normal attribute assignment, so property setters and a class's own
            // __setattr__ take part. An error stops the loop and leaves the attributes set so far
            // in place.
            DZ_CHECK(set_attr(vm, self.get(), text.get(), v.get()));
        }
    }
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult exc_str_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(downcast_base_exception(vm, self.get()));
    // Calls exception_str itself and not the class's str slot: BaseException.__str__ applied to
    // KeyError('k') gives k, without the quotes that key_error_str adds.
    return exception_str(vm, self.get());
}

const PyMethodDef kBaseExceptionMethods[] = {
    {"__str__", &exc_str_method, methflags::METHOD | methflags::NOARGS, "__str__($self, /)\n--\n\n"},
    {"with_traceback", &exc_with_traceback, methflags::METHOD | methflags::O, "with_traceback($self, tb, /)\n--\n\n"},
    {"add_note", &exc_add_note, methflags::METHOD | methflags::O, "add_note($self, note, /)\n--\n\n"},
    {"__reduce__", &exc_reduce, methflags::METHOD | methflags::NOARGS, "__reduce__($self, /)\n--\n\n"},
    {"__setstate__", &exc_setstate, methflags::METHOD | methflags::O, "__setstate__($self, state, /)\n--\n\n"},
};

// Sets both construction steps together with the two text forms. The other fill functions set only
// what differs for their class, such as tp_init.
void fill_base_exception_slots(TypeSlotRecord& r) {
    r.methods = kBaseExceptionMethods;
    r.method_count = std::size(kBaseExceptionMethods);
    r.tp_new = &exception_new;
    r.tp_init = &exception_init;
    r.tp_repr = &exception_repr;
    r.tp_str = &exception_str;
}
void fill_key_error_slots(TypeSlotRecord& r) { r.tp_str = &key_error_str; }

}  // namespace

// Each line ties a class, named by its context field, to the function that fills its slot record.
DZ_REGISTER_CLASS_SLOTS(exc_BaseException, fill_base_exception_slots);
DZ_REGISTER_CLASS_SLOTS(exc_KeyError, fill_key_error_slots);
DZ_REGISTER_CLASS_SLOTS(exc_StopIteration, fill_stop_iteration_slots);
DZ_REGISTER_CLASS_SLOTS(exc_SystemExit, fill_system_exit_slots);
DZ_REGISTER_CLASS_SLOTS(exc_AttributeError, fill_attribute_error_slots);
DZ_REGISTER_CLASS_SLOTS(exc_NameError, fill_name_error_slots);
DZ_REGISTER_CLASS_SLOTS(exc_ImportError, fill_import_error_slots);
DZ_REGISTER_CLASS_SLOTS(exc_SyntaxError, fill_syntax_error_slots);
// Finishers add attributes to the class object, while the registrations above fill its slots.
// StopIteration and SystemExit need both: tp_init writes `extra`, and the property makes it
// readable.
DZ_REGISTER_CLASS_FINISHER(exc_StopIteration, add_value_property);
DZ_REGISTER_CLASS_FINISHER(exc_SystemExit, add_code_property);
DZ_REGISTER_CLASS_FINISHER(exc_BaseException, add_base_exception_properties);
// These four provide the None defaults behind the attributes that the matching initialisers write.
// A keyword added to an initialiser needs its name here too, or reading it from an instance that
// never got it would fail.
DZ_REGISTER_CLASS_FINISHER_LATE(exc_AttributeError, finish_attribute_error);
DZ_REGISTER_CLASS_FINISHER_LATE(exc_ImportError, finish_import_error);
DZ_REGISTER_CLASS_FINISHER_LATE(exc_NameError, finish_name_error);
DZ_REGISTER_CLASS_FINISHER_LATE(exc_SyntaxError, finish_syntax_error);

}  // namespace dz
