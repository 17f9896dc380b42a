// The Python-visible methods of dict, its views and iterators, and dict's
// initialiser: argument binding in front of the routines of dict.cpp.
#include <fmt/format.h>

#include <string>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/dict_iter.h"
#include "types/containers/dict_views.h"

namespace dz {

namespace {

using namespace methflags;

// Returns from the enclosing function, which must have `vm` in scope. `obj` is evaluated twice, so
// pass a plain variable. The test is on the payload, unlike need_view and need_iter, which compare
// the class itself.
#define DZ_NEED_DICT(obj)                  \
    if (!has_payload<PyDict>((obj).get())) \
    return new_downcast_type_error(vm, vm.ctx->dict_type, (obj).get())

// Turns the outcome of a routine that yields no value into what Python expects, None or the error.
ObjResult none_result(VirtualMachine& vm, VoidResult r) {
    if (r.is_err()) return r.take_err();
    return OwnedRef::borrow(vm.ctx->none_value);
}

// Stores the keyword arguments of a call, in order, under str keys.
VoidResult store_keywords(VirtualMachine& vm, ObjectHeader* d, const KwargsMap& kw) {
    // Stops at the first failure; the keywords stored before it stay in the dict.
    for (const KwargsMap::Entry& e : kw.entries()) {
        DZ_CHECK(dict_set_item(vm, d, e.name, e.value));
    }
    return VoidResult();
}

// The binder's limits count the first argument, here the class, so 2 to 3 means one required
// argument and one optional. An omitted value is passed on as null, which keeps it distinct from
// an explicit None.
ObjResult m_fromkeys(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef cls = b.required();
    OwnedRef iterable = b.required();
    OwnedRef value = b.optional();
    // required() and optional() return plain references, so a binding error surfaces only here.
    // Nothing bound may be used before this check.
    DZ_CHECK(b.finish());
    return dict_fromkeys(vm, cls.get(), iterable.get(), value.get());
}

ObjResult m_sizeof(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_NEED_DICT(self);
    return dict_sizeof(vm, self.get());
}

ObjResult m_clear(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_NEED_DICT(self);
    dict_clear(self.get());
    return OwnedRef::borrow(vm.ctx->none_value);
}

// An omitted default reaches dict_get as null rather than None. setdefault and pop pass theirs in
// the same way.
ObjResult m_get(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef key = b.required();
    OwnedRef dflt = b.optional();
    DZ_CHECK(b.finish());
    // Checked after binding, so a wrong argument count is reported ahead of a wrong receiver.
    DZ_NEED_DICT(self);
    return dict_get(vm, self.get(), key.get(), dflt.get());
}

// The direct entry of get: a dict receiver, key and optional default.
ObjResult get_direct(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs) {
    // The count includes the receiver: d.get(k) has 2 arguments and d.get(k, x) has 3. For any
    // other call the result is null and no error is raised here; the error messages belong to
    // m_get.
    if (nargs != 2 && nargs != 3) return nullptr;
    if (!has_payload<PyDict>(args[0])) return nullptr;
    return dict_get(vm, args[0], args[1], nargs == 3 ? args[2] : nullptr);
}

ObjResult m_setdefault(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef key = b.required();
    OwnedRef dflt = b.optional();
    DZ_CHECK(b.finish());
    DZ_NEED_DICT(self);
    return dict_setdefault(vm, self.get(), key.get(), dflt.get());
}

ObjResult m_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_NEED_DICT(self);
    return dict_copy(self.get());
}

// The positional argument is merged first and the keywords after it, so a keyword wins over an
// equal key: d.update({'a': 1}, a=2) leaves a at 2. If the merge fails, no keyword is stored.
ObjResult m_update(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef other = b.optional();
    // Collected before finish(), so that names not bound to a parameter become items of the dict.
    KwargsMap kw = b.rest_keywords();
    DZ_CHECK(b.finish());
    DZ_NEED_DICT(self);
    if (other) DZ_CHECK(dict_update_from(vm, self.get(), other.get(), true));
    return none_result(vm, store_keywords(vm, self.get(), kw));
}

// Null and None must stay distinct here: in Python, pop(k) raises KeyError for a missing key while
// pop(k, None) returns None.
ObjResult m_pop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef key = b.required();
    OwnedRef dflt = b.optional();
    DZ_CHECK(b.finish());
    DZ_NEED_DICT(self);
    return dict_pop(vm, self.get(), key.get(), dflt.get());
}

ObjResult m_popitem(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_NEED_DICT(self);
    return dict_popitem(vm, self.get());
}

ObjResult m_getitem(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_NEED_DICT(pair.first);
    return dict_subscript(vm, pair.first.get(), pair.second.get());
}

// A method table entry carries only a function pointer, so the kind has to be part of the
// function. Each kind gets its own instantiation.
template <DictIterKind Kind>
ObjResult m_view(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_NEED_DICT(self);
    return new_dict_view(vm, self.get(), Kind);
}

