// The named methods of `object`: pickling support through copyreg
// (__reduce_ex__, __reduce__, __getstate__), __format__, __dir__,
// __init_subclass__, __subclasshook__ and __sizeof__.
#include <fmt/format.h>

#include <string>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "runtime/types/type_class.h"
#include "types/containers/list.h"

namespace dz {

namespace {

// Size of one object reference on the 32-bit target.
constexpr uint32_t kRefSize = 4;

OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// The name is interned once, on the first call, while the import itself is requested on every
// call, so no reference to the module is kept between calls.
ObjResult import_copyreg(VirtualMachine& vm) {
    static ObjectHeader* const k_copyreg = intern_str("copyreg");
    return import_module(vm, k_copyreg, nullptr, 0);
}

// Whether instances of `cls` carry a weak-reference list.
bool class_has_weaklist(ObjectHeader* cls) {
    // Two kinds of class are told apart. A static class is judged by whether it has a
    // `__weakref__` attribute, a heap class by the `__slots__` recorded when it was made.
    // object_getstate_default uses the answer to allow for one more reference in the instance
    // size.
    PyType* t = type_payload(cls);
    static ObjectHeader* const k_weakref = intern_str("__weakref__");
    OwnedRef name = OwnedRef::borrow(k_weakref);
    if (!t->is_heap()) return static_cast<bool>(type_own_attr_get(cls, name.get()));
    ObjectHeader* slots = t->heap->slots.get();
    // A heap class without a recorded tuple of slots counts as having the list, since a Python
    // class that declares no `__slots__` gets weak-reference support by default.
    if (!slots || !is_tuple(slots)) return true;
    // With `__slots__` declared, the list exists if `__weakref__` is named among them: ("x",
    // "__weakref__") gives true, ("x",) gives false, and so does an empty tuple. Entries that are
    // not strings are passed over.
    for (size_t i = 0; i < tuple_len(slots); ++i) {
        ObjectHeader* s = tuple_item(slots, i);
        if (is_str(s) && as_wtf8(s) == "__weakref__") return true;
    }
    return false;
}

// copyreg's `_slotnames(cls)`: a list or None; any failure is the plain
// "cannot pickle object" TypeError.
ObjResult slot_names(VirtualMachine& vm, ObjectHeader* cls) {
    // copyreg caches the list on the class as __slotnames__; a cached list
    // is taken from there without calling into Python.
    static ObjectHeader* const k_slotnames = intern_str("__slotnames__");
    // Anything but a list in the cache, None included, falls through to copyreg, which then
    // decides.
    if (OwnedRef cached = type_own_attr_get(cls, k_slotnames); cached && is_list(cached.get())) return cached;
    ObjResult mod = import_copyreg(vm);
    if (mod.is_err()) return new_type_error(vm, "cannot pickle object");
    ObjResult fn = get_attr_str(vm, mod.value(), "_slotnames");
    if (fn.is_err()) return new_type_error(vm, "cannot pickle object");
    ObjResult r = call_one_arg(vm, fn.value(), cls);
    if (r.is_err()) return new_type_error(vm, "cannot pickle object");
    OwnedRef v = r.take();
    // object_getstate_default treats whatever is not None as a list and reads its payload
    // directly, so any other type has to be stopped here.
    if (v.get() != vm.ctx->none_value && !is_list(v.get()))
        return new_type_error(vm, "cannot pickle object");
    return v;
}

}  // namespace

// Builds the default pickling state in one of three shapes: None, the instance dict, or a pair of
// dict-or-None and a dict of slot values. With x=1 in the instance dict and a slot y=2 the result
// is ({'x': 1}, {'y': 2}); with the slot alone it is (None, {'y': 2}). `required` turns on the
// checks that refuse objects whose C-level data this state could not carry.
ObjResult object_getstate_default(VirtualMachine& vm, ObjectHeader* obj, bool required) {
    ObjectHeader* cls = obj->type_obj();
    PyType* t = type_payload(cls);
    // A nonzero item size means the instances have a variable-length part, which neither the
    // instance dict nor the slots describe.
    if (required && t->slots.item_size != 0)
        return new_type_error(vm, fmt::format("cannot pickle {:.200} objects", type_short_name(cls)));

    // None stays the state when there is no instance dict or it is empty, so an object without
    // data does not carry an empty dict into the pickle.
    OwnedRef state = none_ref(vm);
    if (OwnedRef d = object_instance_dict_opt(obj))
        if (is_dict(d.get()) && dict_len(d.get()) != 0) state = std::move(d);

    DZ_TRY(OwnedRef names, slot_names(vm, cls));
    bool have_names = names.get() != vm.ctx->none_value;

    if (required) {
        // Adds up the size that the dict, the weak-reference list and the slots can explain. A
        // class with a dict, a weak-reference list and two slot names may reach the size of object
        // plus 4 + 4 + 2 * 4 = 16 bytes. Anything beyond that is native data that would be lost
        // without notice, so the object is refused.
        uint32_t expected = type_payload(vm.ctx->object_type)->slots.basic_size;
        if (t->has_flag(tpflags::HAS_DICT)) expected += kRefSize;
        if (class_has_weaklist(cls)) expected += kRefSize;
        if (have_names) expected += kRefSize * static_cast<uint32_t>(list_length(*list_payload(names.get())));
        // The test is for larger, not for different: an instance smaller than the sum has nothing
        // unexplained in it and passes.
        if (t->slots.basic_size > expected)
            return new_type_error(vm, fmt::format("cannot pickle '{}' object", type_short_name(cls)));
    }

    if (have_names) {
        // Read one entry at a time under the list's lock; a length change
        // between entries is reported rather than read past.
        PyList& l = *list_payload(names.get());
        const int64_t start_len = list_length(l);
        if (start_len != 0) {
            OwnedRef slots = new_dict_object();
            for (int64_t i = 0; i < start_len; ++i) {
                OwnedRef name;
                {
                    // The lock covers just the size check and the taking of a reference. It must
                    // be released before get_attr, which can run Python code that may touch this
                    // same list.
                    ReadGuard g(l.lock);
                    if (static_cast<int64_t>(l.items.size()) == start_len) name = OwnedRef::borrow(l.items[i]);
                }
                // `name` is still null here when the length no longer equals start_len, so the
                // changed list ends the whole operation with a RuntimeError.
                if (!name) return new_runtime_error(vm, "__slotnames__ changed size during iteration");
                ObjResult value = get_attr(vm, obj, name.get());
                if (value.is_err()) continue;  // an unset slot is simply left out
                DZ_CHECK(dict_set_item(vm, slots.get(), name.get(), value.value()));
            }
            // If no slot had a value, the state keeps its simple form instead of becoming a pair
            // with an empty second half.
            if (dict_len(slots.get()) != 0) state = new_tuple_pair(std::move(state), std::move(slots));
        }
    }
    return state;
}

namespace {

// Calls a special method found on obj's class with no arguments; null when
// the class has none.
ObjResult call_special_opt(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name) {
    // There are three outcomes for the caller to tell apart: an error, which is passed on, a null
    // reference when the method is not defined, and the method's own result.
    DZ_TRY(SpecialMethod m, lookup_special_method_ex(vm, obj, name, true));
    if (!m.callable) return OwnedRef();
    return call_special_method(vm, m, nullptr, 0);
}

// Reduces an object for protocol 2 and above. It asks the object for constructor arguments, picks
// the copyreg function that will rebuild it, collects the state, and adds iterators over the
// contents of lists and dicts. The result is always a tuple of five.
ObjResult reduce_newobj(VirtualMachine& vm, ObjectHeader* obj) {
    static ObjectHeader* const k_getnewargs_ex = intern_str("__getnewargs_ex__");
    static ObjectHeader* const k_getnewargs = intern_str("__getnewargs__");
    static ObjectHeader* const k_newobj = intern_str("__newobj__");
    static ObjectHeader* const k_newobj_ex = intern_str("__newobj_ex__");
    CoreContext& ctx = *vm.ctx;
    ObjectHeader* cls = obj->type_obj();
    // Unpickling recreates the object through the class's `__new__`, so a class without tp_new
    // could be written but not read back.
    if (!slot_get(type_payload(cls)->slots.tp_new))
        return new_type_error(vm, fmt::format("cannot pickle '{}' object", type_short_name(cls)));

    OwnedRef args, kwargs;
    // `__getnewargs_ex__` takes precedence: when it exists, `__getnewargs__` is not even looked
    // up. Its result is checked in full here, because the code below uses both parts as a tuple
    // and a dict without testing them again.
    DZ_TRY(OwnedRef ex, call_special_opt(vm, obj, k_getnewargs_ex));
    if (ex) {
        if (!is_tuple(ex.get()))
            return new_type_error(vm, fmt::format("__getnewargs_ex__ should return a tuple, not '{}'",
                                                  type_short_name(ex->type_obj())));
        if (tuple_len(ex.get()) != 2)
            return new_value_error(vm, fmt::format("__getnewargs_ex__ should return a tuple of length 2, not {}",
                                                   tuple_len(ex.get())));
        ObjectHeader* a = tuple_item(ex.get(), 0);
        ObjectHeader* k = tuple_item(ex.get(), 1);
        if (!is_tuple(a))
            return new_type_error(vm, fmt::format(
                "first item of the tuple returned by __getnewargs_ex__ must be a tuple, not '{}'",
                type_short_name(a->type_obj())));
        if (!is_dict(k))
            return new_type_error(vm, fmt::format(
                "second item of the tuple returned by __getnewargs_ex__ must be a dict, not '{}'",
                type_short_name(k->type_obj())));
        args = OwnedRef::borrow(a);
        kwargs = OwnedRef::borrow(k);
    } else {
        // `args` stays null when neither method exists, which is different from an empty tuple
        // returned by `__getnewargs__`.
        DZ_TRY(OwnedRef na, call_special_opt(vm, obj, k_getnewargs));
        if (na) {
            if (!is_tuple(na.get()))
                return new_type_error(vm, fmt::format("__getnewargs__ should return a tuple, not '{}'",
                                                      type_short_name(na->type_obj())));
            args = std::move(na);
        }
    }

    DZ_TRY(OwnedRef copyreg, import_copyreg(vm));
    OwnedRef newobj, newargs;
    // An empty keyword dict is treated like none, so the simpler `__newobj__` form is used. For a
    // class P, positional arguments (1, 2) give `__newobj__` with (P, 1, 2), while (1,) with {'k':
    // 2} gives `__newobj_ex__` with (P, (1,), {'k': 2}).
    if (!kwargs || dict_len(kwargs.get()) == 0) {
        DZ_TRY(OwnedRef f, get_attr(vm, copyreg.get(), k_newobj));
        newobj = std::move(f);
        std::vector<OwnedRef> items;
        // The class goes first because `copyreg.__newobj__` takes it as its first parameter and
        // passes the rest to `cls.__new__`.
        items.push_back(OwnedRef::borrow(cls));
        if (args)
            for (size_t i = 0; i < tuple_len(args.get()); ++i)
                items.push_back(OwnedRef::borrow(tuple_item(args.get(), i)));
        newargs = new_tuple_from_vec(std::move(items));
    } else {
        DZ_TRY(OwnedRef f, get_attr(vm, copyreg.get(), k_newobj_ex));
        newobj = std::move(f);
        std::vector<OwnedRef> items;
        items.push_back(OwnedRef::borrow(cls));
        items.push_back(std::move(args));
        items.push_back(std::move(kwargs));
        newargs = new_tuple_from_vec(std::move(items));
    }

    // Subclasses of list and dict count as well. Their contents travel through the two iterators
    // built below, not through the state.
    bool is_list_obj = object_is_instance_of_type(obj, ctx.list_type);
    bool is_dict_obj = object_is_instance_of_type(obj, ctx.dict_type);
    OwnedRef state;
    static ObjectHeader* const getstate_name = intern_str("__getstate__");
    OwnedRef own = type_lookup(cls, getstate_name);
    OwnedRef base = type_lookup(ctx.object_type, getstate_name);
    // An override is recognised by identity: the attribute found on the class differs from the one
    // found on object. The inherited method is not called through Python; object_getstate_default
    // is used directly, since that route can pass `required`, which a call of `__getstate__`
    // cannot.
    if (cls != ctx.object_type && own && base && own.get() != base.get()) {
        DZ_TRY(OwnedRef m, get_attr(vm, obj, getstate_name));
        DZ_TRY(OwnedRef s, call_no_args(vm, m.get()));
        state = std::move(s);
    } else {
        bool required = !args && !is_list_obj && !is_dict_obj;
        DZ_TRY(OwnedRef s, object_getstate_default(vm, obj, required));
        state = std::move(s);
    }

    // None in these two places tells pickle that there are no list items or dict items to add.
    OwnedRef listitems = none_ref(vm), dictitems = none_ref(vm);
    if (is_list_obj) {
        DZ_TRY(OwnedRef it, get_iter(vm, obj));
        listitems = std::move(it);
    }
    if (is_dict_obj) {
        // `items` is called by name on the object, so a dict subclass that overrides it decides
        // which pairs are pickled.
        DZ_TRY(OwnedRef items, call_method_by_name(vm, obj, "items", nullptr, 0));
        DZ_TRY(OwnedRef it, get_iter(vm, items.get()));
        dictitems = std::move(it);
    }
    // The order is fixed by the reduce protocol: callable, its arguments, state, list items, dict
    // items.
    std::vector<OwnedRef> out;
    out.push_back(std::move(newobj));
    out.push_back(std::move(newargs));
    out.push_back(std::move(state));
    out.push_back(std::move(listitems));
    out.push_back(std::move(dictitems));
    return new_tuple_from_vec(std::move(out));
}

}  // namespace

// Protocols 0 and 1 are left to the Python function `copyreg._reduce_ex`, which gets the object
// and the protocol number; 2 and above are handled natively by reduce_newobj.
ObjResult common_reduce(VirtualMachine& vm, ObjectHeader* obj, uint32_t protocol) {
    if (protocol >= 2) return reduce_newobj(vm, obj);
    DZ_TRY(OwnedRef copyreg, import_copyreg(vm));
    DZ_TRY(OwnedRef fn, get_attr_str(vm, copyreg.get(), "_reduce_ex"));
    OwnedRef proto = new_int_u32(protocol);
    // argv holds plain pointers, so `proto` has to stay alive as a local until the call returns.
    ObjectHeader* argv[2] = {obj, proto.get()};
    return call_object(vm, fn.get(), argv, 2);
}

ObjResult object_format_method(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* spec) {
    // object knows no format codes. An empty spec gives the same text as str(), and anything else,
    // such as ">10", is a TypeError naming the type.
    if (!as_wtf8(spec).empty()) {
        PyType* t = type_of(self);
        // A heap class is named by its short name and a static one by the name in its slot record,
        // with "?" standing in when that is null.
        std::string full = t->is_heap() ? type_short_name(self->type_obj())
                                        : std::string(t->slots.name ? t->slots.name : "?");
        return new_type_error(vm, fmt::format("unsupported format string passed to {}.__format__", full));
    }
    return object_str(vm, self);
}

ObjResult object_dir_method(VirtualMachine& vm, ObjectHeader* self) {
    CoreContext& ctx = *vm.ctx;
    std::vector<OwnedRef> names;
    // `__dict__` and `__class__` are read as attributes, not taken from the object header, so an
    // object that overrides them is listed by what it reports. A missing one simply adds no names.
    DZ_TRY(OwnedRef dict, get_attribute_opt(vm, self, ctx.names.__dict__));
    if (dict && is_dict(dict.get())) {
        DZ_TRY(OwnedRef it, get_iter(vm, dict.get()));
        for (;;) {
            DZ_TRY(OwnedRef key, iter_next(vm, it.get()));
            if (!key) break;
            // Keys that are not strings are dropped. Besides not being attribute names, they could
            // make the sort below fail, because str does not order against other types.
            if (is_str(key.get())) names.push_back(std::move(key));
        }
    }
    DZ_TRY(OwnedRef cls, get_attribute_opt(vm, self, ctx.names.__class__));
    if (cls && is_type(cls.get())) {
        DZ_TRY(OwnedRef class_names, type_dir_method(vm, cls.get()));
        PyList* l = payload_of<PyList>(class_names.get());
        for (ObjectHeader* n : l->items) names.push_back(OwnedRef::borrow(n));
    }
    OwnedRef result = new_list_object(std::move(names));
    DZ_CHECK(list_sort(vm, *payload_of<PyList>(result.get()), nullptr, false));
    return result;
}

namespace {

constexpr uint32_t kM = methflags::METHOD;

ObjResult m_getstate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    // A direct `__getstate__` call passes false, so the size checks are skipped and an object that
    // reduce_newobj would refuse can still return a state here.
    return object_getstate_default(vm, self.get(), false);
}

ObjResult m_subclasshook(VirtualMachine& vm, FuncArgs& a, const CallDescription&) {
    // The arguments are dropped without being looked at, so any number is accepted. NotImplemented
    // tells issubclass to go on with its normal check.
    a = FuncArgs();
    return OwnedRef::borrow(vm.ctx->not_implemented_value);
}

ObjResult m_init_subclass(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef cls = b.required();
    // The class is the sole argument accepted. Class keywords that no override consumed on the way
    // up are therefore reported here as an error.
    DZ_CHECK(b.finish());
    return none_ref(vm);
}

ObjResult m_dir(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    return object_dir_method(vm, self.get());
}

ObjResult m_format(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef spec = b.str();
    DZ_CHECK(b.finish());
    return object_format_method(vm, self.get(), spec.get());
}

ObjResult m_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    // A plain `__reduce__` means protocol 0, so it goes through copyreg and not through
    // reduce_newobj.
    return common_reduce(vm, self.get(), 0);
}

