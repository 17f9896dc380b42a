// functools.partial and the Placeholder singleton.
//
// A partial holds its callable, the frozen positional arguments (a tuple that
// may hold Placeholder entries, never last), the frozen keywords (an exact
// dict) and the count of placeholders, under one reader-writer lock: calls,
// reprs and the properties copy references under the read lock and release
// it before any Python code runs; only __setstate__ writes.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "modules/functools/functools_module.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/function.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "runtime/types/type_class.h"
#include "types/containers/dict.h"

namespace dz {

// One frozen call, shared by every function below. `phcount` must equal the number of Placeholder
// entries in `args`, because partial_call takes that many caller arguments to fill the gaps. Code
// that replaces `args` therefore has to replace `phcount` under the same lock. The three
// references can be null after partial_clear, so readers substitute None, an empty tuple or an
// empty dict.
struct PartialInner {
    OwnedRef func;      // null only after the collector cleared the object
    OwnedRef args;      // exact tuple
    OwnedRef keywords;  // exact dict, or null after clearing
    uint32_t phcount = 0;
};

struct PyPartial {
    static const ObjectVTable vtable;
    // Mutable so that snapshot can take the read lock through a const pointer.
    mutable RwLock lock;
    PartialInner inner;
    PyPartial() = default;
    // Moves the fields only, and the new object starts with its own unlocked lock. The source is
    // read without locking, so a partial may be moved only while a single thread can reach it, as
    // partial_new does with its local before allocation.
    PyPartial(PyPartial&& o) noexcept : inner(std::move(o.inner)) {}
};

struct PyPlaceholderType {
    static const ObjectVTable vtable;
};

namespace {

void partial_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyPartial>(obj);
    // Gives up instead of waiting when a writer holds the lock. A traverse can run while the other
    // threads are stopped, and a stopped writer would never release it.
    if (!p->lock.try_lock_shared()) return;
    for (const OwnedRef* r : {&p->inner.func, &p->inner.args, &p->inner.keywords})
        if (*r) visit(r->get(), ctx);
    p->lock.unlock_shared();
}

// Breaks cycles: the callable and the frozen arguments go; what remains
// calls None (a TypeError) with no arguments.
void partial_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyPartial>(obj);
    WriteGuard g(p->lock);
    // The references are handed to `out` and not dropped here. Dropping the last one could run a
    // finalizer, and that must not happen under the write lock.
    for (OwnedRef* r : {&p->inner.func, &p->inner.args, &p->inner.keywords})
        if (*r) out.push_back(r->release());
    // Keeps the count in step with the missing tuple; otherwise a later call would still demand
    // arguments for placeholders that no longer exist.
    p->inner.phcount = 0;
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyPartial, &partial_traverse, &partial_clear);
// No traverse or clear hook is needed, since the payload holds no references.
DZ_DEFINE_PAYLOAD(PyPlaceholderType, nullptr, nullptr);

