// BaseExceptionGroup and ExceptionGroup: construction with its checks and
// the automatic choice of ExceptionGroup, str and repr, split, subgroup and
// derive with the copying of traceback, context, cause and notes, and the
// except* support of the run loop (clause matching and the re-raise step).
#include "vm/exceptions/exception_group.h"

#include <fmt/format.h>

#include <unordered_set>
#include <vector>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/func_args.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/class_create.h"
#include "runtime/types/type.h"
#include "types/containers/list.h"
#include "types/containers/seq_common.h"
#include "vm/exceptions/exception.h"
#include "vm/exceptions/exception_class.h"

namespace dz {

// Group data lives in the eg_ fields of PyBaseException, which exception_group_new fills and
// group_fields reads back under the payload lock. split and subgroup turn their argument into a
// Matcher, test the whole group first and then go through its members, calling nested groups by
// method name so that overrides take part. The parts they keep become new groups in
// derive_and_copy_metadata. For except*, exception_group_match divides the current exception for
// one clause, and prep_reraise_star later merges what the clauses left or raised, telling old
// exceptions from new ones by the identity of their leaves.
ObjectHeader* exception_group_type() {
    static ObjectHeader* const cls = [] {
        // The initializer runs once, on the first call, so a current VM with its context classes
        // must exist by then. Later calls return the same class without looking at the VM.
        VirtualMachine* vm = current_vm();
        if (!vm) fatal_fault("ExceptionGroup: no interpreter");
        OwnedRef t = new_exception_type(*vm, "builtins", "ExceptionGroup",
                                        {vm->ctx->exc_BaseExceptionGroup, vm->ctx->exc_Exception});
        return t.release();  // kept for the life of the process
    }();
    return cls;
}

namespace {

// Accepts null as "not a group" and counts instances of subclasses as groups.
bool is_group(VirtualMachine& vm, ObjectHeader* o) {
    return o && object_is_instance_of_type(o, vm.ctx->exc_BaseExceptionGroup);
}

// The group fields of an exception that carries them (new references).
struct GroupFields {
    OwnedRef message, exceptions, repr;
};
// Takes its own references while the read lock is held, so callers can run Python code on the
// fields after the lock is gone. On false, out is left untouched.
bool group_fields(ObjectHeader* o, GroupFields& out) {
    auto* e = payload_of<PyBaseException>(o);
    if (!e) return false;
    ReadGuard g(e->lock);
    // A null eg_exceptions is what marks an exception as carrying no group data; the other two
    // fields are not consulted.
    if (!e->eg_exceptions) return false;
    out.message = OwnedRef::borrow(e->eg_message);
    out.exceptions = OwnedRef::borrow(e->eg_exceptions);
    out.repr = OwnedRef::borrow(e->eg_repr);
    return true;
}

// The form of group_fields for callers that can report an error: missing group data becomes a
// TypeError.
CallResult<GroupFields> group_self(VirtualMachine& vm, ObjectHeader* o) {
    GroupFields g;
    if (!group_fields(o, g)) return new_downcast_type_error(vm, vm.ctx->exc_BaseExceptionGroup, o);
    return g;
}

// ---- construction -------------------------------------------------------------------------

ObjResult exception_group_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CoreContext& c = *vm.ctx;
    // Only positional arguments are counted here. Keywords are refused in exception_group_init, so
    // a subclass that replaces __init__ is not stopped at this point.
    if (args.npos() != 2)
        return new_type_error(vm, fmt::format("BaseExceptionGroup.__new__() takes exactly 2 arguments ({} given)",
                                              args.npos()));
    ObjectHeader* message = args.args[0];
    ObjectHeader* excs = args.args[1];
    if (!is_str(message))
        return new_type_error(vm, fmt::format("argument 1 must be str, not {}", type_short_name(message->type_obj())));
    // An iterable without sq_item, such as a set or a generator, is refused here before anything
    // iterates over it.
    if (!slot_get(type_payload(excs->type_obj())->slots.as_sequence.sq_item))
        return new_type_error(vm, "second argument (exceptions) must be a sequence");
    // For a sequence that is neither tuple nor list, the repr text is taken now from the original
    // object, since only its items are kept in the group. For tuples and lists it stays null, and
    // exception_group_repr builds the text on demand.
    OwnedRef repr;
    if (!is_tuple(excs) && !is_list(excs)) {
        DZ_TRY(repr, object_repr(vm, excs));
    }
    CallResult<std::vector<OwnedRef>> items_r = iterable_into_vector(vm, excs);
    if (items_r.is_err()) return new_type_error(vm, "second argument (exceptions) must be a sequence");
    std::vector<OwnedRef> items = items_r.take();
    if (items.empty()) return new_value_error(vm, "second argument (exceptions) must be a non-empty sequence");
    bool nested_base = false;
    // Stops at the first item that is no exception and reports its zero-based index:
    // [ValueError(), 3] gives "Item 1". Along the way nested_base notes whether some member, such
    // as a KeyboardInterrupt, lies outside Exception.
    for (size_t i = 0; i < items.size(); ++i) {
        if (!object_is_instance_of_type(items[i].get(), c.exc_BaseException))
            return new_value_error(vm, fmt::format("Item {} of second argument (exceptions) is not an exception", i));
        if (!object_is_instance_of_type(items[i].get(), c.exc_Exception)) nested_base = true;
    }
    ObjectHeader* eg = exception_group_type();
    // BaseExceptionGroup with only Exception members turns into ExceptionGroup, while one
    // KeyboardInterrupt among them keeps it as it is. ExceptionGroup itself, or a subclass that
    // also derives from Exception, fails with such a member. Other subclasses keep their class.
    if (cls == eg) {
        if (nested_base) return new_type_error(vm, "Cannot nest BaseExceptions in an ExceptionGroup");
    } else if (cls == c.exc_BaseExceptionGroup) {
        if (!nested_base) cls = eg;
    } else if (nested_base && type_mro_contains(cls, c.exc_Exception)) {
        return new_type_error(vm, fmt::format("Cannot nest BaseExceptions in '{}'", type_short_name(cls)));
    }
    // An exact tuple is shared as it stands. A list, a tuple subclass or another sequence is
    // copied, so that changing it later does not alter the group's members.
    OwnedRef tuple = excs->type_obj() == c.tuple_type ? OwnedRef::borrow(excs) : new_tuple_from_vec(std::move(items));
    if (!type_mro_contains(cls, c.exc_BaseExceptionGroup)) return new_not_subtype_error(vm, cls, c.exc_BaseExceptionGroup);
    // args keeps the sequence object exactly as it was passed, while eg_exceptions holds the
    // tuple. The repr looks at args to learn whether a list was given.
    std::vector<OwnedRef> both;
    both.push_back(OwnedRef::borrow(message));
    both.push_back(OwnedRef::borrow(excs));
    PyBaseException p(new_tuple_from_vec(std::move(both)));
    // release() hands each reference over to the raw payload field, so the local owners no longer
    // drop it. For tuples and lists eg_repr gets null here.
    p.eg_message = OwnedRef::borrow(message).release();
    p.eg_exceptions = tuple.release();
    p.eg_repr = repr.release();
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef o = alloc_instance(std::move(p), OwnedRef::borrow(cls), std::move(dict));
    // Tracking comes last, once payload, class and dict are all in place.
    gc_track(o.get());
    return o;
}

// Replaces only args, with however many positional arguments arrive. Message and members were
// fixed in exception_group_new and stay as they are.
VoidResult exception_group_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    if (!args.kwargs.empty())
        return new_type_error(vm, fmt::format("{} does not take keyword arguments", type_short_name(self->type_obj())));
    auto* e = payload_of<PyBaseException>(self);
    if (!e) return new_type_error(vm, "unexpected payload for __init__");
    std::vector<OwnedRef> items;
    for (uint32_t i = 0; i < args.npos(); ++i) items.push_back(OwnedRef::borrow(args.args[i]));
    exception_replace_args(*e, new_tuple_from_vec(std::move(items)));
    return {};
}

