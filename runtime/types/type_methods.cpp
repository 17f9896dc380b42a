// The methods of type that return lists: mro(), __subclasses__(), __dir__().
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/mro.h"
#include "runtime/types/type_class.h"

namespace dz {

// Answers questions about a class (its MRO, live subclasses, attribute names, membership checks)
// and publishes them as the method table of type. A call from Python enters through an m_ wrapper,
// which binds its arguments with an ArgBinder and must get past b.finish() before it uses them.
// The wrappers for the three lists then hand the bound class to the type_..._method functions,
// which C++ code can also call directly. The two membership checks and __prepare__ do their work
// in the wrapper itself.
ObjResult type_mro_method(VirtualMachine& vm, ObjectHeader* cls) {
    DZ_TRY(std::vector<OwnedRef> mro, type_mro_default(vm, cls));
    return new_list_object(std::move(mro));
}

ObjResult type_subclasses_method(VirtualMachine& vm, ObjectHeader* cls) {
    (void)vm;
    uint64_t me = 0;
    bool have = current_interp_id(me);
    std::vector<OwnedRef> out;
    for (OwnedRef& sub : type_live_subclasses(cls)) {
        HeapTypeExtra* e = type_payload(sub.get())->heap;
        // A subclass is dropped only when its interpreter and the current one are both known and
        // differ: with me = 2, one recorded under 1 is left out. A class with no heap part or no
        // recorded interpreter is listed everywhere, and without a current interpreter nothing is
        // filtered.
        if (e && e->has_interp && have && e->interp_id != me) continue;
        out.push_back(std::move(sub));
    }
    return new_list_object(std::move(out));
}

ObjResult type_dir_method(VirtualMachine& vm, ObjectHeader* cls) {
    (void)vm;
    // Names from object up to the class; a name met again keeps its first place.
    AttrMap names;
    std::vector<OwnedRef> mro = type_mro_vec(cls);
    // The MRO runs from the class to object, so counting down starts at object. Testing before the
    // decrement keeps the unsigned index from wrapping: size 3 visits 2, 1, 0, and size 0 visits
    // nothing.
    for (size_t i = mro.size(); i-- > 0;)
        for (auto& [name, value] : type_own_attrs_snapshot(mro[i].get()))
            if (!names.contains(name.get())) {
                OwnedRef old = names.set(std::move(name), std::move(value));
            }
    std::vector<OwnedRef> out;
    // Entries without a key are skipped. The list needs its own reference to each name because the
    // map dies on return.
    for (auto& e : names.entries())
        if (e.key) out.push_back(OwnedRef::borrow(e.key));
    return new_list_object(std::move(out));
}

}  // namespace dz

// ---- the method table of type ---------------------------------------------------------------------

#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"

namespace dz {
namespace {
constexpr uint32_t kM = methflags::METHOD;

ObjResult m_mro(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef self = b.type();
    DZ_CHECK(b.finish());
    return type_mro_method(vm, self.get());
}

ObjResult m_subclasses(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef self = b.type();
    DZ_CHECK(b.finish());
    return type_subclasses_method(vm, self.get());
}

ObjResult m_dir(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef self = b.type();
    DZ_CHECK(b.finish());
    return type_dir_method(vm, self.get());
}

ObjResult m_instancecheck(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 2, 2);
    OwnedRef self = b.type();
    OwnedRef inst = b.required();
    DZ_CHECK(b.finish());
    // The check uses the type in the object's header and does not consult a __class__ attribute.
    // For True and int, the MRO of bool contains int, so the answer is True.
    bool r = type_mro_contains(inst->type_obj(), self.get());
    return OwnedRef::borrow(r ? vm.ctx->true_value : vm.ctx->false_value);
}

ObjResult m_subclasscheck(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 2, 2);
    OwnedRef self = b.type();
    OwnedRef sub = b.type();
    DZ_CHECK(b.finish());
    bool r = type_mro_contains(sub.get(), self.get());
    return OwnedRef::borrow(r ? vm.ctx->true_value : vm.ctx->false_value);
}

ObjResult m_prepare(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 3);
    OwnedRef cls = b.required();
    OwnedRef name = b.optional();
    OwnedRef bases = b.optional();
    // Keywords of the class statement are collected here so that binding accepts them; like name
    // and bases, they have no effect on the new, empty namespace.
    KwargsMap ignored = b.rest_keywords();
    DZ_CHECK(b.finish());
    return new_dict_object();
}
}  // namespace

// A const at namespace scope is private to its source file by default; extern lets other files
// link to the table.
extern const PyMethodDef kTypeMethods[] = {
    {"__prepare__", &m_prepare, methflags::CLASS | methflags::FASTCALL | methflags::KEYWORDS,
     "__prepare__($type, name, bases, kwargs, /)\n--\n\n"},
    {"__subclasses__", &m_subclasses, kM | methflags::NOARGS, "__subclasses__($self, /)\n--\n\n"},
    {"__dir__", &m_dir, kM | methflags::NOARGS, "__dir__($self, /)\n--\n\n"},
    {"__instancecheck__", &m_instancecheck, kM | methflags::O,
     "__instancecheck__($self, instance, /)\n--\n\n"},
    {"__subclasscheck__", &m_subclasscheck, kM | methflags::O,
     "__subclasscheck__($self, subclass, /)\n--\n\n"},
    {"mro", &m_mro, kM | methflags::NOARGS, "mro($self, /)\n--\n\n"},
};
extern const uint32_t kTypeMethodCount = sizeof(kTypeMethods) / sizeof(kTypeMethods[0]);

}  // namespace dz
