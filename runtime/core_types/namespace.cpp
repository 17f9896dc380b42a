// types.SimpleNamespace and the per-thread repr guard.
#include <unordered_set>

#include <fmt/format.h>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"

namespace dz {

DZ_DEFINE_PAYLOAD(PyNamespace, nullptr, nullptr);

// ---- repr guard -------------------------------------------------------------------------------

namespace {
// The objects whose repr is running on this thread. The set is made on first use, and being per
// thread it lets two threads print the same object at once without either seeing a recursion.
thread_local std::unordered_set<const ObjectHeader*>* t_repr_guard = nullptr;
// True just while repr_guard_enter works on the set; entering or leaving the guard again in that
// span is fatal.
thread_local bool t_repr_guard_borrowed = false;
}  // namespace

// Returns false when the object is already being printed on this thread. A caller that gets false
// must not call repr_guard_leave, because that would remove the outer call's entry.
bool repr_guard_enter(const ObjectHeader* obj) {
    if (t_repr_guard_borrowed) fatal_fault("repr guard borrowed twice");
    t_repr_guard_borrowed = true;
    if (!t_repr_guard) t_repr_guard = new std::unordered_set<const ObjectHeader*>();
    bool inserted = t_repr_guard->insert(obj).second;
    t_repr_guard_borrowed = false;
    return inserted;
}

void repr_guard_leave(const ObjectHeader* obj) {
    if (t_repr_guard_borrowed) fatal_fault("repr guard borrowed twice");
    if (t_repr_guard) t_repr_guard->erase(obj);
}

namespace {

// Ties an entry in the set to a scope, so early returns through DZ_TRY remove it too. Just the
// guard that made the entry erases it.
class ReprGuard {
public:
    explicit ReprGuard(const ObjectHeader* o) : obj_(o), entered_(repr_guard_enter(o)) {}
    ~ReprGuard() {
        if (entered_) repr_guard_leave(obj_);
    }
    bool recursive() const { return !entered_; }

private:
    const ObjectHeader* obj_;
    bool entered_;
};

// The keys of a dict, in order (new references).
CallResult<std::vector<OwnedRef>> dict_keys_of(VirtualMachine& vm, ObjectHeader* d) {
    // Callers work from this list instead of a live iterator because they run code between keys,
    // such as a repr or an attribute store, that may change the dict.
    std::vector<OwnedRef> keys;
    DZ_TRY(OwnedRef it, get_iter(vm, d));
    for (;;) {
        DZ_TRY(OwnedRef k, iter_next(vm, it.get()));
        // An empty reference marks the end of the iteration; an error has already left through
        // DZ_TRY.
        if (!k) break;
        keys.push_back(std::move(k));
    }
    return keys;
}

VoidResult check_namespace_class(VirtualMachine& vm, ObjectHeader* cls) {
    return check_instance_class(vm, cls, vm.ctx->types_SimpleNamespace_type);
}

// Arguments are left to namespace_init. Unlike module_new this gives the instance a dict without
// asking the class flags, and namespace_richcompare relies on it being there.
ObjResult namespace_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs&) {
    DZ_CHECK(check_namespace_class(vm, cls));
    OwnedRef o = alloc_instance(PyNamespace(), OwnedRef::borrow(cls), new_dict_object());
    gc_track(o.get());
    return o;
}

// The positional mapping is applied first and the keywords after it, so keywords win:
// SimpleNamespace({"a": 1}, a=2) ends with a equal to 2.
VoidResult namespace_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    CoreContext& ctx = *vm.ctx;
    if (!object_is_instance_of_type(self, ctx.types_SimpleNamespace_type) || !has_payload<PyNamespace>(self))
        return new_downcast_type_error(vm, ctx.types_SimpleNamespace_type, self);
    if (args.npos() > 1)
        return new_type_error(vm, fmt::format("{} expected at most 1 positional argument, got {}",
                                              type_short_name(self->type_obj()), args.npos()));
    if (args.npos() == 1) {
        OwnedRef src = OwnedRef::borrow(args.args[0]);
        if (!is_dict(src.get())) {
            // Anything that is not a dict goes through the dict class, so a mapping or an iterable
            // of pairs is accepted. The result is checked before its keys are listed.
            DZ_TRY(OwnedRef d, call_one_arg(vm, ctx.dict_type, src.get()));
            if (!is_dict(d.get())) return new_type_error(vm, "dict() did not return a dict");
            src = std::move(d);
        }
        DZ_TRY(std::vector<OwnedRef> keys, dict_keys_of(vm, src.get()));
        for (OwnedRef& k : keys) {
            if (!is_str(k.get()))
                return new_type_error(vm, fmt::format("keywords must be strings, not '{}'",
                                                      type_short_name(k->type_obj())));
            DZ_TRY(OwnedRef v, get_item_obj(vm, src.get(), k.get()));
            // Values are stored with set_attr, not written to the dict, so a subclass that defines
            // __setattr__ sees them.
            DZ_CHECK(set_attr(vm, self, k.get(), v.get()));
        }
    }
    for (const auto& e : args.kwargs.entries()) {
        DZ_CHECK(set_attr(vm, self, e.name, e.value));
    }
    return {};
}