// Counts direct members only, so a nested group counts as one: "errors (1 sub-exception)", "errors
// (2 sub-exceptions)". The message goes through object_str, because a str subclass may define its
// own __str__.
ObjResult exception_group_str(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(GroupFields g, group_self(vm, self));
    DZ_TRY(OwnedRef m, object_str(vm, g.message.get()));
    size_t n = tuple_len(g.exceptions.get());
    return str_object_from_wtf8(fmt::format("{} ({} sub-exception{})", as_wtf8(m.get()), n, n == 1 ? "" : "s"));
}

ObjResult exception_group_repr(VirtualMachine& vm, ObjectHeader* self) {
    GroupFields g;
    // The payload fields are set by exception_group_new, so their absence here is treated as a
    // broken interpreter state and not as a Python error.
    if (!group_fields(self, g)) fatal_fault("exception group repr without the group payload");
    DZ_TRY(OwnedRef m, object_repr(vm, g.message.get()));
    std::string excs;
    if (g.repr) {
        if (!is_str(g.repr.get())) return new_type_error(vm, "__repr__ returned non-string");
        excs = as_wtf8(g.repr.get());
    } else {
        OwnedRef args = exception_args(self);
        OwnedRef shown = g.exceptions.clone();
        // If args still holds a list as its second item, the members are shown in list form, as in
        // ExceptionGroup('m', [ValueError(1)]) instead of (ValueError(1),). The items come from
        // eg_exceptions, so later changes to the caller's list do not show.
        if (args && tuple_len(args.get()) == 2 && is_list(tuple_item(args.get(), 1))) {
            std::vector<OwnedRef> items;
            for (size_t i = 0, n = tuple_len(g.exceptions.get()); i < n; ++i)
                items.push_back(OwnedRef::borrow(tuple_item(g.exceptions.get(), i)));
            shown = new_list_object(std::move(items));
        }
        DZ_TRY(OwnedRef r, object_repr(vm, shown.get()));
        excs = as_wtf8(r.get());
    }
    return str_object_from_wtf8(
        fmt::format("{}({}, {})", type_short_name(self->type_obj()), as_wtf8(m.get()), excs));
}

