// The functions of the _weakref module and the class names it exports:
// ref and ReferenceType (weakref), proxy and ProxyType (weakproxy),
// CallableProxyType (weakcallableproxy).
#pragma once
#include "runtime/call/method_def.h"

namespace dz {

// getweakrefcount, getweakrefs, _remove_dead_weakref.
extern const PyMethodDef kWeakrefModuleMethods[3];
inline constexpr const char* kWeakrefModuleDoc = "Weak-reference support module.";

// The definition of the _weakref module: the three functions above and an
// exec step that adds ref, proxy, ReferenceType, ProxyType and
// CallableProxyType.
struct PyModuleDef;
extern const PyModuleDef kWeakrefModuleDef;

// Registers weakref.__callback__.
void install_weakref_properties(ObjectHeader* weakref_cls);

}  // namespace dz