namespace {

OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// A placeholder is an instance of _PlaceholderType (which cannot be
// subclassed), so a user object is never taken for one by its class's name.
bool is_placeholder(ObjectHeader* o) { return o->type_obj() == placeholder_class(); }

uint32_t count_placeholders(const std::vector<OwnedRef>& items) {
    uint32_t c = 0;
    for (const OwnedRef& r : items) c += is_placeholder(r.get());
    return c;
}

// A consistent copy of the four fields.
PartialInner snapshot(const PyPartial* p) {
    PartialInner s;
    // All four fields are read under one lock. If a __setstate__ could run between the reads, new
    // `args` with two placeholders might be paired with an old `phcount` of zero, and the
    // placeholders would be passed on as ordinary arguments.
    ReadGuard g(p->lock);
    s.func = p->inner.func.clone();
    s.args = p->inner.args.clone();
    s.keywords = p->inner.keywords.clone();
    s.phcount = p->inner.phcount;
    return s;
}

PyErr trailing_placeholder_error(VirtualMachine& vm) {
    return new_type_error(vm, "trailing Placeholders are not allowed");
}

bool ends_with_placeholder(const std::vector<OwnedRef>& v) {
    return !v.empty() && is_placeholder(v.back().get());
}

// Whether a partial may be merged into a new one: a plain partial whose
// instance dict is absent or empty (attributes a subclass or the dict adds
// would be lost).
bool flattenable(ObjectHeader* func) {
    // The exact class test excludes subclasses and also makes the unchecked payload access in
    // partial_new valid.
    if (func->type_obj() != partial_class()) return false;
    OwnedRef dict = object_instance_dict_opt(func);
    return !dict || dict_len(dict.get()) == 0;
}

ObjResult partial_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    if (args.npos() == 0) {
        args.clear();
        return new_type_error(vm, "partial expected at least 1 argument, got 0");
    }
    // Takes the callable out, so that what is left in `args.args` is exactly the arguments to
    // freeze.
    OwnedRef func = args.args.take_front();
    if (!is_callable(func.get())) {
        args.clear();
        return new_type_error(vm, "the first argument must be callable");
    }
    for (const auto& e : args.kwargs.entries())
        if (is_placeholder(e.value)) {
            // The key is copied because `e` refers into `args`, which is cleared before the
            // message is formatted.
            std::string key(e.key);
            args.clear();
            return new_type_error_owned(
                vm, fmt::format("Placeholder cannot be passed as a keyword argument to partial(). "
                                "Did you mean partial(..., {}=Placeholder, ...)(value)?",
                                key));
        }
    std::vector<OwnedRef> fresh = args.args.take_all();
    std::vector<OwnedRef> stored;
    // A new dict in both branches: when an inner partial is merged its keywords are copied, so the
    // inner partial keeps its own dict unchanged.
    OwnedRef keywords = new_dict_object();
    // Merges an inner partial so that a call goes straight to the innermost callable. New
    // positional arguments first fill the inner placeholders from left to right, and the surplus
    // goes to the end. With `_` for Placeholder, partial(partial(f, _, 2, _, 4), 1) stores (1, 2,
    // _, 4), and partial(partial(f, _, 2), 1, 3) stores (1, 2, 3).
    if (flattenable(func.get())) {
        PartialInner in = snapshot(payload_unchecked<PyPartial>(func.get()));
        size_t used = 0;
        size_t n = in.args ? tuple_len(in.args.get()) : 0;
        stored.reserve(n + fresh.size());
        for (size_t i = 0; i < n; ++i) {
            ObjectHeader* item = tuple_item(in.args.get(), i);
            // A new argument may itself be Placeholder; it then takes over the gap and leaves it
            // open. For this reason the count is taken from the finished vector and not derived
            // from the inner `phcount`.
            if (is_placeholder(item) && used < fresh.size()) stored.push_back(std::move(fresh[used++]));
            else stored.push_back(OwnedRef::borrow(item));
        }
        for (; used < fresh.size(); ++used) stored.push_back(std::move(fresh[used]));
        if (in.keywords) {
            uint32_t pos = 0;
            OwnedRef k, v;
            while (dict_next(in.keywords.get(), pos, k, v))
                DZ_CHECK(dict_set_item(vm, keywords.get(), k.get(), v.get()));
        }
        func = std::move(in.func);
        // The inner partial may have been cleared by the collector; None keeps `func` non-null.
        if (!func) func = none_ref(vm);
    } else {
        stored = std::move(fresh);
    }
    // Tested on the merged vector, since only there is the last entry known. partial(f, 1, _) is
    // refused, while partial(partial(f, _, 2), _) gives (_, 2) and is accepted.
    if (ends_with_placeholder(stored)) {
        args.clear();
        return trailing_placeholder_error(vm);
    }
    PyPartial p;
    // Counted before `stored` is moved into the tuple below.
    p.inner.phcount = count_placeholders(stored);
    // Added after the inner keywords, so a repeated name takes the newer value: partial(partial(f,
    // a=1), a=2) keeps a=2.
    for (const auto& e : args.kwargs.entries())
        DZ_CHECK(dict_set_item(vm, keywords.get(), intern_str_object(e.name), e.value));
    // Not earlier, because the loop above still reads the keywords from `args`.
    args.clear();
    DZ_CHECK(check_instance_class(vm, cls, partial_class()));
    p.inner.func = std::move(func);
    p.inner.args = new_tuple_from_vec(std::move(stored));
    p.inner.keywords = std::move(keywords);
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_instance(std::move(p), OwnedRef::borrow(cls), std::move(dict));
    // Tracking starts once the object is complete, so the collector does not meet a partial with
    // fields still unset.
    gc_track(obj.get());
    return obj;
}