// ---- matchers ------------------------------------------------------------------------------

struct Matcher {
    // List is built only from a non-empty tuple whose items were all checked as exception classes,
    // so matcher_matches can use them without further tests.
    enum Kind { Single, List, Predicate } kind = Single;
    OwnedRef value;  // the class, the tuple of classes or the predicate
};

bool is_exception_class(VirtualMachine& vm, ObjectHeader* o) {
    return is_type(o) && type_mro_contains(o, vm.ctx->exc_BaseException);
}

// The order of the tests matters. An exception class is itself callable, so it must be recognised
// before the predicate case, and other classes such as int are kept out of that case by the
// is_type test. An empty plain tuple matches none of the cases and ends in the TypeError.
CallResult<Matcher> build_exception_matcher(VirtualMachine& vm, ObjectHeader* value) {
    const char* kMsg = "expected a function, exception type or tuple of exception types";
    if (is_exception_class(vm, value)) return Matcher{Matcher::Single, OwnedRef::borrow(value)};
    if (is_tuple(value)) {
        size_t n = tuple_len(value);
        for (size_t i = 0; i < n; ++i)
            if (!is_exception_class(vm, tuple_item(value, i))) return new_type_error(vm, kMsg);
        if (n > 0) return Matcher{Matcher::List, OwnedRef::borrow(value)};
    }
    if (!is_type(value) && slot_get(type_payload(value->type_obj())->slots.tp_call))
        return Matcher{Matcher::Predicate, OwnedRef::borrow(value)};
    return new_type_error(vm, kMsg);
}