ObjResult m_reduce_ex(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 2, 2);
    OwnedRef self = b.required();
    uint32_t protocol = b.u32();
    DZ_CHECK(b.finish());
    static ObjectHeader* const name = intern_str("__reduce__");
    // Decides between a user's `__reduce__` and the default. The protocol number is used only for
    // the default; an overriding `__reduce__` is called without it.
    DZ_TRY(OwnedRef bound, get_attribute_opt(vm, self.get(), name));
    if (!bound) return common_reduce(vm, self.get(), protocol);
    OwnedRef base = type_lookup(vm.ctx->object_type, name);
    // The comparison uses the attribute of the class, so a `__reduce__` stored just on the
    // instance does not count as an override and the default still runs.
    DZ_TRY(OwnedRef mine, get_attr(vm, self->type_obj(), name));
    if (base.get() == mine.get()) return common_reduce(vm, self.get(), protocol);
    return call_no_args(vm, bound.get());
}

ObjResult m_sizeof(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    (void)vm;
    // The size is worked out from the class record plus the object header, so two instances of one
    // class report the same number whatever they hold.
    return new_int_u32(type_of(self.get())->slots.basic_size + kTargetObjectHeaderSize);
}

}  // namespace

// A const at namespace scope is private to its source file by default; extern makes the table
// reachable from others.
extern const PyMethodDef kObjectMethods[] = {
    {"__getstate__", &m_getstate, kM | methflags::FASTCALL | methflags::KEYWORDS,
     "__getstate__(*args, **kwargs)\n--\n\n"},
    {"__subclasshook__", &m_subclasshook, methflags::CLASS | methflags::NOARGS,
     "__subclasshook__($type, *args, **kwargs)\n--\n\n"},
    {"__init_subclass__", &m_init_subclass, methflags::CLASS | methflags::NOARGS,
     "__init_subclass__($type, /)\n--\n\n"},
    {"__dir__", &m_dir, kM | methflags::NOARGS, "__dir__($self, /)\n--\n\n"},
    {"__format__", &m_format, kM | methflags::O, "__format__($self, format_spec, /)\n--\n\n"},
    {"__reduce__", &m_reduce, kM | methflags::NOARGS, "__reduce__($self, /)\n--\n\n"},
    {"__reduce_ex__", &m_reduce_ex, kM | methflags::O, "__reduce_ex__($self, protocol, /)\n--\n\n"},
    {"__sizeof__", &m_sizeof, kM | methflags::NOARGS, "__sizeof__($self, /)\n--\n\n"},
};
// Taken from the array itself, so the count follows when a row is added or removed.
extern const uint32_t kObjectMethodCount = std::size(kObjectMethods);

}  // namespace dz
