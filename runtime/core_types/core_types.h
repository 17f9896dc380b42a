// The core classes of the object model: object and the singleton classes.
#pragma once
#include "runtime/object/core_api.h"
#include "runtime/sync/locks.h"

namespace dz {

struct FuncArgs;

// An instance of `cls` without a payload: a fresh dict when the class gives
// instances one; tracked when it has a dict or its class is a heap class.
OwnedRef new_plain_instance(ObjectHeader* cls);

// The slots of `object`.
ObjResult object_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);
ObjResult object_slot_repr(VirtualMachine& vm, ObjectHeader* self);
ObjResult object_slot_str(VirtualMachine& vm, ObjectHeader* self);
ObjResult object_slot_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other,
                                  PyComparisonOp op);
// The default hash: derived from the object's address, never -1.
CallResult<int64_t> object_identity_hash(VirtualMachine& vm, ObjectHeader* self);

// Pickling support shared with other classes: the reduction value for a
// protocol, and the default state (required: refuse what cannot be rebuilt).
ObjResult common_reduce(VirtualMachine& vm, ObjectHeader* obj, uint32_t protocol);
ObjResult object_getstate_default(VirtualMachine& vm, ObjectHeader* obj, bool required);
// object.__format__ and object.__dir__.
ObjResult object_format_method(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* spec);
ObjResult object_dir_method(VirtualMachine& vm, ObjectHeader* self);

// __reduce__ of NotImplemented, Ellipsis and typing.NoDefault: the name
// under which a pickler stores them.
ObjResult singleton_reduce(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* expected_cls);

}  // namespace dz

namespace dz {

// ---- modules -------------------------------------------------------------------------
// The payload of module objects; neither field is owned.
struct PyModule {
    static const ObjectVTable vtable;
    const void* def = nullptr;   // the static definition of a native module
    ObjectHeader* name = nullptr;  // interned name kept by native modules
};
// Stores __name__, __doc__ (doc or None), __package__, __loader__ and
// __spec__ into the module's dict, in this order.
void init_module_dict(VirtualMachine& vm, ObjectHeader* module, ObjectHeader* name, ObjectHeader* doc);
// A new module of the module class with its standard entries.
ObjResult new_module_object(VirtualMachine& vm, std::string_view name, ObjectHeader* doc = nullptr);

struct PyMethodDef;

// The static description of a native module. Making a module from it sets
// __name__ and __doc__, adds one native function per method-table entry in
// table order (each bound to the module). The exec step is not run here: the
// importer (import_builtin_module) or the bootstrap runs it.
struct PyModuleDef {
    const char* name;
    const PyMethodDef* methods;
    uint32_t method_count;
    const char* doc;  // null: __doc__ is None
    ObjResult (*create)(VirtualMachine& vm, const PyModuleDef& def);  // null: a plain module
    VoidResult (*exec)(VirtualMachine& vm, ObjectHeader* module);     // null: nothing to run
};
ObjResult module_from_def(VirtualMachine& vm, const PyModuleDef& def);
// The module class's attribute lookup, and the same without the error of
// a miss (null when absent; what hasattr-style lookups use, so a miss costs
// no message about shadowing or circular imports).
ObjResult (*module_getattro_slot())(VirtualMachine&, ObjectHeader*, ObjectHeader*);
ObjResult module_getattr_opt(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* name);
// The import machinery's bootstrap module, whose _module_repr words module
// reprs (null until the interpreter installs it).
void set_import_bootstrap_module(ObjectHeader* module);
ObjectHeader* import_bootstrap_module();

}  // namespace dz

namespace dz {

// ---- SimpleNamespace and the repr guard -------------------------------------------------
struct PyNamespace {
    static const ObjectVTable vtable;
};
// An empty types.SimpleNamespace.
ObjResult new_simple_namespace(VirtualMachine& vm);
// The per-thread set of objects whose repr is in progress: enter returns
// false when `obj` is already being printed (the caller prints "..."); every
// successful enter is paired with one leave.
bool repr_guard_enter(const ObjectHeader* obj);
void repr_guard_leave(const ObjectHeader* obj);

// ---- mappingproxy ---------------------------------------------------------------------
// A read-only view of a mapping, or of a class's own attributes.
struct PyMappingProxy {
    static const ObjectVTable vtable;
    ObjectHeader* target = nullptr;  // owned
    bool is_class = false;
    PyMappingProxy() = default;
    PyMappingProxy(ObjectHeader* t, bool c) : target(t), is_class(c) {}
    PyMappingProxy(PyMappingProxy&& o) noexcept : target(o.target), is_class(o.is_class) { o.target = nullptr; }
    ~PyMappingProxy() { xdecref(target); }
};
// mappingproxy over a mapping (checked as mappingproxy() checks it).
ObjResult new_mappingproxy(VirtualMachine& vm, ObjectHeader* mapping);
// The __dict__ view of a class (no check).
OwnedRef new_class_mappingproxy(ObjectHeader* cls);

}  // namespace dz

namespace dz {

// ---- super ----------------------------------------------------------------------------
struct PySuper {
    static const ObjectVTable vtable;
    mutable RwLock lock;
    ObjectHeader* typ = nullptr;       // owned: the start class
    ObjectHeader* obj = nullptr;       // owned or null (unbound)
    ObjectHeader* obj_type = nullptr;  // owned when obj is set: the class whose MRO is searched
    PySuper() = default;
    ~PySuper();
};
// What a super object is bound to: the start class, the object (null:
// unbound) and the class whose MRO is searched.
struct SuperTarget {
    OwnedRef typ, obj, obj_type;
};
// The check of super(typ, obj): the target, or the TypeError.
CallResult<SuperTarget> super_target_from(VirtualMachine& vm, ObjectHeader* typ, ObjectHeader* obj);
// super(typ, obj) as a new object.
ObjResult new_super_object(VirtualMachine& vm, ObjectHeader* typ, ObjectHeader* obj);
// The zero-argument form: installed by the evaluation loop, which reads the
// running frame's first argument and __class__ cell and calls
// super_target_from. Without it, super() fails with "no current frame".
using SuperFrameHook = CallResult<SuperTarget> (*)(VirtualMachine& vm);
void set_super_frame_hook(SuperFrameHook hook);
SuperFrameHook super_frame_hook();

}  // namespace dz