// The class cases read the MRO directly, so a Python-level __instancecheck__ has no part in split
// or subgroup, unlike in exception_group_match. Only the predicate case can fail.
CallResult<bool> matcher_matches(VirtualMachine& vm, const Matcher& m, ObjectHeader* exc) {
    switch (m.kind) {
        case Matcher::Single:
            return type_mro_contains(exc->type_obj(), m.value.get());
        case Matcher::List:
            for (size_t i = 0, n = tuple_len(m.value.get()); i < n; ++i)
                if (type_mro_contains(exc->type_obj(), tuple_item(m.value.get(), i))) return true;
            return false;
        case Matcher::Predicate: {
            DZ_TRY(OwnedRef r, call_one_arg(vm, m.value.get(), exc));
            // Exact True and False are recognised by identity. Other results go through the truth
            // test, which may run Python code and raise.
            if (r.get() == vm.ctx->true_value) return true;
            if (r.get() == vm.ctx->false_value) return false;
            return object_is_true(vm, r.get());
        }
    }
    return false;
}

// Counts one level of nested split/subgroup/projection calls on the VM's
// native nesting counter.
class NestingGuard {
public:
    explicit NestingGuard(VirtualMachine& vm) : vm_(vm) { ++vm_.native_nesting; }
    ~NestingGuard() {
        // Does not step below zero if the counter has already been brought back to it.
        if (vm_.native_nesting) --vm_.native_nesting;
    }

private:
    VirtualMachine& vm_;
};

// Native stack a nested step must find left: one level of the walk (the
// method call and the step itself) and the raising of RecursionError.
constexpr size_t kNestedStackReserve = 64 * 1024;

// Runs a nested split, subgroup or projection step, or gives RecursionError
// once 1500 native levels are in use or the native stack runs short.
template <class F>
ObjResult nested_call(VirtualMachine& vm, const char* what, F&& fn) {
    const size_t left = stack_remaining();  // 0: not measurable
    // At a count of 1499 the call still runs and raises the count to 1500; the next level inside
    // it is refused. If the stack cannot be measured, only the counter limits the depth.
    if (vm.native_nesting >= 1500 || (left != 0 && left < kNestedStackReserve))
        return new_recursion_error(vm, fmt::format("maximum recursion depth exceeded in exception group {}", what));
    // Created after the check, so a refused call is not counted, and undone when fn returns,
    // whether with a result or an error.
    NestingGuard guard(vm);
    return fn();
}

// Builds one part of a group. derive is looked up by name, so a subclass decides the class of its
// parts. The metadata is set afterwards on the result and replaces what derive may have put there.
ObjResult derive_and_copy_metadata(VirtualMachine& vm, ObjectHeader* group, std::vector<OwnedRef> excs) {
    OwnedRef list = new_list_object(std::move(excs));
    ObjectHeader* argv[1] = {list.get()};
    DZ_TRY(OwnedRef derived, call_method_by_name(vm, group, "derive", argv, 1));
    // An overriding derive may return anything, so the result is checked before attributes are set
    // on it.
    if (!is_group(vm, derived.get()))
        return new_type_error(vm, "derive must return an instance of BaseExceptionGroup");
    // Traceback, context and cause are copied only where the source has them; otherwise the
    // derived group keeps its own.
    if (OwnedRef tb = exception_get_traceback(group)) DZ_CHECK(set_attr_str(vm, derived.get(), "__traceback__", tb.get()));
    if (OwnedRef ctx = exception_get_context(group)) DZ_CHECK(set_attr_str(vm, derived.get(), "__context__", ctx.get()));
    if (OwnedRef cause = exception_get_cause(group)) DZ_CHECK(set_attr_str(vm, derived.get(), "__cause__", cause.get()));
    // The notes get a list of their own, so adding a note to a part does not change the original.
    // A failed lookup, or a value that is not a list, means no notes are copied and is no error.
    ObjResult notes = get_attr_str(vm, group, "__notes__");
    if (notes.ok() && is_list(notes.value())) {
        OwnedRef copy = new_list_object(list_snapshot(*list_payload(notes.value())));
        DZ_CHECK(set_attr_str(vm, derived.get(), "__notes__", copy.get()));
    }
    return derived;
}

// An empty part becomes None because the group constructor refuses an empty sequence.
ObjResult none_or_derived(VirtualMachine& vm, ObjectHeader* group, std::vector<OwnedRef> items) {
    if (items.empty()) return OwnedRef::borrow(vm.ctx->none_value);
    return derive_and_copy_metadata(vm, group, std::move(items));
}

