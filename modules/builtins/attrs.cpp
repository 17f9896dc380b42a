// getattr, setattr, delattr, hasattr, dir, vars, globals and locals, and
// the frame services behind the last four.
#include <fmt/format.h>

#include "modules/builtins/builtins.h"
#include "modules/builtins/builtins_internal.h"
#include "runtime/call/cell.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/containers/list.h"
#include "vm/code/code_object.h"
#include "vm/eval/frame.h"
#include "vm/eval/names.h"
#include "vm/eval/traceback.h"

namespace dz {

namespace {

// Implements the attribute builtins and those that expose a frame's namespaces. Each builtin binds
// its arguments, checks that an attribute name is a str where it takes one, and then passes the
// work to the runtime's attribute calls or to the frame services. Those services are shared:
// locals(), and vars() and dir() without an argument, all end in current_locals, while globals()
// uses current_globals. When no frame is running, both services give a SystemError that names the
// builtin.
PyErr no_frame_error(VirtualMachine& vm, const char* what) {
    return new_system_error(vm, fmt::format("{}: no current frame", what));
}

// The message shows the type of the name, not its value: getattr(x, 1) reports 'int'.
PyErr attr_name_error(VirtualMachine& vm, ObjectHeader* name) {
    return new_type_error_owned(
        vm, fmt::format("attribute name must be string, not '{}'", type_short_name(name->type_obj())));
}

}  // namespace

ObjResult current_globals(VirtualMachine& vm) {
    OwnedRef g = current_frame_globals(vm);
    if (!g) return no_frame_error(vm, "globals()");
    return g;
}

ObjResult current_locals(VirtualMachine& vm) {
    InterpreterFrame* fr = vm.current_frame.load(std::memory_order_acquire);
    if (!fr) return no_frame_error(vm, "locals()");
    // Optimized code, such as a function body, keeps its locals in frame slots, so a mapping has
    // to be made from them. Other code, such as a module or class body, already has a locals
    // mapping, and that very object is returned.
    if (fr->code_payload()->co_flags & coflags::OPTIMIZED) return fast_locals_snapshot(vm, fr);
    return OwnedRef::borrow(frame_locals_mapping(fr));
}

ObjResult object_dir(VirtualMachine& vm, ObjectHeader* obj) {
    // A null obj means dir() was called without an argument; None is a real object and takes the
    // path below.
    if (!obj) {
        DZ_TRY(OwnedRef locals, current_locals(vm));
        // keys is called by name because the locals need not be a dict: a metaclass's __prepare__
        // can supply another mapping for a class body.
        DZ_TRY(OwnedRef keys, call_method0(vm, locals.get(), "keys"));
        return sorted_list(vm, keys.get(), nullptr, false);
    }
    DZ_TRY(SpecialMethod m, lookup_special_method_ex(vm, obj, vm.ctx->names.__dir__, true));
    // A missing method arrives as a null callable, not as an error, so the TypeError has to be
    // made here.
    if (!m.callable) return new_type_error(vm, "object does not provide __dir__");
    DZ_TRY(OwnedRef names, call_special_method(vm, m, nullptr, 0));
    // Whatever order __dir__ chose is lost, since the names are sorted into a list.
    return sorted_list(vm, names.get(), nullptr, false);
}

ObjResult builtin_getattr(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 3 + d.bound);
    skip_module(b, d);
    OwnedRef obj = b.required();
    OwnedRef name = b.required();
    OwnedRef dflt = b.optional();
    DZ_CHECK(b.finish());
    if (!is_str(name.get())) return attr_name_error(vm, name.get());
    // This tests whether a default was passed, not its value, so getattr(o, 'x', None) takes this
    // branch too.
    if (dflt) {
        // Plain absence builds no AttributeError; one raised by a
        // descriptor or hook still means the default.
        ObjResult r = get_attribute_opt(vm, obj.get(), name.get());
        if (r.is_err()) {
            PyErr e = r.take_err();
            if (exception_matches(e.get(), vm.ctx->exc_AttributeError)) return dflt;
            // Other exceptions are not hidden by the default: a property that raises ValueError
            // still raises it here.
            return e;
        }
        // A successful result can hold null, which means the attribute is absent; it must not
        // leave this function as a value.
        if (r.value()) return r;
        return dflt;
    }
    return get_attr(vm, obj.get(), name.get());
}

ObjResult builtin_hasattr(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef obj = b.required();
    OwnedRef name = b.required();
    DZ_CHECK(b.finish());
    if (!is_str(name.get())) return attr_name_error(vm, name.get());
    ObjResult r = get_attribute_opt(vm, obj.get(), name.get());
    // The lookup has three outcomes: a value gives True, a null success gives False, and an error
    // is sorted out below, where AttributeError alone counts as absence.
    if (r.ok()) return bool_result(vm, r.value() != nullptr);
    PyErr e = r.take_err();
    if (exception_matches(e.get(), vm.ctx->exc_AttributeError)) return bool_result(vm, false);
    return e;
}

ObjResult builtin_setattr(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3 + d.bound, 3 + d.bound);
    skip_module(b, d);
    OwnedRef obj = b.required();
    OwnedRef name = b.required();
    OwnedRef value = b.required();
    DZ_CHECK(b.finish());
    // The check follows binding, so a wrong argument count is reported before a bad name.
    if (!is_str(name.get())) return attr_name_error(vm, name.get());
    DZ_CHECK(set_attr(vm, obj.get(), name.get(), value.get()));
    return none_result(vm);
}

ObjResult builtin_delattr(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef obj = b.required();
    OwnedRef name = b.required();
    DZ_CHECK(b.finish());
    if (!is_str(name.get())) return attr_name_error(vm, name.get());
    DZ_CHECK(del_attr(vm, obj.get(), name.get()));
    return none_result(vm);
}

ObjResult builtin_dir(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef obj = b.optional();
    DZ_CHECK(b.finish());
    // An omitted argument leaves obj null, which selects the branch for the caller's locals in
    // object_dir.
    return object_dir(vm, obj.get());
}

ObjResult builtin_vars(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef obj = b.optional();
    DZ_CHECK(b.finish());
    // Without an argument vars() gives the same result as locals(), including the error when there
    // is no frame.
    if (!obj) return current_locals(vm);
    ObjResult r = get_attr(vm, obj.get(), vm.ctx->names.__dict__);
    if (r.is_err()) return new_type_error(vm, "vars() argument must have __dict__ attribute");
    return r;
}

ObjResult builtin_globals(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_module(b, d);
    DZ_CHECK(b.finish());
    return current_globals(vm);
}

ObjResult builtin_locals(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_module(b, d);
    DZ_CHECK(b.finish());
    // The result depends on which frame is current, so calling this through a Python helper would
    // give the helper's locals.
    return current_locals(vm);
}

}  // namespace dz