// Its direct entry: a dict receiver alone.
template <DictIterKind Kind>
ObjResult d_view(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs) {
    // As in get_direct, a null result with no error means the call doesn't fit this entry.
    if (nargs != 1 || !has_payload<PyDict>(args[0])) return nullptr;
    return new_dict_view(vm, args[0], Kind);
}

// Reversing a dict walks its keys, from the last entry to the first.
ObjResult m_reversed(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_NEED_DICT(self);
    return new_dict_iterator(vm, self.get(), DictIterKind::Keys, true);
}

#undef DZ_NEED_DICT

// ---- views and iterators ----------------------------------------------------------------

// The view methods take only their own class's instances as self.
template <DictIterKind K>
VoidResult need_view(VirtualMachine& vm, ObjectHeader* self) {
    ObjectHeader* cls = K == DictIterKind::Keys     ? vm.ctx->dict_keys_type
                        : K == DictIterKind::Values ? vm.ctx->dict_values_type
                                                    : vm.ctx->dict_items_type;
    // The class must match exactly. The error names both the expected class and the one found.
    if (self->type_obj() == cls) return {};
    return new_type_error(vm, fmt::format("Expected type '{}' but '{}' found.", type_slot_name(cls),
                                          type_slot_name(self->type_obj())));
}

// K serves only the check on self; dict_view_reversed receives nothing but the view.
template <DictIterKind K>
ObjResult m_view_reversed(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_CHECK(need_view<K>(vm, self.get()));
    return dict_view_reversed(vm, self.get());
}

// Only self is checked here; the other operand goes to dict_view_isdisjoint as it is. Instantiated
// for keys and items alone, since value views have no such method.
template <DictIterKind K>
ObjResult m_view_isdisjoint(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_CHECK(need_view<K>(vm, pair.first.get()));
    DZ_TRY(bool r, dict_view_isdisjoint(vm, pair.first.get(), pair.second.get()));
    return OwnedRef::borrow(r ? vm.ctx->true_value : vm.ctx->false_value);
}
// Each iterator class's methods take only that class's instances as self.
template <ObjectHeader* CoreContext::*Cls>
VoidResult need_iter(VirtualMachine& vm, ObjectHeader* self) {
    // Type objects live in the context and are not compile-time constants, so the template
    // parameter is a pointer to the context member, read at each call.
    ObjectHeader* cls = vm.ctx->*Cls;
    if (self->type_obj() == cls) return {};
    return new_type_error(vm, fmt::format("Expected type '{}' but '{}' found.", type_slot_name(cls),
                                          type_slot_name(self->type_obj())));
}

// The check is narrower than iter_state's: dict_iter_length_hint would take any of the six
// classes, but a key iterator's method called on a value iterator is a TypeError.
template <ObjectHeader* CoreContext::*Cls>
ObjResult m_iter_length_hint(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_CHECK(need_iter<Cls>(vm, self.get()));
    return dict_iter_length_hint(vm, self.get());
}

template <ObjectHeader* CoreContext::*Cls>
ObjResult m_iter_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_CHECK(need_iter<Cls>(vm, self.get()));
    return dict_iter_reduce(vm, self.get());
}

// One table per iterator class, so that each method knows which class to demand. Its number of
// rows must equal kDictIterMethodCount.
template <ObjectHeader* CoreContext::*Cls>
inline const PyMethodDef kForwardIterMethods[] = {
    {"__length_hint__", &m_iter_length_hint<Cls>, NOARGS | METHOD, "__length_hint__($self, /)\n--\n\n"},
    {"__reduce__", &m_iter_reduce<Cls>, NOARGS | METHOD, "__reduce__($self, /)\n--\n\n"},
};
// The reverse iterators list the same two methods the other way round.
template <ObjectHeader* CoreContext::*Cls>
inline const PyMethodDef kReverseIterMethods[] = {
    {"__reduce__", &m_iter_reduce<Cls>, NOARGS | METHOD, "__reduce__($self, /)\n--\n\n"},
    {"__length_hint__", &m_iter_length_hint<Cls>, NOARGS | METHOD, "__length_hint__($self, /)\n--\n\n"},
};

}  // namespace