// Gives (match, rest) with the nesting kept. Splitting a[V, b[T, V2]] by V's class first splits b
// into b[V2] and b[T], then yields a[V, b[V2]] and a[b[T]]. Either half is None when it has no
// members.
ObjResult exception_group_split(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* matcher_value) {
    DZ_TRY(Matcher m, build_exception_matcher(vm, matcher_value));
    ObjectHeader* none = vm.ctx->none_value;
    // The group itself is tested first, so a predicate also gets called with groups. A hit returns
    // self unsplit, without calling derive.
    DZ_TRY(bool whole, matcher_matches(vm, m, self));
    if (whole) return new_tuple_pair(OwnedRef::borrow(self), OwnedRef::borrow(none));
    DZ_TRY(GroupFields g, group_self(vm, self));
    if (!is_tuple(g.exceptions.get())) return new_type_error(vm, "exceptions must be a tuple");
    std::vector<OwnedRef> match, rest;
    for (size_t i = 0, n = tuple_len(g.exceptions.get()); i < n; ++i) {
        ObjectHeader* item = tuple_item(g.exceptions.get(), i);
        if (!is_group(vm, item)) {
            DZ_TRY(bool hit, matcher_matches(vm, m, item));
            (hit ? match : rest).push_back(OwnedRef::borrow(item));
            continue;
        }
        // The nested call passes on the original matcher_value, not the Matcher, since the method
        // may be a Python override that expects the caller's argument.
        ObjectHeader* argv[1] = {matcher_value};
        ObjResult r = nested_call(vm, "split", [&] { return call_method_by_name(vm, item, "split", argv, 1); });
        if (r.is_err()) return r;
        ObjectHeader* t = r.value();
        if (!is_tuple(t)) return new_downcast_type_error(vm, vm.ctx->tuple_type, t);
        size_t tn = tuple_len(t);
        // The shape of an override's tuple is not enforced: a missing half counts as None, and
        // items after the second are ignored.
        if (tn > 0 && tuple_item(t, 0) != none) match.push_back(OwnedRef::borrow(tuple_item(t, 0)));
        if (tn > 1 && tuple_item(t, 1) != none) rest.push_back(OwnedRef::borrow(tuple_item(t, 1)));
    }
    DZ_TRY(OwnedRef mg, none_or_derived(vm, self, std::move(match)));
    DZ_TRY(OwnedRef rg, none_or_derived(vm, self, std::move(rest)));
    return new_tuple_pair(std::move(mg), std::move(rg));
}

// Like split, but keeps only the matching half and avoids copies: where nothing is dropped, the
// result is self and not a new group.
ObjResult exception_group_subgroup(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* matcher_value) {
    DZ_TRY(Matcher m, build_exception_matcher(vm, matcher_value));
    DZ_TRY(bool whole, matcher_matches(vm, m, self));
    if (whole) return OwnedRef::borrow(self);
    DZ_TRY(GroupFields g, group_self(vm, self));
    if (!is_tuple(g.exceptions.get())) return new_type_error(vm, "exceptions must be a tuple");
    std::vector<OwnedRef> kept;
    bool changed = false;
    for (size_t i = 0, n = tuple_len(g.exceptions.get()); i < n; ++i) {
        ObjectHeader* item = tuple_item(g.exceptions.get(), i);
        if (!is_group(vm, item)) {
            DZ_TRY(bool hit, matcher_matches(vm, m, item));
            if (hit) kept.push_back(OwnedRef::borrow(item));
            else changed = true;
            continue;
        }
        ObjectHeader* argv[1] = {matcher_value};
        ObjResult r = nested_call(vm, "subgroup", [&] { return call_method_by_name(vm, item, "subgroup", argv, 1); });
        if (r.is_err()) return r;
        // Compared by identity: a nested group that returns itself lost nothing. Any other result,
        // None included, means this level must be rebuilt too.
        if (r.value() != item) changed = true;
        if (r.value() != vm.ctx->none_value) kept.push_back(r.take());
    }
    // Reached with changed still false when every member matched although the group itself did
    // not, as with a group of ValueErrors filtered by ValueError.
    if (!changed) return OwnedRef::borrow(self);
    return none_or_derived(vm, self, std::move(kept));
}

