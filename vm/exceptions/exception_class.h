// What the exception class files share: the BaseException slots that the
// OSError and UnicodeError slots build on, and the installer of a class's
// attribute descriptors.
#pragma once
#include "runtime/object/result.h"
#include "runtime/types/type_services.h"

namespace dz {

struct FuncArgs;

ObjResult exception_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);
VoidResult exception_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args);
ObjResult exception_str(VirtualMachine& vm, ObjectHeader* self);

// Stores a getset descriptor `name` with an optional doc in an exception class
// (nothing while the descriptor layer is not installed).
void add_exception_property(ObjectHeader* cls, const char* name, DescrGetter get, DescrSetter set,
                            const char* doc = nullptr);

}  // namespace dz