ObjResult namespace_repr(VirtualMachine& vm, ObjectHeader* self) {
    if (!has_payload<PyNamespace>(self)) return new_type_error(vm, "unexpected payload for __repr__");
    ObjectHeader* cls = self->type_obj();
    // The exact class prints as "namespace", a subclass under its own short name.
    std::string name = cls == vm.ctx->types_SimpleNamespace_type ? "namespace" : type_short_name(cls);
    ReprGuard g(self);
    // If ns.me is ns itself, the inner call stops here and the whole text is
    // "namespace(me=namespace(...))".
    if (g.recursive()) return new_str(name + "(...)");
    std::string out = name + "(";
    OwnedRef dict = object_instance_dict_opt(self);
    if (dict) {
        DZ_TRY(std::vector<OwnedRef> keys, dict_keys_of(vm, dict.get()));
        bool first = true;
        for (OwnedRef& k : keys) {
            // Keys that are not strings, or are empty, can be put straight into the dict but can't
            // be shown as name=value, so they are left out.
            if (!is_str(k.get()) || as_wtf8(k.get()).empty()) continue;
            DZ_TRY(OwnedRef v, dict_get_item(vm, dict.get(), k.get()));
            // The repr of an earlier value may have removed this key since the keys were listed.
            if (!v) continue;
            DZ_TRY(OwnedRef r, object_repr(vm, v.get()));
            if (!first) out += ", ";
            first = false;
            out += as_wtf8(k.get());
            out += '=';
            out += as_wtf8(r.get());
        }
    }
    out += ')';
    // The pieces are WTF-8 text, which can hold lone surrogates, so the string is built by the
    // function that takes that encoding.
    return str_object_from_wtf8(std::move(out));
}


// Equality is that of the two instance dicts, so the classes need not match. Ordering operators,
// and a right operand that is not a namespace, give NotImplemented, which leaves the answer to the
// other operand.
ObjResult namespace_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    CoreContext& ctx = *vm.ctx;
    if (!has_payload<PyNamespace>(a))
        return unexpected_payload_error(vm, compare_dunder(op));
    if (!has_payload<PyNamespace>(b) || (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual))
        return OwnedRef::borrow(ctx.not_implemented_value);
    OwnedRef da = object_instance_dict_opt(a), db = object_instance_dict_opt(b);
    // namespace_new supplies the dict, so its absence here means a broken object, not a user
    // error.
    if (!da || !db) fatal_fault("namespace without an instance dict");
    DZ_TRY(bool eq, objects_equal(vm, da.get(), db.get()));
    bool r = op == PyComparisonOp::Equal ? eq : !eq;
    return OwnedRef::borrow(r ? ctx.true_value : ctx.false_value);
}