// Calls BaseExceptionGroup and not the class of self, so the constructor picks the class from the
// new members. Parts of a subclass that does not override derive are therefore plain groups.
ObjResult exception_group_derive(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* excs) {
    DZ_TRY(GroupFields g, group_self(vm, self));
    ObjectHeader* argv[2] = {g.message.get(), excs};
    return call_exception_class(vm, vm.ctx->exc_BaseExceptionGroup, argv, 2);
}

// ---- leaves and projection -------------------------------------------------------------------

using IdSet = std::unordered_set<ObjectHeader*>;

// Walks the nested groups with an explicit stack, so any nesting depth is
// safe.
void collect_leaf_ids(VirtualMachine& vm, ObjectHeader* exc, IdSet& out) {
    // The stack owns its entries, but out receives bare addresses. The caller must keep the
    // exceptions alive as long as it compares against the set.
    std::vector<OwnedRef> todo;
    if (exc && exc != vm.ctx->none_value) todo.push_back(OwnedRef::borrow(exc));
    while (!todo.empty()) {
        OwnedRef e = std::move(todo.back());
        todo.pop_back();
        if (!is_group(vm, e.get())) {
            out.insert(e.get());
            continue;
        }
        ObjResult excs = get_attr_str(vm, e.get(), "exceptions");
        // A group whose members cannot be read as a tuple adds no leaves, and the walk goes on
        // without an error.
        if (excs.is_err() || !is_tuple(excs.value())) continue;
        // Pushed from last to first, so that members are popped in tuple order.
        for (size_t i = tuple_len(excs.value()); i-- > 0;) todo.push_back(OwnedRef::borrow(tuple_item(excs.value(), i)));
    }
}

// Rebuilds exc with only those leaves whose address is in the set. With leaves {V2}, a[V1, b[T,
// V2]] becomes a[b[V2]]. Groups left empty vanish as None, and a group that keeps a member is
// derived anew even if nothing was dropped.
ObjResult project_exception_group(VirtualMachine& vm, ObjectHeader* exc, const IdSet& leaves) {
    ObjectHeader* none = vm.ctx->none_value;
    if (!exc || exc == none) return OwnedRef::borrow(none);
    if (!is_group(vm, exc)) return OwnedRef::borrow(leaves.count(exc) ? exc : none);
    DZ_TRY(OwnedRef excs, get_attr_str(vm, exc, "exceptions"));
    if (!is_tuple(excs.get())) return new_downcast_type_error(vm, vm.ctx->tuple_type, excs.get());
    std::vector<OwnedRef> kept;
    for (size_t i = 0, n = tuple_len(excs.get()); i < n; ++i) {
        ObjResult r = nested_call(vm, "projection", [&] { return project_exception_group(vm, tuple_item(excs.get(), i), leaves); });
        if (r.is_err()) return r;
        if (r.value() != none) kept.push_back(r.take());
    }
    if (kept.empty()) return OwnedRef::borrow(none);
    GroupFields g;
    if (!group_fields(exc, g)) return new_type_error(vm, "expected a BaseExceptionGroup");
    return derive_and_copy_metadata(vm, exc, std::move(kept));
}

// ---- Python-visible methods and properties ---------------------------------------------------

ObjResult eg_str_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    return exception_group_str(vm, self.get());
}

// A method taking self and one argument.
template <ObjResult (*Fn)(VirtualMachine&, ObjectHeader*, ObjectHeader*)>
ObjResult eg_one_arg_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef arg = b.required();
    DZ_CHECK(b.finish());
    // Checks the receiver before Fn looks at the argument, so that a wrong self is reported ahead
    // of a wrong matcher.
    DZ_TRY(GroupFields g, group_self(vm, self.get()));
    (void)g;
    return Fn(vm, self.get(), arg.get());
}