ObjResult partial_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    auto* p = payload_of<PyPartial>(self);
    if (!p) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    // Nested partials call each other in native code without passing through the evaluation loop,
    // so the stack has to be checked here.
    DZ_CHECK(check_wrapper_call_stack(vm));
    // The call works on this copy alone. The callable can run __setstate__ on the same partial
    // without changing the call in progress, and the copied references keep the callable and
    // arguments alive.
    PartialInner s = snapshot(p);
    uint32_t given = args.npos();
    // Guarantees that take_front has an argument for each placeholder in the loop below. With
    // frozen (_, 5, _) the count is 2, so one argument fails here, while 1, 2, 3 produce the call
    // (1, 5, 2, 3).
    if (s.phcount && given < s.phcount) {
        args.clear();
        return new_type_error_owned(
            vm, fmt::format("missing positional arguments in 'partial' call; expected at least {}, got {}",
                            s.phcount, given));
    }
    if (!s.func) s.func = none_ref(vm);
    size_t n = s.args ? tuple_len(s.args.get()) : 0;
    FuncArgs call;
    call.args.reserve(static_cast<uint32_t>(n) + given);
    for (size_t i = 0; i < n; ++i) {
        ObjectHeader* item = tuple_item(s.args.get(), i);
        // Testing `phcount` first spares a partial without placeholders the class test on each
        // item.
        if (s.phcount && is_placeholder(item)) call.args.push_back(args.args.take_front());
        else call.args.push_back(OwnedRef::borrow(item));
    }
    while (OwnedRef rest = args.args.take_front()) call.args.push_back(std::move(rest));
    // Frozen keywords are inserted first and the caller's after them. Without frozen keywords the
    // caller's map is moved over whole, with no entry copied.
    if (s.keywords && dict_len(s.keywords.get()) != 0) {
        uint32_t pos = 0;
        OwnedRef k, v;
        while (dict_next(s.keywords.get(), pos, k, v)) {
            // The keys need this test because __setstate__ accepts a dict without looking at its
            // keys, and the `keywords` property hands out the stored dict itself, which Python
            // code can change.
            if (!is_str(k.get())) {
                args.clear();
                return new_type_error(vm, "keywords must be strings");
            }
            (void)call.kwargs.insert(std::move(k), std::move(v));
        }
        for (const auto& e : args.kwargs.entries())
            (void)call.kwargs.insert(OwnedRef::borrow(e.name), OwnedRef::borrow(e.value));
        args.clear();
    } else {
        call.kwargs = std::move(args.kwargs);
    }
    return call_object(vm, s.func.get(), std::move(call));
}

VoidResult append_repr(VirtualMachine& vm, std::string& out, ObjectHeader* o) {
    DZ_TRY(OwnedRef s, object_repr(vm, o));
    out += as_wtf8(s.get());
    return {};
}

// "module.Qualname" of a class; the module is left out when it is not a
// str, empty or "builtins".
std::string class_display_name(ObjectHeader* cls) {
    // A class `P` in module `m` gives "m.P"; with module "builtins" it gives just "P". The short
    // type name is the fallback when no str qualified name exists.
    std::string out;
    OwnedRef mod = type_module_name(cls);
    if (mod && is_str(mod.get())) {
        std::string_view m = as_wtf8(mod.get());
        if (!m.empty() && m != "builtins") {
            out += m;
            out += '.';
        }
    }
    OwnedRef qual = type_qualname_str(cls);
    if (qual && is_str(qual.get())) out += as_wtf8(qual.get());
    else out += type_short_name(cls);
    return out;
}