// The flags must agree with what each function binds: CLASS hands fromkeys the class as its first
// argument, and KEYWORDS is set only for update, which collects keywords. The optional last field
// is a direct entry taking a plain argument array; get, keys, values and items have one.
const PyMethodDef kDictMethods[] = {
    {"fromkeys", &m_fromkeys, CLASS | FASTCALL, "fromkeys($type, iterable, value, /)\n--\n\n"},
    {"__sizeof__", &m_sizeof, NOARGS | METHOD, "__sizeof__($self, /)\n--\n\n"},
    {"clear", &m_clear, NOARGS | METHOD, "clear($self, /)\n--\n\n"},
    {"get", &m_get, FASTCALL | METHOD, "get($self, key, default, /)\n--\n\n", &get_direct},
    {"setdefault", &m_setdefault, FASTCALL | METHOD,
     "setdefault($self, key, default, /)\n--\n\n"},
    {"copy", &m_copy, NOARGS | METHOD, "copy($self, /)\n--\n\n"},
    {"update", &m_update, KEYWORDS | FASTCALL | METHOD, "update($self, dict_obj, kwargs, /)\n--\n\n"},
    {"pop", &m_pop, FASTCALL | METHOD, "pop($self, key, default, /)\n--\n\n"},
    {"popitem", &m_popitem, NOARGS | METHOD, "popitem($self, /)\n--\n\n"},
    DZ_CLASS_GETITEM_METHOD,
    {"__getitem__", &m_getitem, O | METHOD | COEXIST, "__getitem__($self, key, /)\n--\n\n"},
    {"keys", &m_view<DictIterKind::Keys>, NOARGS | METHOD, "keys($self, /)\n--\n\n", &d_view<DictIterKind::Keys>},
    {"values", &m_view<DictIterKind::Values>, NOARGS | METHOD, "values($self, /)\n--\n\n", &d_view<DictIterKind::Values>},
    {"items", &m_view<DictIterKind::Items>, NOARGS | METHOD, "items($self, /)\n--\n\n", &d_view<DictIterKind::Items>},
    {"__reversed__", &m_reversed, NOARGS | METHOD, "__reversed__($self, /)\n--\n\n"},
};
// Derived from the array, so a new row needs no second edit. The view tables below do the same.
const uint32_t kDictMethodCount = std::size(kDictMethods);

const PyMethodDef kDictKeysMethods[] = {
    {"__reversed__", &m_view_reversed<DictIterKind::Keys>, NOARGS | METHOD, "__reversed__($self, /)\n--\n\n"},
    {"isdisjoint", &m_view_isdisjoint<DictIterKind::Keys>, O | METHOD, "isdisjoint($self, other, /)\n--\n\n"},
};
const uint32_t kDictKeysMethodCount = std::size(kDictKeysMethods);
const PyMethodDef kDictValuesMethods[] = {
    {"__reversed__", &m_view_reversed<DictIterKind::Values>, NOARGS | METHOD, "__reversed__($self, /)\n--\n\n"},
};
const uint32_t kDictValuesMethodCount = std::size(kDictValuesMethods);
const PyMethodDef kDictItemsMethods[] = {
    {"__reversed__", &m_view_reversed<DictIterKind::Items>, NOARGS | METHOD, "__reversed__($self, /)\n--\n\n"},
    {"isdisjoint", &m_view_isdisjoint<DictIterKind::Items>, O | METHOD, "isdisjoint($self, other, /)\n--\n\n"},
};
const uint32_t kDictItemsMethodCount = std::size(kDictItemsMethods);

// Written by hand because dict_iter_methods returns a bare pointer, which has lost the array's
// size. A row added to one table must be added to the other and counted here: a count too small
// hides rows, one too large reads past the end.
const uint32_t kDictIterMethodCount = 2;
// Called by fill_iter while a class's slots are filled. It must choose the same context member as
// new_dict_iterator does for that kind and direction, or need_iter would refuse the iterators
// created there.
const PyMethodDef* dict_iter_methods(DictIterKind kind, bool reverse) {
    switch (kind) {
        case DictIterKind::Keys:
            return reverse ? kReverseIterMethods<&CoreContext::dict_reversekeyiterator_type>
                           : kForwardIterMethods<&CoreContext::dict_keyiterator_type>;
        case DictIterKind::Values:
            return reverse ? kReverseIterMethods<&CoreContext::dict_reversevalueiterator_type>
                           : kForwardIterMethods<&CoreContext::dict_valueiterator_type>;
        case DictIterKind::Items: break;
    }
    return reverse ? kReverseIterMethods<&CoreContext::dict_reverseitemiterator_type>
                   : kForwardIterMethods<&CoreContext::dict_itemiterator_type>;
}

// dict.__init__(self, [other], **kwargs): an update, not a reset.
VoidResult dict_slot_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    CallDescription d("dict");
    // Self arrives separately and is not in `args`, so the limits are 0 to 1 where update has 1 to
    // 2.
    ArgBinder b(vm, args, d, 0, 1);
    OwnedRef other = b.optional();
    KwargsMap kw = b.rest_keywords();
    DZ_CHECK(b.finish());
    if (!has_payload<PyDict>(self)) return new_downcast_type_error(vm, vm.ctx->dict_type, self);
    if (other)
        DZ_CHECK(dict_update_from(vm, self, other.get(), true));
    else  // dict(a=1, b=2): one block at the size of the keywords
        dict_storage_presize(dict_storage_of(self), static_cast<uint32_t>(kw.entries().size()));
    // Stored last, as in update, so dict({'a': 1}, a=2) gives a the value 2.
    return store_keywords(vm, self, kw);
}

}  // namespace dz