const PyMethodDef kGroupMethods[] = {
    DZ_CLASS_GETITEM_METHOD,
    {"derive", &eg_one_arg_method<&exception_group_derive>, methflags::METHOD | methflags::O,
     "derive($self, excs, /)\n--\n\n"},
    {"subgroup", &eg_one_arg_method<&exception_group_subgroup>, methflags::METHOD | methflags::O,
     "subgroup($self, matcher_value, /)\n--\n\n"},
    {"split", &eg_one_arg_method<&exception_group_split>, methflags::METHOD | methflags::O,
     "split($self, matcher_value, /)\n--\n\n"},
    {"__str__", &eg_str_method, methflags::METHOD | methflags::NOARGS, "__str__($self, /)\n--\n\n"},
};

ObjResult message_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(GroupFields g, group_self(vm, o));
    return std::move(g.message);
}
ObjResult exceptions_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(GroupFields g, group_self(vm, o));
    return std::move(g.exceptions);
}

void fill_group_slots(TypeSlotRecord& r) {
    r.methods = kGroupMethods;
    r.method_count = std::size(kGroupMethods);
    r.tp_new = &exception_group_new;
    r.tp_init = &exception_group_init;
    r.tp_repr = &exception_group_repr;
    r.tp_str = &exception_group_str;
}
void finish_group(ObjectHeader* cls) {
    // Neither property gets a setter, as both fields are filled once, during construction.
    add_exception_property(cls, "message", &message_get, nullptr, "exception message");
    add_exception_property(cls, "exceptions", &exceptions_get, nullptr, "nested exceptions");
}

}  // namespace

DZ_REGISTER_CLASS_SLOTS(exc_BaseExceptionGroup, fill_group_slots);
DZ_REGISTER_CLASS_FINISHER(exc_BaseExceptionGroup, finish_group);

// ---- except* -------------------------------------------------------------------------------

CallResult<GroupMatch> exception_group_match(VirtualMachine& vm, ObjectHeader* exc_value,
                                             ObjectHeader* match_type) {
    // The result pairs the rest first and the match second. None in the rest means nothing is left
    // for later clauses; None in the match means this clause does not apply.
    CoreContext& c = *vm.ctx;
    ObjectHeader* none = c.none_value;
    if (!exc_value || exc_value == none) return GroupMatch{OwnedRef::borrow(none), OwnedRef::borrow(none)};
    // Each class in the clause is checked before any matching, so a bad clause raises even when
    // the exception would not have matched it. Group classes are refused although they do derive
    // from BaseException.
    auto check = [&](ObjectHeader* t) -> VoidResult {
        if (!is_exception_class(vm, t))
            return new_type_error(vm, "catching classes that do not inherit from BaseException is not allowed");
        if (type_mro_contains(t, c.exc_BaseExceptionGroup))
            return new_type_error(vm, "catching ExceptionGroup with except* is not allowed. Use except instead.");
        return {};
    };
    if (is_tuple(match_type)) {
        for (size_t i = 0, n = tuple_len(match_type); i < n; ++i) DZ_CHECK(check(tuple_item(match_type, i)));
    } else {
        DZ_CHECK(check(match_type));
    }
    DZ_TRY(bool whole, object_isinstance(vm, exc_value, match_type));
    bool group = is_group(vm, exc_value);
    if (whole) {
        // A group that is itself an instance of the type is taken whole. This happens for except*
        // Exception with an ExceptionGroup, since that class also derives from Exception.
        if (group) return GroupMatch{OwnedRef::borrow(none), OwnedRef::borrow(exc_value)};
        std::vector<OwnedRef> one;
        one.push_back(OwnedRef::borrow(exc_value));
        OwnedRef excs = new_tuple_from_vec(std::move(one));
        // A bare exception is not handed over as it is but as the single member of a new group
        // with the message c.empty_str.
        ObjectHeader* argv[2] = {c.empty_str, excs.get()};
        DZ_TRY(OwnedRef wrapped, call_object(vm, exception_group_type(), argv, 2));
        if (OwnedRef tb = exception_get_traceback(exc_value)) {
            auto* e = payload_of<PyBaseException>(wrapped.get());
            if (e) {
                // old is declared before the guard and so is destroyed after it: the previous
                // traceback is released only once the lock is open, as dropping it may run other
                // code.
                OwnedRef old;
                WriteGuard g(e->lock);
                old = exchange_field(e->traceback, tb.get());
            }
        }
        return GroupMatch{OwnedRef::borrow(none), std::move(wrapped)};
    }
    if (group) {
        ObjectHeader* argv[1] = {match_type};
        DZ_TRY(OwnedRef pair, call_method_by_name(vm, exc_value, "split", argv, 1));
        // An override of split can return anything, so the exact tuple type and a length of two
        // are required before the items are read.
        if (pair->type_obj() != c.tuple_type)
            return new_type_error(vm, fmt::format("{}.split must return a tuple, not {}",
                                                  type_short_name(exc_value->type_obj()),
                                                  type_short_name(pair->type_obj())));
        if (tuple_len(pair.get()) != 2)
            return new_type_error(vm, fmt::format("{}.split must return a 2-tuple, got tuple of size {}",
                                                  type_short_name(exc_value->type_obj()), tuple_len(pair.get())));
        // split returns (match, rest), so the two items change places here.
        return GroupMatch{OwnedRef::borrow(tuple_item(pair.get(), 1)), OwnedRef::borrow(tuple_item(pair.get(), 0))};
    }
    return GroupMatch{OwnedRef::borrow(exc_value), OwnedRef::borrow(none)};
}