ObjResult namespace_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    OwnedRef dict = object_instance_dict_opt(self.get());
    if (!dict) return new_downcast_type_error(vm, vm.ctx->types_SimpleNamespace_type, self.get());
    // The reduce triple is the class, an empty argument tuple and the state. Unpickling calls the
    // class without arguments and then applies the state. The dict is the live one, not a copy.
    std::vector<OwnedRef> items;
    items.push_back(OwnedRef::borrow(self->type_obj()));
    items.push_back(OwnedRef::borrow(vm.ctx->empty_tuple));
    items.push_back(std::move(dict));
    return new_tuple_from_vec(std::move(items));
}

ObjResult namespace_replace(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The receiver comes first; any further positional value is refused.
    OwnedRef self = args.args.take_front();
    if (!self) return new_type_error(vm, "__replace__() takes no positional arguments");
    if (args.npos() != 0) return new_type_error(vm, "__replace__() takes no positional arguments");
    (void)d;
    ObjectHeader* cls = self->type_obj();
    // The class is called without arguments, so a subclass whose __init__ requires some fails here
    // with that error.
    DZ_TRY(OwnedRef fresh, call_no_args(vm, cls));
    // A subclass's __new__ may return any object. The type must match exactly; an instance of a
    // further subclass is refused as well.
    if (fresh->type_obj() != cls) {
        std::string qual = type_short_name(cls);
        // For a class made at run time the message uses the qualified name when it is a string;
        // other classes keep the short name.
        if (PyType* t = type_payload(cls); t->is_heap()) {
            OwnedRef q = t->heap->qualname_clone();
            if (q && is_str(q.get())) qual = std::string(as_wtf8(q.get()));
        }
        return new_type_error(vm, fmt::format("expect types.SimpleNamespace type, but {}() returned '{}' object",
                                              qual, type_short_name(fresh->type_obj())));
    }
    OwnedRef old_dict = object_instance_dict_opt(self.get());
    OwnedRef new_dict = object_instance_dict_ensure(vm, fresh.get());
    // Old attributes are copied before the keywords are applied, so keywords win: replacing b by 3
    // in a=1, b=2 gives a=1, b=3. The copy is shallow and writes to the dict directly, whereas the
    // keywords go through set_attr and so through a subclass's __setattr__.
    if (old_dict && new_dict) {
        DZ_TRY(std::vector<OwnedRef> keys, dict_keys_of(vm, old_dict.get()));
        for (OwnedRef& k : keys) {
            DZ_TRY(OwnedRef v, dict_get_item(vm, old_dict.get(), k.get()));
            if (v) DZ_CHECK(set_item(vm, new_dict.get(), k.get(), v.get()));
        }
    }
    for (const auto& e : args.kwargs.entries()) {
        DZ_CHECK(set_attr(vm, fresh.get(), e.name, e.value));
    }
    args.kwargs.clear();
    return fresh;
}

const PyMethodDef kNamespaceMethods[] = {
    {"__reduce__", &namespace_reduce, methflags::METHOD | methflags::NOARGS, "__reduce__($self, /)\n--\n\n"},
    {"__replace__", &namespace_replace, methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS,
     "__replace__($self, *args, **kwargs)\n--\n\n"},
};

void fill_namespace_slots(TypeSlotRecord& r) {
    r.tp_new = &namespace_new;
    r.tp_init = &namespace_init;
    r.tp_repr = &namespace_repr;
    r.tp_richcompare = &namespace_richcompare;
    r.methods = kNamespaceMethods;
    r.method_count = std::size(kNamespaceMethods);
}

}  // namespace

// Skips namespace_init, as there is nothing to store; the caller gets a namespace with an empty
// dict and sets its attributes.
ObjResult new_simple_namespace(VirtualMachine& vm) {
    FuncArgs none;
    return namespace_new(vm, vm.ctx->types_SimpleNamespace_type, none);
}


DZ_REGISTER_CLASS_SLOTS(types_SimpleNamespace_type, fill_namespace_slots);

}  // namespace dz