// Writes what stands between the parentheses: for partial(f, 1, b=2) the repr of `f`, then ", 1"
// and ", b=2". It reads a snapshot because each repr can run Python code. On an error the text
// built so far stays in `out`, and partial_repr discards it.
VoidResult partial_repr_body(VirtualMachine& vm, const PartialInner& s, std::string& out) {
    DZ_CHECK(append_repr(vm, out, s.func ? s.func.get() : vm.ctx->none_value));
    size_t n = s.args ? tuple_len(s.args.get()) : 0;
    for (size_t i = 0; i < n; ++i) {
        out += ", ";
        DZ_CHECK(append_repr(vm, out, tuple_item(s.args.get(), i)));
    }
    if (!s.keywords) return {};
    uint32_t pos = 0;
    OwnedRef k, v;
    while (dict_next(s.keywords.get(), pos, k, v)) {
        out += ", ";
        // A key that is not a str can get in through __setstate__; it is shown by its str() form
        // instead of failing the repr.
        if (is_str(k.get())) {
            out += as_wtf8(k.get());
        } else {
            DZ_TRY(OwnedRef ks, object_str(vm, k.get()));
            out += as_wtf8(ks.get());
        }
        out += '=';
        DZ_CHECK(append_repr(vm, out, v.get()));
    }
    return {};
}

ObjResult partial_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyPartial>(self);
    if (!p) return unexpected_payload_error(vm, "__repr__");
    // A partial can contain itself, for instance through __setstate__. The nested repr then yields
    // "..." instead of recursing without end.
    if (!repr_guard_enter(self)) return new_str("...");
    PartialInner s = snapshot(p);
    std::string out = class_display_name(self->type_obj());
    out += '(';
    // The result is held until the guard has been left. Returning the error at once would leave
    // the object marked as being printed, and its next repr would be just "...".
    VoidResult r = partial_repr_body(vm, s, out);
    repr_guard_leave(self);
    DZ_CHECK(std::move(r));
    out += ')';
    return new_str(out);
}

CallResult<PyPartial*> receiver(VirtualMachine& vm, ObjectHeader* self) {
    if (auto* p = payload_of<PyPartial>(self)) return p;
    return new_downcast_type_error(vm, partial_class(), self);
}

// Returns (class, (func,), (func, args, keywords, dict or None)). Pickle calls the class with
// `func` alone and passes the third item to __setstate__, so the order and the length of four must
// match what partial_setstate reads.
ObjResult partial_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyPartial * p, receiver(vm, self.get()));
    PartialInner s = snapshot(p);
    OwnedRef dict = object_instance_dict_opt(self.get());
    // An empty instance dict is written as None, just like an absent one.
    if (!dict || dict_len(dict.get()) == 0) dict = none_ref(vm);
    OwnedRef func = s.func ? s.func.clone() : none_ref(vm);
    if (!s.keywords) s.keywords = new_dict_object();
    if (!s.args) s.args = new_tuple_from_vec({});
    std::vector<OwnedRef> state;
    state.push_back(func.clone());
    state.push_back(std::move(s.args));
    state.push_back(std::move(s.keywords));
    state.push_back(std::move(dict));
    std::vector<OwnedRef> out;
    out.push_back(OwnedRef::borrow(self->type_obj()));
    std::vector<OwnedRef> one;
    one.push_back(std::move(func));
    out.push_back(new_tuple_from_vec(std::move(one)));
    out.push_back(new_tuple_from_vec(std::move(state)));
    return new_tuple_from_vec(std::move(out));
}

PyErr invalid_state(VirtualMachine& vm) { return new_type_error(vm, "invalid partial state"); }