// Merges the entries left by the except* clauses into one exception to raise, or None. Entries
// made up only of leaves of orig are rejoined in its structure; all others count as newly raised.
ObjResult prep_reraise_star(VirtualMachine& vm, ObjectHeader* orig, ObjectHeader* raised) {
    ObjectHeader* none = vm.ctx->none_value;
    PyList* l = list_payload(raised);
    if (!l) return new_type_error(vm, "expected list for prep_reraise_star");
    std::vector<OwnedRef> items = list_snapshot(*l);
    if (items.empty()) return OwnedRef::borrow(none);
    // A bare exception is matched whole or not at all, and after a match no rest remains for later
    // clauses. The first entry that is not None is therefore the one to raise.
    if (!is_group(vm, orig)) {
        for (auto& e : items)
            if (e.get() != none) return std::move(e);
        return OwnedRef::borrow(none);
    }
    IdSet orig_leaves;
    collect_leaf_ids(vm, orig, orig_leaves);
    std::vector<OwnedRef> reraised, raised_list;
    for (auto& e : items) {
        if (e.get() == none) continue;
        IdSet own;
        collect_leaf_ids(vm, e.get(), own);
        // An entry without leaves cannot be traced back to orig and counts as newly raised. For
        // the others, a single foreign leaf is enough.
        bool inside = !own.empty();
        for (ObjectHeader* leaf : own)
            if (!orig_leaves.count(leaf)) {
                inside = false;
                break;
            }
        (inside ? reraised : raised_list).push_back(std::move(e));
    }
    // If orig is g[V, T, O], T was handled, V was raised again and O matched no clause, the
    // entries g[V] and g[O] come back as one g[V, O]. The projection follows any new exceptions in
    // the list.
    if (!reraised.empty()) {
        IdSet leaves;
        for (auto& e : reraised) collect_leaf_ids(vm, e.get(), leaves);
        DZ_TRY(OwnedRef projected, project_exception_group(vm, orig, leaves));
        if (projected.get() != none) raised_list.push_back(std::move(projected));
    }
    if (raised_list.empty()) return OwnedRef::borrow(none);
    // A single result is raised as it is; only two or more need a new group around them.
    if (raised_list.size() == 1) return std::move(raised_list[0]);
    OwnedRef tuple = new_tuple_from_vec(std::move(raised_list));
    ObjectHeader* argv[2] = {vm.ctx->empty_str, tuple.get()};
    return call_object(vm, exception_group_type(), argv, 2);
}

}  // namespace dz
