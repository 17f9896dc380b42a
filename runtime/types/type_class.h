// The class `type`: attribute get and set on classes, repr, the class
// attributes (__name__, __bases__ ...), __class__ assignment and the checks
// of X.__new__(S).
#pragma once
#include <string>

#include "runtime/types/type.h"
#include "runtime/types/type_services.h"

namespace dz {

ObjResult type_getattro(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* name);
VoidResult type_setattro(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* name,
                         ObjectHeader* value);
ObjResult type_repr(VirtualMachine& vm, ObjectHeader* cls);

// type.mro(), type.__subclasses__(), type.__dir__() as lists.
ObjResult type_mro_method(VirtualMachine& vm, ObjectHeader* cls);
ObjResult type_subclasses_method(VirtualMachine& vm, ObjectHeader* cls);
ObjResult type_dir_method(VirtualMachine& vm, ObjectHeader* cls);

// The module name of a class (new reference) and its qualified name.
OwnedRef type_module_name(ObjectHeader* cls);
OwnedRef type_qualname_str(ObjectHeader* cls);

// The properties of type, for the builder that installs them.
struct TypeProperty {
    const char* name;
    DescrGetter get;
    DescrSetter set;  // null: read-only
};
extern const TypeProperty kTypeProperties[];
extern const size_t kTypePropertyCount;

ObjResult type_get_name(VirtualMachine& vm, ObjectHeader* cls);
VoidResult type_set_name(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value);
ObjResult type_get_qualname(VirtualMachine& vm, ObjectHeader* cls);
VoidResult type_set_qualname(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value);
ObjResult type_get_module(VirtualMachine& vm, ObjectHeader* cls);
VoidResult type_set_module(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value);
ObjResult type_get_bases(VirtualMachine& vm, ObjectHeader* cls);
VoidResult type_set_bases(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value);
ObjResult type_get_base(VirtualMachine& vm, ObjectHeader* cls);
ObjResult type_get_mro(VirtualMachine& vm, ObjectHeader* cls);
ObjResult type_get_doc(VirtualMachine& vm, ObjectHeader* cls);
VoidResult type_set_doc(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value);
VoidResult type_set_dict(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value);
ObjResult type_get_flags(VirtualMachine& vm, ObjectHeader* cls);
ObjResult type_get_basicsize(VirtualMachine& vm, ObjectHeader* cls);
ObjResult type_get_itemsize(VirtualMachine& vm, ObjectHeader* cls);
ObjResult type_get_annotations(VirtualMachine& vm, ObjectHeader* cls);
VoidResult type_set_annotations(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value);
ObjResult type_get_annotate(VirtualMachine& vm, ObjectHeader* cls);
VoidResult type_set_annotate(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value);
ObjResult type_get_type_params(VirtualMachine& vm, ObjectHeader* cls);
VoidResult type_set_type_params(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value);
ObjResult type_get_text_signature(VirtualMachine& vm, ObjectHeader* cls);

// __class__ of objects.
ObjResult object_get_class(VirtualMachine& vm, ObjectHeader* obj);
VoidResult object_set_class(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* value);
// The highest class reached from `cls` through bases of the same layout.
ObjectHeader* type_layout_base(ObjectHeader* cls);
// TypeError "<attr> assignment: '<new>' object layout differs from '<old>'".
VoidResult check_layout_compatible(VirtualMachine& vm, ObjectHeader* old_cls,
                                   ObjectHeader* new_cls, const char* attr);
// Counts of __class__ and __bases__ assignments.
uint64_t class_assignment_count();
uint64_t bases_assignment_count();
// Sets both counts back to 0 (_testinternalcapi.reset_rare_event_counters).
void reset_class_assignment_counts();

// Calling a class: tp_new, then tp_init of the result's class when the result
// is an instance of `cls`. type_call_slot is type's call slot; type_tp_new
// its constructor (type(x) and type(name, bases, dict, **kwds)).
ObjResult type_call(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);
ObjResult type_call_slot(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);
ObjResult type_tp_new(VirtualMachine& vm, ObjectHeader* metatype, FuncArgs& args);
VoidResult type_init(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);

// The finaliser hook of deallocation: runs the tp_del slot of `obj` (its
// __del__), reporting an error as unraisable; true when the object was
// resurrected. Installed at start-up.
bool call_finalizer(ObjectHeader* obj);

// The checks of X.__new__(S) before X's constructor runs.
VoidResult tp_new_method_check(VirtualMachine& vm, ObjectHeader* x, ObjectHeader* s);

}  // namespace dz