ObjResult partial_setstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    OwnedRef self = std::move(pair.first), state = std::move(pair.second);
    DZ_TRY(PyPartial * p, receiver(vm, self.get()));
    ObjectHeader* st = state.get();
    if (!is_tuple(st)) return new_type_error(vm, "argument to __setstate__ must be a tuple");
    if (tuple_len(st) != 4)
        return new_type_error_owned(vm, fmt::format("expected 4 items in state, got {}", tuple_len(st)));
    // These four pointers are borrowed from the state tuple, which `state` keeps alive to the end
    // of the function.
    ObjectHeader* fn = tuple_item(st, 0);
    ObjectHeader* fargs = tuple_item(st, 1);
    ObjectHeader* kw = tuple_item(st, 2);
    ObjectHeader* dict_state = tuple_item(st, 3);
    if (!is_callable(fn) || !is_tuple(fargs)) return invalid_state(vm);
    // The items are copied into a new vector so that the stored tuple is an exact tuple even when
    // the state carries a tuple subclass.
    std::vector<OwnedRef> items;
    for (size_t i = 0, n = tuple_len(fargs); i < n; ++i) items.push_back(OwnedRef::borrow(tuple_item(fargs, i)));
    OwnedRef keywords;
    if (kw == vm.ctx->none_value) {
        keywords = new_dict_object();
    } else if (is_exact_dict(kw)) {
        // An exact dict is shared and not copied, so later changes to it through the state show up
        // in the partial. A dict subclass is copied below to keep the stored type exact.
        keywords = OwnedRef::borrow(kw);
    } else if (is_dict(kw)) {
        keywords = new_dict_object();
        uint32_t pos = 0;
        OwnedRef k, v;
        while (dict_next(kw, pos, k, v)) DZ_CHECK(dict_set_item(vm, keywords.get(), k.get(), v.get()));
    } else {
        return invalid_state(vm);
    }
    // Comes before the write lock is taken, so a state refused here leaves the partial as it was.
    if (ends_with_placeholder(items)) return trailing_placeholder_error(vm);
    uint32_t phcount = count_placeholders(items);
    OwnedRef new_args = new_tuple_from_vec(std::move(items));
    // The instance dict is rewritten after the fields; what it held is
    // released only once the lock is gone.
    OwnedRef dict = object_instance_dict_opt(self.get());
    bool dict_state_ok = dict_state == vm.ctx->none_value || is_dict(dict_state);
    // Declared outside the locked block: the previous references are dropped at function end, when
    // a finalizer may touch this partial again without meeting the lock.
    PartialInner old;
    {
        WriteGuard g(p->lock);
        old = std::move(p->inner);
        p->inner.func = OwnedRef::borrow(fn);
        p->inner.args = std::move(new_args);
        p->inner.keywords = std::move(keywords);
        p->inner.phcount = phcount;
    }
    // Without an instance dict there is nowhere to put the fourth item, so it is ignored.
    if (!dict) return none_ref(vm);
    if (!dict_state_ok) return invalid_state(vm);
    dict_clear(dict.get());
    if (dict_state != vm.ctx->none_value) {
        uint32_t pos = 0;
        OwnedRef k, v;
        while (dict_next(dict_state, pos, k, v)) DZ_CHECK(dict_set_item(vm, dict.get(), k.get(), v.get()));
    }
    return none_ref(vm);
}

ObjResult partial_func_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyPartial * p, receiver(vm, self));
    ReadGuard g(p->lock);
    return p->inner.func ? p->inner.func.clone() : none_ref(vm);
}

ObjResult partial_args_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyPartial * p, receiver(vm, self));
    {
        ReadGuard g(p->lock);
        if (p->inner.args) return p->inner.args.clone();
    }
    // Built after the guard's scope has ended, so nothing is allocated while the lock is held.
    return new_tuple_from_vec({});
}

ObjResult partial_keywords_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyPartial * p, receiver(vm, self));
    {
        ReadGuard g(p->lock);
        // Hands out the stored dict itself, so changing it in Python changes the keywords of later
        // calls.
        if (p->inner.keywords) return p->inner.keywords.clone();
    }
    return new_dict_object();
}

const PyMethodDef kPartialMethods[] = {
    {"__reduce__", &partial_reduce, methflags::METHOD | methflags::NOARGS, "__reduce__($self, /)\n--\n\n"},
    {"__setstate__", &partial_setstate, methflags::METHOD | methflags::O,
     "__setstate__($self, state, /)\n--\n\n"},
    DZ_CLASS_GETITEM_METHOD,
};

