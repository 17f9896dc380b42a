// Descriptors of native classes: getset descriptors (properties of native
// classes), member descriptors, slot wrappers and method-wrappers,
// staticmethod, classmethod and property.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/call/func_args.h"
#include "runtime/call/function.h"
#include "runtime/object/result.h"
#include "runtime/sync/locks.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"

namespace dz {

struct VirtualMachine;

// ---- getset descriptors -------------------------------------------------------------------

// The accessors are plain functions (DescrGetter / DescrSetter of
// type_services.h); the setter receives null for deletion.
struct PyGetSet {
    static const ObjectVTable vtable;
    std::string name;
    std::string doc;  // empty: none
    bool has_doc = false;
    OwnedRef owner;
    DescrGetter getter = nullptr;
    DescrSetter setter = nullptr;  // null: read-only
};

// A getset descriptor object around the record (tracked by the collector).
OwnedRef getset_into_object(PyGetSet payload);
// Builds and stores a property on `cls` under `name` (replacing any earlier
// entry); `doc` may be null.
void add_property(ObjectHeader* cls, const char* name, DescrGetter get, DescrSetter set = nullptr,
                  const char* doc = nullptr);
OwnedRef new_getset_descriptor(ObjectHeader* cls, const char* name, DescrGetter get,
                               DescrSetter set);

// ---- member descriptors -------------------------------------------------------------------

enum class MemberKind : uint8_t { Object = 6, Bool = 14, ObjectEx = 16 };

struct PyMemberDescriptor {
    static const ObjectVTable vtable;
    // common
    OwnedRef typ;
    ObjectHeader* name = nullptr;  // interned
    mutable RwLock qualname_lock;
    std::string qualname;
    bool has_qualname = false;
    // member
    std::string member_name;
    MemberKind kind = MemberKind::ObjectEx;
    int32_t slot_index = -1;  // >= 0: a __slots__ cell; else the functions below
    DescrGetter getter = nullptr;
    DescrSetter setter = nullptr;
    std::string doc;
    bool has_doc = false;
};

// A member read and written by native functions (setter null: read-only).
OwnedRef new_native_member(ObjectHeader* cls, const char* name, MemberKind kind, DescrGetter get,
                           DescrSetter set, const char* doc = nullptr);
void add_member(ObjectHeader* cls, const char* name, MemberKind kind, DescrGetter get,
                DescrSetter set = nullptr, const char* doc = nullptr);
// A __slots__ member over cell `index` (kind ObjectEx).
OwnedRef new_slot_member(ObjectHeader* cls, ObjectHeader* name, uint32_t index);
// "module.Qualname" of a class ("builtins" and "__main__" omitted).
std::string class_full_name(VirtualMachine& vm, ObjectHeader* cls);

// ---- slot wrappers -----------------------------------------------------------------------

// Payload of method-wrapper: a wrapper_descriptor bound to an object.
struct PyMethodWrapper {
    static const ObjectVTable vtable;
    OwnedRef wrapper;
    OwnedRef obj;
};

struct SlotFunc;
// Calls a native slot with Python-level arguments (self and args consumed).
ObjResult slot_func_call(VirtualMachine& vm, const SlotFunc& slot, OwnedRef self, FuncArgs& args);
// object.__setattr__ / __delattr__ applied to a class whose metaclass sets
// attributes natively in another way: TypeError.
VoidResult check_setattr_applies(VirtualMachine& vm, ObjectHeader* self, OpaqueFunc func,
                                 const char* what);

// ---- doc texts ---------------------------------------------------------------------------

// The "(sig)" part of a doc that starts with the name's last component and
// "(" and has the "\n--\n\n" marker; empty view when none.
std::string_view text_signature(std::string_view name, const char* doc);
// The doc after the signature marker (or the whole doc); empty: none.
std::string_view doc_without_signature(std::string_view name, const char* doc);

// ---- staticmethod, classmethod, property -----------------------------------------------------

struct PyStaticMethod {
    static const ObjectVTable vtable;
    LockedRef callable;
};
struct PyClassMethod {
    static const ObjectVTable vtable;
    LockedRef callable;
};

// Allocation routines for type.__new__ (the caller tracks the object).
OwnedRef new_static_method(ObjectHeader* cls, OwnedRef callable, OwnedRef dict);
OwnedRef new_class_method(ObjectHeader* cls, OwnedRef callable, OwnedRef dict);

// A reference read under a reader-writer lock of its own.
struct RwRef {
    mutable RwLock lock;
    ObjectHeader* ref = nullptr;  // owned
    RwRef() = default;
    RwRef(RwRef&&) = delete;
    ~RwRef() { xdecref(ref); }
    OwnedRef get() const {
        ReadGuard g(lock);
        return OwnedRef::borrow(ref);
    }
    void set(OwnedRef v) {
        ObjectHeader* old;
        {
            WriteGuard g(lock);
            old = ref;
            ref = v.release();
        }
        xdecref(old);
    }
};

struct PyProperty {
    static const ObjectVTable vtable;
    RwRef getter, setter, deleter, doc, name;
    std::atomic<bool> getter_doc{false};
};

}  // namespace dz

namespace dz {
// Stores a class attribute made by a native class builder. An attribute of
// a builtin (non-heap) class lives as long as the process: it is made
// immortal and left out of the cycle collector.
void set_native_class_attr(ObjectHeader* cls, ObjectHeader* interned_name, OwnedRef value);
}  // namespace dz

namespace dz {
// The Python-visible attributes of each class of this layer, one adder per
// class, registered as class finishers (run when the bootstrap finishes the
// class).
void add_getset_descriptor_attrs(ObjectHeader* cls);
void add_member_descriptor_attrs(ObjectHeader* cls);
void add_method_wrapper_attrs(ObjectHeader* cls);
void add_wrapper_descriptor_attrs(ObjectHeader* cls);
void add_method_descriptor_attrs(ObjectHeader* cls);
void add_native_function_attrs(ObjectHeader* cls);
void add_property_attrs(ObjectHeader* cls);
void add_classmethod_attrs(ObjectHeader* cls);
void add_staticmethod_attrs(ObjectHeader* cls);
}  // namespace dz