ObjectHeader* make_partial_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "functools.partial";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_DICT | tpflags::HAS_WEAKREF;
    rec.tp_new = &partial_new;
    rec.tp_call = &partial_call;
    rec.tp_repr = &partial_repr;
    // Makes a partial stored as a class attribute bind to the instance, as a plain function does.
    rec.tp_descr_get = &bind_like_function;
    rec.methods = kPartialMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kPartialMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "__dict__", &builtin_instance_dict_get, &builtin_instance_dict_set);
    // The null setter makes this property read-only, as it does for the two below; only
    // __setstate__ replaces the fields.
    add_property(cls, "args", &partial_args_get, nullptr, "tuple of arguments to future partial calls");
    add_property(cls, "keywords", &partial_keywords_get, nullptr,
                 "dictionary of keyword arguments to future partial calls");
    add_property(cls, "func", &partial_func_get, nullptr, "function object to use in future partial calls");
    finish_type_init(cls, "functools");
    return cls;
}

// ---- _PlaceholderType -----------------------------------------------------------------

ObjResult placeholder_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    if (args.npos() != 0 || !args.kwargs.empty()) {
        args.clear();
        return new_type_error(vm, "_PlaceholderType takes no arguments");
    }
    // Returns the object the class holds under `_instance`, which is how repeated calls give the
    // same Placeholder. Nothing in this function stores that attribute; a new instance is made
    // only while the lookup finds none.
    if (OwnedRef inst = type_lookup(cls, intern_str("_instance"))) return inst;
    DZ_CHECK(check_instance_class(vm, cls, placeholder_class()));
    return alloc_instance(PyPlaceholderType{}, OwnedRef::borrow(cls));
}

ObjResult placeholder_repr(VirtualMachine& vm, ObjectHeader* self) {
    if (!has_payload<PyPlaceholderType>(self)) return unexpected_payload_error(vm, "__repr__");
    return new_str("Placeholder");
}

ObjResult placeholder_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    // A plain string from __reduce__ tells pickle to store a global name, so unpickling looks up
    // `Placeholder` and does not build a second object.
    return new_str("Placeholder");
}

// Runs when a class statement names _PlaceholderType as a base, and always fails. is_placeholder
// compares classes exactly and relies on there being no subclasses.
ObjResult placeholder_init_subclass(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    args.clear();
    return new_type_error(vm, "cannot subclass '_PlaceholderType'");
}

const PyMethodDef kPlaceholderMethods[] = {
    {"__reduce__", &placeholder_reduce, methflags::METHOD | methflags::NOARGS, "__reduce__($self, /)\n--\n\n"},
    {"__init_subclass__", &placeholder_init_subclass, methflags::CLASS | methflags::NOARGS,
     "__init_subclass__($self, /)\n--\n\n"},
};

ObjectHeader* make_placeholder_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "functools._PlaceholderType";
    rec.flags = 0;
    rec.tp_new = &placeholder_new;
    rec.tp_repr = &placeholder_repr;
    rec.methods = kPlaceholderMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kPlaceholderMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "functools");
    return cls;
}

}  // namespace

VoidResult check_wrapper_call_stack(VirtualMachine& vm) {
    // The reserve the evaluation loop keeps for a Python call.
    constexpr size_t kReserve = 128 * 1024;
    size_t left = stack_remaining();
    // A result of zero lets the call through; it is not treated as an exhausted stack. With 100
    // KiB left (102400 bytes, below 131072) the call fails with RecursionError.
    if (left != 0 && left < kReserve)
        return new_recursion_error(vm, "maximum recursion depth exceeded while calling a Python object");
    return {};
}

ObjResult bind_like_function(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* obj, ObjectHeader*) {
    // Access through the class passes no object, or None, and gives the callable itself. Access
    // through an instance gives a bound method that passes the instance first.
    if (!obj || obj == vm.ctx->none_value) return OwnedRef::borrow(self);
    return new_bound_method(vm, OwnedRef::borrow(obj), OwnedRef::borrow(self));
}

ObjectHeader* partial_class() {
    // Built on first use; C++ lets one thread initialise the static while others wait.
    // make_partial_class must not call this function, since it would re-enter the unfinished
    // initialisation.
    static ObjectHeader* const cls = make_partial_class();
    return cls;
}

ObjectHeader* placeholder_class() {
    static ObjectHeader* const cls = make_placeholder_class();
    return cls;
}

}  // namespace dz
